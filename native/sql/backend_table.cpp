#include "native/sql/backend_table.hpp"

#include <algorithm>
#include <vector>

#include "native/sql/echo_backend.hpp"
#include "native/sql/postgres_backend.hpp"
#include "native/sql/sqlite_backend.hpp"

namespace tabload::native::sql {

namespace {

constexpr Scheme SQLITE_SCHEMES[] = {{"sqlite:", "sqlite:PATH"}, {"", "PATH"}};
constexpr OwnFailure SQLITE_FAILURES[] = {{ERR_NO_PATH, "no database file given"}};

constexpr Scheme POSTGRES_SCHEMES[] = {
    {"postgresql://", "postgresql://..."}, {"postgres://", "postgres://..."}, {"pg:", "pg:KEY=VALUE ..."}};
constexpr OwnFailure POSTGRES_FAILURES[] = {
    {ERR_SERVER_CONNECT, "cannot connect to the database server"},
    {ERR_SERVER_REFUSED, "the database server refused the statement"},
    {ERR_SERVER_LOST, "the connection to the database server broke"},
};

constexpr Scheme ECHO_SCHEMES[] = {{"echo:", "echo:"}};
constexpr OwnFailure ECHO_FAILURES[] = {{ERR_ECHO_WRITE, "cannot write the statements"}};

// name, schemes, open, password, dialect, own failures, library codes, process set-up, help
const BackendRow BACKENDS[] = {
    {"SQLite", SQLITE_SCHEMES, &openSqlite, nullptr, SqlDialect::Sqlite, SQLITE_FAILURES, &sqliteCodeText,
     &configureSqlite, "an SQLite database file, created when missing"},
    {"PostgreSQL", POSTGRES_SCHEMES, &openPostgres, &postgresPasswordOf, SqlDialect::Postgres, POSTGRES_FAILURES,
     nullptr, nullptr, "a PostgreSQL server (libpq; the password from PGPASSWORD or ~/.pgpass)"},
    {"echo", ECHO_SCHEMES, &openEcho, nullptr, SqlDialect::Any, ECHO_FAILURES, nullptr, nullptr,
     "prints each statement on stdout instead of running it (a dry run)"},
};

constexpr std::size_t HELP_WIDTH = 92;  // the help's lines stay within this many columns

// Appends `text` to `out` in lines of at most HELP_WIDTH columns, the first going on from
// what `out` holds, the others indented by `indent` blanks.
void appendWrapped(std::string& out, std::string_view text, std::size_t indent) {
    std::size_t column = out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    while (!text.empty()) {
        const std::size_t wordEnd = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, wordEnd);
        if (column + 1 + word.size() > HELP_WIDTH && column > indent) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (column > indent && out.back() != ' ') {
            out += ' ';
            ++column;
        }
        out.append(word);
        column += word.size();
        text.remove_prefix(std::min(wordEnd + 1, text.size()));
    }
}

}  // namespace

std::span<const BackendRow> backendTable() { return BACKENDS; }

bool hasScheme(std::string_view s) {
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(s[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = s[i];
        if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

const BackendRow* backendFor(std::string_view connect, std::string_view& scheme) {
    const BackendRow* barePath = nullptr;
    for (const BackendRow& row : BACKENDS) {
        for (const Scheme& s : row.schemes) {
            if (s.prefix.empty()) {
                if (barePath == nullptr) barePath = &row;
            } else if (startsWith(connect, s.prefix)) {
                scheme = s.prefix;
                return &row;
            }
        }
    }
    scheme = {};
    return hasScheme(connect) ? nullptr : barePath;
}

// The forms of connect string that `schemes` name: "a, b or c".
static std::string formsOf(std::span<const Scheme> schemes) {
    std::string out;
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        if (i > 0) out += i + 1 == schemes.size() ? " or " : ", ";
        out.append(schemes[i].form);
    }
    return out;
}

std::string schemeForms() {
    std::vector<Scheme> all;
    for (const BackendRow& row : BACKENDS) all.insert(all.end(), row.schemes.begin(), row.schemes.end());
    return formsOf(all);
}

std::string connectHelp(std::size_t indent) {
    std::string out;
    for (const BackendRow& row : BACKENDS) {
        out.append(indent, ' ');
        out += formsOf(row.schemes);
        out += '\n';
        out.append(indent + 2, ' ');
        appendWrapped(out, row.help, indent + 2);
        out += '\n';
    }
    return out;
}

}  // namespace tabload::native::sql
