#include "native/cli/layout_reader.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <toml++/toml.h>
#include <utility>
#include <vector>

#include "native/cli/import_common.hpp"
#include "native/sql/statement_text.hpp"

namespace tabload::native::cli {

namespace {

constexpr std::int64_t INT32_CEILING = 2147483647;  // largest value a layout number may have

constexpr int MAX_KEY_PARTS = 32;  // parts of one dotted key or table header
constexpr int MAX_NESTING = 32;    // tables and arrays within one another, dotted parts included

// Where a layout text nests deeper than the TOML parser should be given, which recurses
// once per level: a key or header of more than MAX_KEY_PARTS parts, or values (arrays,
// inline tables and the dotted keys within them) nested more than MAX_NESTING deep.
struct NestingProblem {
    std::uint32_t line = 0;  // from 1; 0: none
    std::string what;        // the reason
};

// Scans `text` as TOML is written (strings, comments, keys, values) without building
// anything; the first place that nests too deep, else a problem of line 0. Text that is
// not TOML is left to the parser, which tells that without going deep.
class NestingScan {
public:
    explicit NestingScan(std::string_view text) : text_(text) {}

    NestingProblem run() {
        lineStart();
        while (at_ < text_.size() && problem_.line == 0) step();
        return problem_;
    }

private:
    // An open "[" value or "{" inline table and how deep it lies.
    struct Frame {
        bool table;  // "{"; else "["
        int depth;   // its nesting, from 1
    };

    void step() {
        const char c = text_[at_];
        if (c == '\n') {
            ++line_;
            ++at_;
            if (frames_.empty()) lineStart();
            return;
        }
        if (c == '#') {
            while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            return;
        }
        if (c == '"' || c == '\'') {
            skipString(c);
            return;
        }
        ++at_;
        if (inKey_) {
            keyChar(c);
        } else {
            valueChar(c);
        }
    }

    // The start of a line outside any value: a key, or a table header.
    void lineStart() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
        startKey();
        header_ = at_ < text_.size() && text_[at_] == '[';
        if (header_) {
            ++at_;
            if (at_ < text_.size() && text_[at_] == '[') ++at_;
        }
    }

    // A key begins: at the start of a line or inside an inline table.
    void startKey() {
        inKey_ = true;
        parts_ = 1;
    }

    // The nesting of the table that holds the key being read.
    int enclosing() const { return frames_.empty() ? 0 : frames_.back().depth; }

    void keyChar(char c) {
        if (c == '.') {
            if (++parts_ > MAX_KEY_PARTS) fail("a key of more than " + std::to_string(MAX_KEY_PARTS) + " parts");
            if (enclosing() + parts_ > MAX_NESTING) nestedTooDeep();
        } else if (c == '=' && !header_) {
            inKey_ = false;
            valueDepth_ = enclosing() + parts_ - 1;  // the value lies below the key's parts
        } else if (c == ']' && header_) {
            inKey_ = false;
            header_ = false;
            valueDepth_ = 0;
        }
    }

    void valueChar(char c) {
        if (c == '[' || c == '{') {
            const Frame frame{c == '{', valueDepth_ + 1};
            frames_.push_back(frame);
            if (frame.depth > MAX_NESTING) nestedTooDeep();
            if (frame.table) {
                startKey();
            } else {
                valueDepth_ = frame.depth;  // its elements lie in it
            }
        } else if ((c == ']' || c == '}') && !frames_.empty()) {
            frames_.pop_back();
            valueDepth_ = enclosing();
        } else if (c == ',' && !frames_.empty() && frames_.back().table) {
            startKey();
        }
    }

    void skipString(char quote) {
        const bool multi = text_.compare(at_, 3, std::string(3, quote)) == 0;
        at_ += multi ? 3 : 1;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\\' && quote == '"') {
                at_ += 2;
                continue;
            }
            if (c == '\n') {
                if (!multi) return;  // the parser tells of the open string
                ++line_;
            }
            if (c == quote && (!multi || text_.compare(at_, 3, std::string(3, quote)) == 0)) {
                at_ += multi ? 3 : 1;
                return;
            }
            ++at_;
        }
    }

    void nestedTooDeep() { fail("values nested more than " + std::to_string(MAX_NESTING) + " deep"); }

    void fail(const std::string& what) {
        if (problem_.line != 0) return;
        problem_.line = line_;
        problem_.what = what;
    }

    std::string_view text_;
    std::size_t at_ = 0;         // the next character
    std::uint32_t line_ = 1;     // the line of text_[at_]
    bool inKey_ = true;          // reading a key (or a header) rather than a value
    bool header_ = false;        // the key is a table header
    int parts_ = 1;              // parts of the key being read
    int valueDepth_ = 0;         // the nesting that the value being read lies in
    std::vector<Frame> frames_;  // the open arrays and inline tables
    NestingProblem problem_;     // the first place too deep
};

// Reads one layout into a FixedLayout; the first key that cannot be used ends the
// reading with its reason.
class LayoutReader {
public:
    LayoutReader(const std::string& path, bool utf8, std::string& problem)
        : path_(path), utf8_(utf8), problem_(problem) {}

    // Records the reason "layout PATH line L, key K: WHAT" (line 0 and an empty key left
    // out); false.
    bool fail(std::uint32_t line, const std::string& key, const std::string& what) {
        problem_ = "layout " + path_;
        if (line > 0) problem_ += " line " + std::to_string(line);
        if (!key.empty()) problem_ += ", key " + key;
        problem_ += ": " + what;
        return false;
    }

    bool read(std::string_view text, FixedLayout& layout) {
        // The parser recurses once per level: a text that nests without bound never reaches it.
        if (const NestingProblem deep = NestingScan(text).run(); deep.line != 0) return fail(deep.line, "", deep.what);
        toml::table root;
        try {
            root = toml::parse(text, path_);
        } catch (const toml::parse_error& e) {
            return fail(e.source().begin.line, "", "not valid TOML: " + std::string(e.description()));
        }

        if (!onlyKeys(root, "", {"key", "first", "second", "short_records", "record_length"})) return false;
        const toml::table* first = root["first"].as_table();
        if (first == nullptr) {
            return root.contains("first") ? fail(lineOf(root["first"].node()), "first", "must be a table")
                                          : fail(1, "first", "missing: the table [first] is needed");
        }
        if (!readType(*first, "first", layout.first)) return false;
        if (!readShortRecords(root, layout)) return false;

        const toml::table* second = root["second"].as_table();
        const toml::table* key = root["key"].as_table();
        if (root.contains("second") && second == nullptr) {
            return fail(lineOf(root["second"].node()), "second", "must be a table");
        }
        if (root.contains("key") && key == nullptr) return fail(lineOf(root["key"].node()), "key", "must be a table");
        if (second == nullptr) {
            if (key != nullptr) return fail(lineOf(key), "key", "goes only with a [second] record type");
            return readRecordLength(root, layout);
        }
        if (key == nullptr) return fail(lineOf(second), "key", "missing: [second] needs a [key]");
        layout.second.emplace();
        if (!readType(*second, "second", *layout.second)) return false;

        if (!onlyKeys(*key, "key", {"position", "length", "text"})) return false;
        return readNumber(*key, "key", "position", layout.keyPosition) &&
               readNumber(*key, "key", "length", layout.keyLength) &&
               readText(*key, "key", "text", true, layout.keyText) && readRecordLength(root, layout);
    }

private:
    // short_records: "refuse" (the default) or "pad".
    bool readShortRecords(const toml::table& root, FixedLayout& layout) {
        const toml::node* node = root.get("short_records");
        if (node == nullptr) return true;
        const toml::value<std::string>* text = node->as_string();
        if (text == nullptr || (text->get() != "pad" && text->get() != "refuse")) {
            return fail(lineOf(node), "short_records", "takes \"refuse\" or \"pad\"");
        }
        layout.padShortRecords = text->get() == "pad";
        return true;
    }

    // record_length: a whole number of bytes that holds every field of both record types.
    bool readRecordLength(const toml::table& root, FixedLayout& layout) {
        const toml::node* node = root.get("record_length");
        if (node == nullptr) return true;
        const toml::value<std::int64_t>* number = node->as_integer();
        if (number == nullptr || number->get() < 1 || number->get() > RECORD_LENGTH_LIMIT) {
            return fail(lineOf(node), "record_length",
                        "needs a whole number from 1 to " + std::to_string(RECORD_LENGTH_LIMIT));
        }
        layout.recordLength = static_cast<std::int32_t>(number->get());
        // The widest field names the record length that the layout needs at least.
        std::int64_t widest = 0;
        std::string widestKey;
        const RecordType* second = layout.second ? &*layout.second : nullptr;
        for (const auto& [type, name] :
             {std::pair{static_cast<const RecordType*>(&layout.first), "first"}, std::pair{second, "second"}}) {
            if (type == nullptr) continue;
            for (std::size_t i = 0; i < type->fields.size(); ++i) {
                const std::int64_t end = std::int64_t{type->fields[i].start} + type->fields[i].length;
                if (end <= widest) continue;
                widest = end;
                widestKey = std::string(name) + ".fields[" + std::to_string(i) + "]";
            }
        }
        if (widest > layout.recordLength) {
            return fail(lineOf(node), "record_length",
                        std::to_string(layout.recordLength) + " is shorter than the records: field " + widestKey +
                            " ends at " + std::to_string(widest));
        }
        return true;
    }

    static std::uint32_t lineOf(const toml::node* node) { return node != nullptr ? node->source().begin.line : 0; }

    bool onlyKeys(const toml::table& table, const std::string& prefix, const std::vector<std::string>& allowed) {
        for (auto&& [name, node] : table) {
            bool known = false;
            for (const std::string& a : allowed) known = known || name.str() == a;
            if (!known) {
                const std::string key =
                    prefix.empty() ? std::string(name.str()) : prefix + "." + std::string(name.str());
                return fail(lineOf(&node), key, "unknown key");
            }
        }
        return true;
    }

    bool readNumber(const toml::table& table, const std::string& prefix, const char* name, std::int32_t& out) {
        const std::string key = prefix + "." + name;
        const toml::node* node = table.get(name);
        if (node == nullptr) return fail(lineOf(&table), key, "missing");
        const toml::value<std::int64_t>* number = node->as_integer();
        if (number == nullptr || number->get() < 0 || number->get() > INT32_CEILING) {
            return fail(lineOf(node), key, "needs a whole number from 0 to 2147483647");
        }
        out = static_cast<std::int32_t>(number->get());
        return true;
    }

    bool readText(const toml::table& table, const std::string& prefix, const char* name, bool needed,
                  std::string& out) {
        const std::string key = prefix + "." + name;
        const toml::node* node = table.get(name);
        if (node == nullptr) return needed ? fail(lineOf(&table), key, "missing") : true;
        const toml::value<std::string>* text = node->as_string();
        if (text == nullptr) return fail(lineOf(node), key, "needs a text in quotes");
        std::string problem;
        if (!optionText(key, text->get(), utf8_, out, problem)) {
            return fail(lineOf(node), key, utf8_ ? "is not UTF-8" : "cannot be written in Windows-1252");
        }
        return true;
    }

    bool readType(const toml::table& table, const std::string& name, RecordType& type) {
        if (!onlyKeys(table, name, {"table", "columns", "into", "fields"})) return false;
        if (!readText(table, name, "table", true, type.table)) return false;
        if (type.table.empty()) return fail(lineOf(table.get("table")), name + ".table", "must not be empty");
        if (!sql::isTableName(type.table)) {
            return fail(lineOf(table.get("table")), name + ".table",
                        "must be a table name (NAME, SCHEMA.NAME or \"QUOTED NAME\")");
        }
        if (!readText(table, name, "columns", false, type.columns)) return false;
        if (!readText(table, name, "into", false, type.into)) return false;
        if (table.contains("into") && !isColumnList(type.into)) {
            return fail(lineOf(table.get("into")), name + ".into", "takes column names between commas");
        }

        const toml::node* fieldsNode = table.get("fields");
        if (fieldsNode == nullptr) return fail(lineOf(&table), name + ".fields", "missing");
        const toml::array* fields = fieldsNode->as_array();
        if (fields == nullptr || fields->empty()) {
            return fail(lineOf(fieldsNode), name + ".fields", "needs a list of one field or more");
        }
        for (std::size_t i = 0; i < fields->size(); ++i) {
            const std::string key = name + ".fields[" + std::to_string(i) + "]";
            const toml::node& item = *fields->get(i);
            const toml::table* field = item.as_table();
            if (field == nullptr) return fail(lineOf(&item), key, "needs { start = N, length = N }");
            LayoutField f;
            if (!onlyKeys(*field, key, {"start", "length", "format", "name"}) ||
                !readNumber(*field, key, "start", f.start) || !readNumber(*field, key, "length", f.length) ||
                !readText(*field, key, "format", false, f.format) || !readText(*field, key, "name", false, f.name)) {
                return false;
            }
            type.fields.push_back(std::move(f));
        }
        return true;
    }

    const std::string& path_;  // the layout file, as given
    bool utf8_;                // keep the texts UTF-8
    std::string& problem_;     // why the layout cannot be used
};

}  // namespace

bool parseLayout(std::string_view text, const std::string& path, bool utf8, FixedLayout& layout, std::string& problem) {
    return LayoutReader(path, utf8, problem).read(text, layout);
}

bool readLayout(const std::string& path, bool utf8, FixedLayout& layout, std::string& problem) {
    LayoutReader reader(path, utf8, problem);
    // A layout is a small file: a device or a pipe could feed it without end.
    std::error_code statError;
    if (!std::filesystem::is_regular_file(path, statError)) {
        return reader.fail(0, "", std::filesystem::exists(path, statError) ? "not a regular file" : "cannot be read");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return reader.fail(0, "", "cannot be read");
    std::string bytes(LAYOUT_LIMIT + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > LAYOUT_LIMIT) return reader.fail(0, "", "larger than 1 MiB");
    return reader.read(bytes, layout);
}

}  // namespace tabload::native::cli
