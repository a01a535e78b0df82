// Imports onto a real full disk: a small tmpfs holds the database. The summary must state
// the rows the database kept, the database must hold exactly those and be sound, and the
// disk-full reason must be named. Skipped with a message where no tmpfs can be mounted.
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "e2e/sqlite_query.hpp"
#include "unit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using tabload::e2e::RunResult;
using tabload::e2e::runTabload;
using tabload::testing::TempDir;

// One query's single value as text, or "<error>".
std::string valueOf(const std::string& db, const std::string& query) { return tabload::e2e::sqliteValue(db, query); }

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        disk_ = dir_.file("disk");
        fs::create_directory(disk_);
        if (::mount("tabload-full", disk_.c_str(), "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "no tmpfs can be mounted here (needs root): the full-disk tests are skipped";
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount(disk_.c_str());
    }

    // Creates the table on the small disk; it then has room for only part of the input.
    std::string database(const std::string& columns) {
        const std::string db = disk_ + "/t.db";
        sqlite3* handle = nullptr;
        EXPECT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(handle, ("create table t (" + columns + ")").c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(handle);
        return db;
    }

    // Checks the summary against the database: the rows it says were kept are there, the
    // database is sound, and the failure names the full disk.
    void expectKeptRowsAreThere(const RunResult& r, const std::string& db, const char* unit) {
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const std::regex summary(std::string("(\\d+) of (\\d+) ") + unit + "s kept; commit after " + unit +
                                 " (\\d+) failed: database or disk is full\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, summary)) << r.err;
        const long kept = std::stol(m[1]);
        const long inserted = std::stol(m[2]);
        EXPECT_EQ(kept % 1000, 0) << r.err;
        EXPECT_LT(kept, inserted);
        EXPECT_EQ(std::stol(m[3]), inserted);  // every line up to the failed commit was inserted
        EXPECT_NE(r.err.find("Commit nicht erfolgreich - database or disk is full."), std::string::npos) << r.err;
        EXPECT_EQ(valueOf(db, "select count(*) from t"), std::to_string(kept));
        EXPECT_EQ(valueOf(db, "pragma integrity_check"), "ok");
        // The rows kept are the first ones, in order and whole.
        EXPECT_EQ(valueOf(db, "select count(*) from t where b >= " + std::to_string(kept)), "0");
    }

    TempDir dir_;           // the input and the mount point
    std::string disk_;      // the small disk
    bool mounted_ = false;  // the tmpfs is mounted
};

TEST_F(FullDisk, DelimitedImportEndsAtTheFailedCommit) {
    const std::string db = database("a, b, n, t");
    std::string lines;
    for (int i = 0; i < 100000; ++i)
        lines += std::to_string(i) + ",'text of the line number " + std::to_string(i) + "'\n";
    const std::string file = dir_.write("in.csv", lines);
    const RunResult r = runTabload(
        {"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "t", "--commit-every", "1000", file});
    expectKeptRowsAreThere(r, db, "line");
}

// Without a commit interval the whole load is one transaction: the disk fills up at an
// INSERT, SQLite rolls everything back, and the command says so with SQLite's reason.
TEST_F(FullDisk, WithoutACommitIntervalTheReasonIsNamed) {
    const std::string db = database("a, b, n, t");
    std::string lines;
    for (int i = 0; i < 100000; ++i)
        lines += std::to_string(i) + ",'text of the line number " + std::to_string(i) + "'\n";
    const std::string file = dir_.write("in.csv", lines);
    const RunResult r = runTabload({"import-csv", "--dialect", "host", "--db", "sqlite:" + db, "--table", "t", file});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("import-csv: 0 of \\d+ lines kept; disconnect failed: the database rolled back the rows "
                          "since the last commit after an earlier failure: database or disk is full\n")))
        << r.err;
    // The rollback's journal may be left on the full disk: the next writer's opening rolls
    // it back, and then the table is as it was, empty and sound.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, "select count(*) from t", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
    EXPECT_EQ(valueOf(db, "select count(*) from t"), "0");
    EXPECT_EQ(valueOf(db, "pragma integrity_check"), "ok");
}

TEST_F(FullDisk, FixedWidthImportEndsAtTheFailedCommit) {
    const std::string db = database("a, b, n, t");
    const std::string layout = dir_.write(
        "layout.toml", "[first]\ntable = \"t\"\nfields = [ { start = 0, length = 6 }, { start = 6, length = 40 } ]\n");
    std::string lines;
    char line[64];
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(line, sizeof line, "%06d%-40s\n", i, "text of a record");
        lines += line;
    }
    const std::string file = dir_.write("in.txt", lines);
    const RunResult r =
        runTabload({"import-fixed", "--db", "sqlite:" + db, "--layout", layout, "--commit-every", "1000", file});
    expectKeptRowsAreThere(r, db, "record");
}

}  // namespace
