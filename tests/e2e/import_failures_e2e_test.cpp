// The two import commands report the same failure in the same words and with the same
// exit status, the format read being the only difference: each case runs import-csv and
// import-fixed on the same one-column input and compares the lines of the command's own
// report (the core's notices, worded per format, stand apart) with one expected text.
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::e2e {
namespace {

using testing::TempDir;

const std::string SCHEMES = "sqlite:PATH, PATH, postgresql://..., postgres://..., pg:KEY=VALUE ... or echo:";

// The report of one command, made comparable: only the lines of the command itself, its
// name as CMD, records counted as lines, the time of a summary as T and the line that
// Ctrl-C reached as N.
std::string ownLines(const std::string& err, const std::string& command) {
    std::string out;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(command + ": ", 0) != 0) continue;
        for (std::size_t at; (at = line.find(command)) != std::string::npos;) line.replace(at, command.size(), "CMD");
        line = std::regex_replace(line, std::regex("\\brecord(s?)\\b"), "line$1");
        line = std::regex_replace(line, std::regex(" in [0-9.]+ s \\([0-9]+ lines/s\\)"), " in T");
        line = std::regex_replace(line, std::regex("interrupted at line [0-9]+"), "interrupted at line N");
        out += line + "\n";
    }
    return out;
}

// An SQLite database whose table t both commands load, made by `create`.
std::string tableT(const TempDir& dir, const std::string& name, const char* create) {
    const std::string path = dir.file(name);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, create, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

struct FailureCase {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> arguments;  // --db ... and FILE
    int exitCode;
    std::string report;        // the command's own lines, as ownLines() gives them; "{dir}" the folder
    int interruptAfterMs = 0;  // Ctrl-C after this long; 0: none
    std::function<void(sqlite3*)> holdDatabase = nullptr;  // run on t.db by another connection during the import
    const char* table = "create table t (a integer, b integer, c text unique)";  // t.db's table
};

std::string inFolder(std::string text, const std::string& dir) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
    return text;
}

TEST(ImportFailures, BothCommandsSayTheSameForTheSameFailure) {
    const FailureCase cases[] = {
        {"an unknown scheme is a usage error, its password hidden",
         [](const TempDir& dir) {
             return std::vector<std::string>{"--db", "mysql://u:s3cret@h/d", dir.file("in.txt")};
         },
         2,
         "CMD: --db: unknown database scheme 'mysql:' in 'mysql://u:***@h/d' (use " + SCHEMES +
             ") (try 'CMD --help')\n"},
        {"a server that cannot be reached",
         [](const TempDir& dir) {
             return std::vector<std::string>{"--db", "pg:host=" + dir.file("no-server") + " dbname=x",
                                             dir.file("in.txt")};
         },
         1,
         "CMD: cannot connect to pg:host={dir}/no-server dbname=x: connection to server on socket "
         "\"{dir}/no-server/.s.PGSQL.5432\" failed: No such file or directory\n"},
        {"a missing file",
         [](const TempDir& dir) {
             return std::vector<std::string>{"--db", "sqlite:" + dir.file("t.db"), dir.file("missing.txt")};
         },
         1, "CMD: cannot open '{dir}/missing.txt': not found\n"},
        {"a folder as the file",
         [](const TempDir& dir) {
             return std::vector<std::string>{"--db", "sqlite:" + dir.file("t.db"), dir.path().string()};
         },
         1, "CMD: cannot open '{dir}': is a directory\n"},
        {"a line the database refuses",
         [](const TempDir& dir) {
             return std::vector<std::string>{"--db", "sqlite:" + dir.file("t.db"), dir.file("twice.txt")};
         },
         1,
         "CMD: the database refused line 3: UNIQUE constraint failed: t.c\n"
         "CMD: 2 lines inserted in T, 1 refused\n"},
        {"a commit that fails",
         [](const TempDir& dir) {
             return std::vector<std::string>{"--db", "sqlite:" + dir.file("t.db"), "--commit-every", "2",
                                             dir.file("in.txt")};
         },
         1, "CMD: 0 of 2 lines kept; commit after line 2 failed: database is locked\n", 0,
         [](sqlite3* db) { sqlite3_exec(db, "begin; select count(*) from t", nullptr, nullptr, nullptr); }},
        {"Ctrl-C",
         [](const TempDir& dir) {
             return std::vector<std::string>{"--db", "sqlite:" + dir.file("t.db"), dir.file("long.txt")};
         },
         130, "CMD: interrupted at line N; 0 lines kept\n", 400, nullptr, "create table t (a, b, c)"},
    };
    TempDir inputs;
    inputs.write("in.txt", "a\nb\nc\nd\n");
    inputs.write("twice.txt", "x\ny\nx\nz\n");
    std::string lines;
    for (int i = 0; i < 3000000; ++i) lines += static_cast<char>('a' + i % 26) + std::string("\n");
    inputs.write("long.txt", lines);
    const std::string layout =
        inputs.write("layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 1 } ]\n");

    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string command : {"import-csv", "import-fixed"}) {
            SCOPED_TRACE(command);
            TempDir dir;
            for (const char* name : {"in.txt", "twice.txt", "long.txt"}) {
                std::filesystem::copy_file(inputs.file(name), dir.file(name));
            }
            const std::string db = tableT(dir, "t.db", c.table);
            sqlite3* holder = nullptr;
            if (c.holdDatabase) {
                sqlite3_open(db.c_str(), &holder);
                c.holdDatabase(holder);
            }
            std::vector<std::string> args = {command};
            if (command == "import-csv") {
                args.insert(args.end(), {"--table", "t", "--formats", "@"});
            } else {
                args.insert(args.end(), {"--layout", layout});
            }
            for (const std::string& a : c.arguments(dir)) args.push_back(a);
            RunOptions options;
            options.interruptAfterMs = c.interruptAfterMs;
            const RunResult r = runTabload(args, options);
            if (holder != nullptr) {
                sqlite3_exec(holder, "commit", nullptr, nullptr, nullptr);
                sqlite3_close(holder);
            }
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            EXPECT_EQ(ownLines(r.err, "tabload " + command), inFolder(c.report, dir.path().string())) << r.err;
            EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
            if (c.exitCode == 2) {
                EXPECT_EQ(r.err.find("Fehler"), std::string::npos) << "a usage error is English";
                EXPECT_FALSE(std::filesystem::exists(dir.file("t.db-journal")));
            }
        }
    }
}

}  // namespace
}  // namespace tabload::e2e
