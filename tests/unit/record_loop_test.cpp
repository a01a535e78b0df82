// The record loop against a scripted reader: what a reader hands it (values, a refusal, a
// record over several lines) becomes statements, notices, progress, observer calls and the
// outcome as each format's rules say.
#include "import/record_loop.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "unit/fakes.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::import {
namespace {

using testing::FakeHost;
using testing::TempDir;

constexpr HostWindow WINDOW = 0x4711;

// One scripted record: its values ("!" followed by a reason: the reader refuses it), and
// the lines it covers.
struct Scripted {
    std::string values;
    std::int64_t lines = 1;
};

// Hands out the scripted records in order; the input file itself is not read.
class ScriptedReader final : public RecordReader {
public:
    explicit ScriptedReader(std::vector<Scripted> records) : records_(std::move(records)) {}
    void begin(TextFile&) override {}
    bool skipLine() override { return false; }
    RecordRead read(const RecordContext&, RecordText& text, RecordValues& values, RecordRefusal& refusal) override {
        if (next_ == records_.size()) return RecordRead::Ended;
        const Scripted& r = records_[next_++];
        text.firstLine = line_ + 1;
        line_ += r.lines;
        text.lastLine = line_;
        text.raw = text.shown = r.values;
        if (r.values.front() == '!') {
            refusal.notice = r.values.c_str() + 1;
            refusal.report.refused = true;
            refusal.report.problem = LineProblem::NotANumber;
            return RecordRead::Refused;
        }
        values.list = r.values;
        return RecordRead::Values;
    }
    // A value list "?" is refused by the check, its notice the statement.
    ValueVerdict check(std::string_view list) override {
        ValueVerdict verdict;
        if (list == "?") verdict.problem = LineProblem::EmptyValue;
        return verdict;
    }

private:
    std::vector<Scripted> records_;
    std::size_t next_ = 0;
    std::int64_t line_ = 0;
};

// What the observer was told: the first line of each record and whether it was refused.
struct Lines : ImportObserver {
    void lineHandled(std::int64_t fileLine, const char*, int, bool, bool refused) override {
        told.push_back(std::to_string(fileLine) + (refused ? " refused" : ""));
    }
    std::vector<std::string> told;
};

ImportRules ruleOf(bool ownRefusalEnds, bool numbered) {
    ImportRules rules;
    rules.ownRefusalEnds = ownRefusalEnds;
    rules.endingRecordCounted = ownRefusalEnds;
    rules.numberedNotices = numbered;
    rules.commits = ownRefusalEnds ? CommitCount::Lines : CommitCount::Inserts;
    return rules;
}

struct LoopCase {
    std::string name;
    ImportRules rules;
    std::vector<Scripted> records;
    std::string refusedStatement;          // a statement the database refuses; empty: none
    std::vector<std::string> statements;   // the INSERTs executed
    std::vector<std::string> notices;      // the notices posted
    std::vector<std::int32_t> progress;    // the progress counts sent
    std::vector<std::string> told;         // the observer's lines
    ImportStatus status;                   // how the import ended
    std::int64_t read, inserted, refused;  // the outcome's counts
};

TEST(RecordLoop, EachFormatsRulesDecideWhatARefusedRecordDoes) {
    const std::string ins = "insert into T values (7, ";
    const std::vector<LoopCase> cases = {
        {"a refusal of its own ends the import, its notice numbered 0",
         ruleOf(true, false),
         {{"1"}, {"!bad"}, {"3"}},
         "",
         {ins + "0, 1)"},
         {"0@F@bad"},
         {1, 2},
         {"1", "2 refused"},
         ImportStatus::RecordRefused,
         2,
         1,
         1},
        {"a refusal of its own goes on, its notice numbered with its record",
         ruleOf(false, true),
         {{"1"}, {"!bad"}, {"3"}},
         "",
         {ins + "0, 1)", ins + "2, 3)"},
         {"2@F@bad"},
         {1, 2, 3},
         {"1", "2 refused", "3"},
         ImportStatus::RecordsRefused,
         3,
         2,
         1},
        {"LINE counts records, not the lines a record covers",
         ruleOf(true, false),
         {{"1", 2}, {"2", 3}, {"3"}},
         "",
         {ins + "0, 1)", ins + "1, 2)", ins + "2, 3)"},
         {},
         {1, 2, 3},
         {"1", "3", "6"},
         ImportStatus::Done,
         3,
         3,
         0},
        {"a value list the reader's check refuses has its statement as notice",
         ruleOf(true, false),
         {{"1"}, {"?"}},
         "",
         {ins + "0, 1)"},
         {"0@F@" + ins + "1, ?)"},
         {1, 2},
         {"1", "2 refused"},
         ImportStatus::RecordRefused,
         2,
         1,
         1},
        {"a database refusal of a record over two lines names its first line",
         ruleOf(false, true),
         {{"1"}, {"2", 2}, {"3"}},
         ins + "1, 2)",
         {ins + "0, 1)", ins + "1, 2)"},
         {"2@F@" + ins + "1, 2)"},
         {1},
         {"1", "2 refused"},
         ImportStatus::RecordRefused,
         2,
         1,
         1},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FakeHost f;
        if (!c.refusedStatement.empty()) f.sql.failOnText("execute", c.refusedStatement, 5);
        Lines lines;
        ImportRequest request;
        request.hostWindow = WINDOW;
        request.firstValue = 7;
        request.connectString = "db";
        const std::string file = dir.write("in.txt", "");
        request.fileName = file.c_str();
        request.options.observer = &lines;
        ScriptedReader reader(c.records);
        const ImportOutcome outcome = runRecordLoop(f.host, request, "T", c.rules, reader);
        EXPECT_EQ(f.sql.statements(), c.statements);
        EXPECT_EQ(f.ui.notices(), c.notices);
        EXPECT_EQ(f.ui.progress(), c.progress);
        EXPECT_EQ(lines.told, c.told);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.recordsRead, c.read);
        EXPECT_EQ(outcome.recordsInserted, c.inserted);
        EXPECT_EQ(outcome.recordsRefused, c.refused);
    }
}

}  // namespace
}  // namespace tabload::import
