// Reading back what an import left in an SQLite database file, for the end-to-end tests.
#pragma once

#include <sqlite3.h>
#include <string>
#include <vector>

namespace tabload::e2e {

// Every row of `query` on the database file `path`, each as its cells' texts, a null as
// `nullText`; with `types`, each cell followed by ":" and its storage type (integer, real,
// text, blob, null). A file that cannot be opened or a query that fails gives the one row
// of the one cell "<reason>".
inline std::vector<std::vector<std::string>> sqliteCells(const std::string& path, const std::string& query,
                                                         const char* nullText = "NULL", bool types = false) {
    static const char* const TYPES[] = {"", "integer", "real", "text", "blob", "null"};
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {{"<cannot open " + path + ">"}};
    }
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        rows.push_back({std::string("<") + sqlite3_errmsg(db) + ">"});
    } else {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string>& row = rows.emplace_back();
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* text = sqlite3_column_text(st, i);
                std::string& cell = row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : nullText);
                if (types) cell += std::string(":") + TYPES[sqlite3_column_type(st, i)];
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// The rows of sqliteCells, each row's cells joined by "|".
inline std::vector<std::string> sqliteRows(const std::string& path, const std::string& query,
                                           const char* nullText = "NULL", bool types = false) {
    std::vector<std::string> rows;
    for (const std::vector<std::string>& cells : sqliteCells(path, query, nullText, types)) {
        std::string& row = rows.emplace_back();
        for (std::size_t i = 0; i < cells.size(); ++i) row += (i > 0 ? "|" : "") + cells[i];
    }
    return rows;
}

// The first value of the first row of `query` as text, or "<error>" when there is none.
// `writable` opens the file for writing too, so that a journal left by a killed import
// can be rolled back first.
inline std::string sqliteValue(const std::string& path, const std::string& query, bool writable = false) {
    sqlite3* db = nullptr;
    std::string value = "<error>";
    if (sqlite3_open_v2(path.c_str(), &db, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(st, 0);
            value = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

// The number of rows of `table`, or -1 when it cannot be read.
inline long sqliteCount(const std::string& path, const std::string& table) {
    const std::string count = sqliteValue(path, "select count(*) from " + table);
    return count == "<error>" ? -1 : std::stol(count);
}

}  // namespace tabload::e2e
