#include "native/sql/postgres_connect.hpp"

#include <cctype>
#include <cstring>
#include <libpq-fe.h>

namespace tabload::native::sql {

namespace {

constexpr char ELLIPSIS = '\x85';  // "..." as one character of Windows-1252

// Whether `text` begins with `prefix`, letters in any case.
bool startsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool equalsNoCase(const std::string& text, const char* word) {
    return text.size() == std::strlen(word) && startsWithNoCase(text, word);
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The URI prefixes libpq takes.
const char* const URI_PREFIXES[] = {"postgresql://", "postgres://"};

// The length of the URI prefix `text` begins with (in any case), 0 for none.
std::size_t uriPrefix(const std::string& text) {
    for (const char* prefix : URI_PREFIXES) {
        if (startsWithNoCase(text, prefix)) return std::strlen(prefix);
    }
    return 0;
}

// The value of a hex digit, -1 for none.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `text` with its %XX escapes decoded (a broken escape stays as it is).
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// KEY=VALUE pairs read as libpq reads them: blanks between pairs and around "=", a value
// ends at a blank unless quoted in '...', a backslash takes the next character as it is.
// Every value whose keyword is "password" (in any case) becomes "***".
std::string maskPairs(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    std::size_t copied = 0;
    while (at < text.size()) {
        if (isBlank(text[at])) {
            ++at;
            continue;
        }
        const std::size_t keyStart = at;
        while (at < text.size() && text[at] != '=' && !isBlank(text[at])) ++at;
        const std::string key = text.substr(keyStart, at - keyStart);
        while (at < text.size() && isBlank(text[at])) ++at;
        if (at >= text.size() || text[at] != '=') break;  // libpq refuses the rest
        ++at;
        while (at < text.size() && isBlank(text[at])) ++at;
        const std::size_t valueStart = at;
        if (at < text.size() && text[at] == '\'') {
            for (++at; at < text.size() && text[at] != '\''; ++at) {
                if (text[at] == '\\' && at + 1 < text.size()) ++at;
            }
            if (at < text.size()) ++at;  // the closing quote
        } else {
            for (; at < text.size() && !isBlank(text[at]); ++at) {
                if (text[at] == '\\' && at + 1 < text.size()) ++at;
            }
        }
        if (equalsNoCase(key, "password")) {
            out.append(text, copied, valueStart - copied);
            out += "***";
            copied = at;
        }
    }
    out.append(text, copied, std::string::npos);
    return out;
}

// A URI read as libpq reads it: user information up to the first "@" before any "/",
// its password after the first ":" in it; parameters after the first "?", separated by
// "&", each NAME=VALUE. The user information's password and the value of every
// parameter whose name, percent-decoded, is "password" (in any case) become "***".
std::string maskUri(const std::string& uri, std::size_t prefix) {
    std::string out = uri.substr(0, prefix);
    std::size_t at = prefix;
    const std::size_t stop = uri.find_first_of("@/", prefix);
    if (stop != std::string::npos && uri[stop] == '@') {
        const std::size_t colon = uri.find(':', prefix);
        if (colon != std::string::npos && colon < stop) {
            out.append(uri, prefix, colon + 1 - prefix);
            out += "***";
        } else {
            out.append(uri, prefix, stop - prefix);
        }
        at = stop;
    }
    const std::size_t query = uri.find('?', at);
    out.append(uri, at, (query == std::string::npos ? uri.size() : query + 1) - at);
    if (query == std::string::npos) return out;
    for (std::size_t param = query + 1; param <= uri.size();) {
        std::size_t end = uri.find('&', param);
        if (end == std::string::npos) end = uri.size();
        const std::string item = uri.substr(param, end - param);
        const std::size_t equals = item.find('=');
        if (equals != std::string::npos && equalsNoCase(percentDecoded(item.substr(0, equals)), "password")) {
            out += item.substr(0, equals + 1) + "***";
        } else {
            out += item;
        }
        if (end < uri.size()) out.push_back('&');
        param = end + 1;
    }
    return out;
}

// Whether libpq can read `conninfo`.
bool libpqReads(const std::string& conninfo) {
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (options == nullptr) return false;
    PQconninfoFree(options);
    return true;
}

// `text` as libpq is given it: its URI scheme in lower case (libpq knows no other).
std::string asLibpqReadsIt(const std::string& text, std::size_t prefix) {
    std::string out = text;
    for (std::size_t i = 0; i < prefix; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

}  // namespace

bool isPostgresConnect(const std::string& connectString) {
    return connectString.compare(0, 3, "pg:") == 0 || uriPrefix(connectString) > 0;
}

std::string maskPostgresConnect(const std::string& connectString) {
    if (connectString.compare(0, 3, "pg:") == 0) {
        const std::string pairs = connectString.substr(3);
        // A URI after "pg:" is read as a URI.
        if (const std::size_t prefix = uriPrefix(pairs); prefix > 0) {
            return libpqReads(asLibpqReadsIt(pairs, prefix)) ? "pg:" + maskUri(pairs, prefix)
                                                             : "pg:" + pairs.substr(0, prefix) + ELLIPSIS;
        }
        return libpqReads(pairs) ? "pg:" + maskPairs(pairs) : std::string("pg:") + ELLIPSIS;
    }
    const std::size_t prefix = uriPrefix(connectString);
    if (prefix == 0) return maskPairs(connectString);
    if (!libpqReads(asLibpqReadsIt(connectString, prefix))) return connectString.substr(0, prefix) + ELLIPSIS;
    return maskUri(connectString, prefix);
}

std::string postgresConnectProblem(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options != nullptr) {
        PQconninfoFree(options);
        return "";
    }
    std::string text = error != nullptr ? error : "out of memory";
    if (error != nullptr) PQfreemem(error);
    text = text.substr(0, text.find('\n'));
    // Every quoted piece is a piece of the text, the password perhaps; a quoted single
    // sign ("=", "]") tells what is missing and stays.
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t open = text.find('"', at);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
        if (close == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        const std::string quoted = text.substr(open + 1, close - open - 1);
        const bool sign = quoted.size() == 1 && std::ispunct(static_cast<unsigned char>(quoted[0])) != 0;
        out.append(text, at, open + 1 - at);
        if (sign) {
            out += quoted;
        } else {
            out.push_back(ELLIPSIS);
        }
        out.push_back('"');
        at = close + 1;
    }
    return out;
}

}  // namespace tabload::native::sql
