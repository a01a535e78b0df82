// The fault suite: both imports against a real SQLite database, with every INSERT, commit
// and disconnect made to fail at its first, a middle and its last occurrence, and the
// input's first and last read. For each fault the result, the message and the rows the
// database holds are checked against what must be there; the suite prints its counts.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "delimited/csv_import.hpp"
#include "fixedwidth/fixed_import.hpp"
#include "register/convert.hpp"
#include "unit/fakes.hpp"
#include "unit/import_requests.hpp"
#include "unit/temp_dir.hpp"

#include "native/sql/native_sql.hpp"

namespace tabload {
namespace {

using testing::FakeFileSystem;
using testing::FakeHost;
using testing::TempDir;

constexpr int LINES = 23;  // lines of the input: 4 full commit intervals and 3 lines more
constexpr std::int32_t INTERVAL = 5;
constexpr std::int32_t INJECTED_CODE = 5555;
const char INJECTED_REASON[] = "injected failure";

// What the suite has done, printed at its end.
struct Counts {
    int faults = 0;   // faults injected
    int results = 0;  // results checked
    int rows = 0;     // rows compared with the database
};
Counts counts;

// The SQL client of the native face over a real SQLite file, whose n-th INSERT, commit or
// disconnect fails. A failed INSERT is not executed; a failed commit or disconnect rolls
// the open transaction back first, as a database that cannot write loses what the commit
// was to keep.
class FaultySql final : public SqlClient {
public:
    FaultySql(std::string op, int n) : op_(std::move(op)), n_(n) {}

    std::int32_t dbConnect(std::uint16_t* cursor, const char* connectString, std::int32_t zero) override {
        return real_.dbConnect(cursor, connectString, zero);
    }
    std::int32_t dbExecute(std::uint32_t cursor, const char* statement, std::int32_t zero) override {
        const bool commit = std::strcmp(statement, "commit") == 0;
        if (fails(commit ? "commit" : "insert")) {
            if (commit) real_.dbExecute(cursor, "rollback", 0);
            return INJECTED_CODE;
        }
        return real_.dbExecute(cursor, statement, zero);
    }
    std::int32_t dbGetErrorCode(std::uint32_t cursor, std::int32_t* code) override {
        if (injected_) {
            *code = INJECTED_CODE;
            return 0;
        }
        return real_.dbGetErrorCode(cursor, code);
    }
    std::int32_t dbGetErrorText(std::int32_t code, char* buffer) override {
        if (code == INJECTED_CODE) {
            std::strcpy(buffer, INJECTED_REASON);
            return 0;
        }
        return real_.dbGetErrorText(code, buffer);
    }
    std::int32_t dbDisconnect(std::uint32_t cursor) override {
        if (fails("disconnect")) {
            real_.dbExecute(cursor, "rollback", 0);
            real_.dbDisconnect(cursor);
            return INJECTED_CODE;
        }
        return real_.dbDisconnect(cursor);
    }
    std::int32_t dbSetMode(std::uint32_t cursor, std::int32_t mode) override { return real_.dbSetMode(cursor, mode); }
    std::int32_t dbSetParameter(std::uint32_t cursor, std::int32_t value) override {
        return real_.dbSetParameter(cursor, value);
    }
    std::int32_t dbComplete(std::uint32_t cursor) override { return real_.dbComplete(cursor); }

    bool injected() const { return injected_; }  // the fault was injected

private:
    // Counts a call of `op`; true when it is the one to fail.
    bool fails(const char* op) {
        if (op_ != op || ++seen_ != n_) return false;
        injected_ = true;
        ++counts.faults;
        return true;
    }

    native::sql::NativeSqlClient real_;  // does the work
    std::string op_;                     // the operation that fails
    int n_;                              // which of its calls fails, from 1
    int seen_ = 0;                       // calls of op_ so far
    bool injected_ = false;              // the fault has been injected
};

// The values of column b (the line number) in table t, in order.
std::vector<long> linesIn(const std::string& db) {
    std::vector<long> out;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(handle, "select b from t order by rowid", -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) out.push_back(sqlite3_column_int(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(handle);
    return out;
}

// The lines 0 to count - 1.
std::vector<long> firstLines(long count) {
    std::vector<long> out;
    for (long i = 0; i < count; ++i) out.push_back(i);
    return out;
}

// What one import run reported.
struct Report {
    std::int32_t result = -1;          // the call result
    std::int64_t kept = -1;            // the rows the outcome says the database kept
    std::vector<std::string> notices;  // the notices, in order
};

// One fault: which operation fails, at which of its calls, and what must follow.
struct Fault {
    std::string op;    // "insert", "commit", "disconnect" (SQL) or "read" (input file)
    int n;             // the failing call, from 1
    long rowsKept;     // the rows the database must hold afterwards
    const char* told;  // a part of the last notice (empty: no notice is asked for)
};

// The faults for an input of LINES lines committed every INTERVAL lines.
std::vector<Fault> faults() {
    const int commits = LINES / INTERVAL;
    return {
        {"insert", 1, 0, "insert into t"},
        {"insert", LINES / 2, LINES / 2 - 1, "insert into t"},
        {"insert", LINES, LINES - 1, "insert into t"},
        {"commit", 1, 0, "Commit nicht erfolgreich - injected failure."},
        {"commit", 2, INTERVAL, "Commit nicht erfolgreich - injected failure."},
        {"commit", commits, (commits - 1) * INTERVAL, "Commit nicht erfolgreich - injected failure."},
        // The disconnect keeps nothing since the last commit.
        {"disconnect", 1, commits * INTERVAL, ""},
        // A first read that fails gives no data at all; a failing last read (at the end of
        // the data) loses no line, but the import does not pass for whole.
        {"read", 1, 0, ""},
        {"read", 2, LINES, ""},
    };
}

class FaultSuite : public ::testing::TestWithParam<bool> {
protected:
    static void TearDownTestSuite() {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        std::printf("fault suite: %d faults injected, %d results checked, %d rows compared, %s\n", counts.faults,
                    counts.results, counts.rows,
                    suite != nullptr && suite->Passed() ? "nothing lost" : "ROWS OR RESULTS DIFFER");
    }

    // Runs the import (delimited or fixed-width, by the parameter) with `sql`.
    Report run(SqlClient& sql, const std::string& db) {
        FakeHost f;
        Host host{&f.runtime, &sql, &f.ui, nullptr, nullptr};
        Report report;
        const std::string connect = "sqlite:" + db;
        if (GetParam()) {
            const import::ImportOutcome outcome =
                delimited::runCsvImport(host, testing::csvRequest(1, 7, connect.c_str(), "t", csv_.c_str(),
                                                                  f.runtime.addStrings({"@"}), 0, ",", INTERVAL));
            report.result = outcome.result();
            report.kept = outcome.recordsKept();
        } else {
            const import::ImportOutcome outcome = fixedwidth::runFixedImport(
                host, testing::fixedRequest(1, 7, connect.c_str(), f.runtime.addStrings({"t"}), fixed_.c_str(),
                                            f.runtime.addNumbers({0}), f.runtime.addNumbers({6}),
                                            f.runtime.addStrings({""}), 1, 0, 0, "", 0, INTERVAL));
            report.result = outcome.result();
            report.kept = outcome.recordsKept();
        }
        report.notices = f.ui.notices();
        return report;
    }

    // A fresh database with the empty table t.
    std::string freshDatabase(const std::string& name) {
        const std::string db = dir_.file(name);
        sqlite3* handle = nullptr;
        EXPECT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(handle, "create table t (a, b, c)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
        return db;
    }

    void SetUp() override {
        std::string csv, fixed;
        for (int i = 0; i < LINES; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "row%03d\n", i);
            csv += line;
            fixed += line;
        }
        csv_ = dir_.write("in.csv", csv);
        fixed_ = dir_.write("in.txt", fixed);
    }

    TempDir dir_;
    std::string csv_;    // the delimited input
    std::string fixed_;  // the fixed-width input
};

TEST_P(FaultSuite, EveryFaultKeepsExactlyTheRowsItMust) {
    int databases = 0;
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.op + " " + std::to_string(fault.n));
        const std::string db = freshDatabase("t" + std::to_string(databases++) + ".db");
        Report report;
        if (fault.op != "read") {
            FaultySql faulty(fault.op, fault.n);
            report = run(faulty, db);
            EXPECT_TRUE(faulty.injected());
        } else {
            FaultySql sql("", 0);
            FakeFileSystem files;
            files.failAt(fault.op, fault.n, FileError::IoError);
            ++counts.faults;
            report = run(sql, db);
            EXPECT_EQ(files.calls("read"), fault.n) << "nothing is read after the failed read";
        }
        EXPECT_EQ(report.result, 0);
        ++counts.results;
        if (fault.told[0] != '\0') {
            ASSERT_FALSE(report.notices.empty());
            EXPECT_NE(report.notices.back().find(fault.told), std::string::npos) << report.notices.back();
        }
        const std::vector<long> rows = linesIn(db);
        EXPECT_EQ(rows, firstLines(fault.rowsKept));
        EXPECT_EQ(report.kept, fault.rowsKept) << "the outcome must state the rows the database kept";
        counts.rows += static_cast<int>(rows.size());
    }
}

// Without a fault every line is kept: the suite's own check of its model.
TEST_P(FaultSuite, WithoutAFaultEveryLineIsKept) {
    const std::string db = freshDatabase("clean.db");
    FaultySql sql("", 0);
    const Report report = run(sql, db);
    EXPECT_EQ(report.result, 1);
    EXPECT_TRUE(report.notices.empty());
    EXPECT_EQ(linesIn(db), firstLines(LINES));
    EXPECT_EQ(report.kept, LINES);
    ++counts.results;
    counts.rows += LINES;
}

INSTANTIATE_TEST_SUITE_P(BothImports, FaultSuite, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "Delimited" : "FixedWidth";
});

// The conversions of the suite: a framed conversion in each direction, with yesterday's
// output under the output's name, and every write, the commit that puts the new output in
// place, and the input's reads failing at their first, a middle and their last call, and
// the disk filling up half way. Each must give 0 and leave yesterday's output byte for
// byte, with no other file beside it.
struct ConvertFault {
    const char* op;  // "write", "commit", "read", or "disk" for a disk that fills up
    int n;           // which call fails, from 1; 0: the middle one; -1: the last one
};

const ConvertFault CONVERT_FAULTS[] = {
    {"write", 1}, {"write", 0}, {"write", -1}, {"commit", 1}, {"read", 1}, {"read", 0}, {"read", -1}, {"disk", 0},
};

struct ConvertCounts {
    int faults = 0;  // faults injected
    int files = 0;   // outputs compared byte for byte with yesterday's
};
ConvertCounts convertCounts;

class FaultSuiteConvert : public ::testing::TestWithParam<int> {
protected:
    static void TearDownTestSuite() {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        std::printf("fault suite, conversions: %d faults injected, %d outputs compared, %s\n", convertCounts.faults,
                    convertCounts.files,
                    suite != nullptr && suite->Passed() ? "every old output kept" : "AN OLD OUTPUT WAS LOST");
    }

    // Converts in.txt into out.txt, framed, in the direction of the parameter, in blocks of
    // 64 bytes so that there are many reads and writes.
    std::int32_t run() {
        ConvertRequest request;
        request.inputFile = input_.c_str();
        request.outputFile = output_.c_str();
        request.fromRegister = GetParam();
        request.framed = 1;
        request.registerNumber = 7;
        request.maxRecordLength = 40;
        request.recordSuffix = "";
        request.blockSize = 64;
        return convertRegisterFile(request).result();
    }

    void SetUp() override {
        std::string text;
        for (int i = 0; i < LINES * 200; ++i)
            text += "Zeile " + std::to_string(i) +
                    " Gr\xFC\xDF"
                    "e\r\n";
        input_ = dir_.write("in.txt", text);
        output_ = dir_.file("out.txt");
        if (GetParam() != 0) {  // the register form of the same text is the input
            ASSERT_EQ(convertADS(input_.c_str(), output_.c_str(), 0, 1, 7, 40, ""), 1);
            std::filesystem::rename(output_, input_);
        }
    }

    TempDir dir_;
    std::string input_;   // the file converted
    std::string output_;  // where it goes
};

TEST_P(FaultSuiteConvert, EveryFaultLeavesYesterdaysOutputByteForByte) {
    const std::string yesterday = "D007yesterday's good file\r\nE007";
    int writes = 0;
    int reads = 0;
    {
        FakeFileSystem counting;
        ASSERT_EQ(run(), 1);
        writes = counting.calls("write");
        reads = counting.calls("read");
    }
    ASSERT_GE(writes, 3);
    ASSERT_GE(reads, 3);
    for (const ConvertFault& fault : CONVERT_FAULTS) {
        const int calls = std::string(fault.op) == "read" ? reads : writes;
        const int n = fault.n == 0 ? calls / 2 : fault.n < 0 ? calls : fault.n;
        SCOPED_TRACE(std::string(fault.op) + " " + std::to_string(n));
        dir_.write("out.txt", yesterday);
        {
            FakeFileSystem files;
            if (std::string(fault.op) == "disk") {
                files.failAfterBytes(static_cast<std::size_t>(std::filesystem::file_size(input_) / 2),
                                     FileError::NoSpace);
            } else {
                files.failAt(fault.op, n, FileError::IoError);
            }
            ++convertCounts.faults;
            EXPECT_EQ(run(), 0);
        }
        EXPECT_EQ(TempDir::read(output_), yesterday);
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()), 2)
            << "no temporary file is left";
        ++convertCounts.files;
    }
}

INSTANTIATE_TEST_SUITE_P(BothDirections, FaultSuiteConvert, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param != 0 ? "Inbound" : "Outbound";
                         });

}  // namespace
}  // namespace tabload
