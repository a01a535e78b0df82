// The fixed-width import where the host guarantees that its arrays stay as they are: the
// layout and the table names are read once, and the import is otherwise the same.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fixedwidth/fixed_import.hpp"
#include "unit/fakes.hpp"
#include "unit/temp_dir.hpp"

namespace tabload::fixedwidth {
namespace {

using testing::FakeHost;
using testing::TempDir;

// Two record types by the key "A", the second one with a date; record 3 too short.
struct LayoutRun {
    explicit LayoutRun(bool arraysFixed) { f.host.arraysFixed = arraysFixed; }
    std::int32_t import(const std::string& path) {
        const HostHandle tables = f.runtime.addStrings({"TA", "TB"});
        const HostHandle starts = f.runtime.addNumbers({0, 1, 0, 1, 5});
        const HostHandle lengths = f.runtime.addNumbers({1, 3, 1, 3, 6});
        const HostHandle formats = f.runtime.addStrings({"", "", "", "", "DDMMYY"});
        return importFIXEDTable2(f.host, 9, 1, "db", tables, path.c_str(), starts, lengths, formats, 5, 0, 1, "A", 2,
                                 2);
    }
    FakeHost f;
};

TEST(FixedLayoutOnce, SameImportWithTheLayoutReadOnce) {
    TempDir dir;
    const std::string path = dir.write("in.txt", "Axyz\nBabc 010203\nB\nBdef 310299\nAO'N\n");
    LayoutRun anew(false);
    LayoutRun once(true);
    EXPECT_EQ(once.import(path), anew.import(path));
    EXPECT_EQ(once.f.sql.journal, anew.f.sql.journal);
    EXPECT_EQ(once.f.ui.events, anew.f.ui.events);
    // Four INSERTs of both types and two commits: the import did load rows.
    ASSERT_EQ(anew.f.sql.statements().size(), 6u);

    // Once: two numbers per entry, a format per entry and both table names, whatever the
    // records; anew: for every record and entry.
    EXPECT_EQ(once.f.runtime.arrayNumberReads, 10);
    EXPECT_EQ(once.f.runtime.arrayStringReads, 7);
    EXPECT_GT(anew.f.runtime.arrayNumberReads, 10);

    const std::string longer = dir.write("long.txt", "Axyz\nBabc 010203\nAxyz\nBabc 010203\nAxyz\nBabc 010203\n");
    LayoutRun onceLonger(true);
    onceLonger.import(longer);
    EXPECT_EQ(onceLonger.f.runtime.arrayNumberReads, 10);
    EXPECT_EQ(onceLonger.f.runtime.arrayStringReads, 7);
}

}  // namespace
}  // namespace tabload::fixedwidth
