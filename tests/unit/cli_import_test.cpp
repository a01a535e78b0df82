// The native face's pieces for the import options: the progress bar's text, notices that
// mix the system's Windows-1252 with a UTF-8 file's text, column lists, and line numbers
// that count the skipped lines.
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "import/notices.hpp"

#include "native/cli/import_common.hpp"
#include "native/host/native_host.hpp"
#include "native/host/progress_bar.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::cli {
namespace {

using host::MemoryRuntime;
using host::ProgressBar;
using host::TerminalUi;
using text::mixedToUtf8;

TEST(ProgressBarText, PercentCountRateAndTimeLeft) {
    struct Case {
        std::int64_t done, total;
        double seconds;
        int width;
        std::string text;
    };
    const Case cases[] = {
        {1350000, 3000000, 5.0, 200,
         "[#########...........]  45%  1,350,000/3,000,000 lines  270,000 lines/s  0:06 left"},
        {0, 10, 0.0, 200, "[....................]   0%  0/10 lines  0 lines/s"},
        {10, 10, 2.0, 200, "[####################] 100%  10/10 lines  5 lines/s  0:00 left"},
        // A count beyond the total (lines added while loading) fills the bar, no more.
        {12, 10, 2.0, 200, "[####################] 100%  12/10 lines  6 lines/s  0:00 left"},
        // An hour and more left.
        {1000, 10000000, 1.0, 200, "[....................]   0%  1,000/10,000,000 lines  1,000 lines/s  2:46:39 left"},
        // Unknown total (standard input): count, rate and the time so far.
        {5000, -1, 75.0, 200, "5,000 lines  66 lines/s  1:15"},
        // Never wider than the terminal, so it can be redrawn in place: the pieces that do
        // not fit are left out whole, the rate first, then the count, then bar cells.
        {1350000, 3000000, 5.0, 80, "[#########...........]  45%  1,350,000/3,000,000 lines  0:06 left"},
        {1350000, 3000000, 5.0, 50, "[#########...........]  45%  0:06 left"},
        {1350000, 3000000, 5.0, 30, "[####.......]  45%  0:06 left"},
        {1350000, 3000000, 5.0, 18, " 45%  0:06 left"},
        {5000, -1, 75.0, 20, "5,000 lines  1:15"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressBar::render(c.done, c.total, c.seconds, "lines", c.width), c.text) << c.width;
    }
    // At every width the frame fits and ends with a whole piece.
    for (int width = 2; width <= 120; ++width) {
        const std::string text = ProgressBar::render(1350000, 3000000, 5.0, "lines", width);
        EXPECT_LT(text.size(), static_cast<std::size_t>(width)) << width;
        if (text.find("left") != std::string::npos) {
            EXPECT_EQ(text.substr(text.size() - 5), " left") << width;
        }
    }
}

// The summary is the job's last line: once the progress is finished, a line printed
// after it brings no frame back, so the prompt does not follow a stale 100 % bar.
TEST(ProgressBarText, NoFrameFollowsTheSummary) {
    std::FILE* file = std::tmpfile();
    MemoryRuntime runtime;
    TerminalUi ui(runtime, file);
    ui.setShowProgress(true);
    ui.setTotal(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the first drawing's delay
    ui.sendMessage(1, MSG_IMPORT_PROGRESS, 0, 10);
    ui.finishProgress();
    ui.printLine("tabload import-csv: 10 lines inserted");
    ui.printLine("and one more line");
    std::string written(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    ASSERT_EQ(std::fread(written.data(), 1, written.size(), file), written.size());
    std::fclose(file);
    EXPECT_NE(written.find("100%"), std::string::npos) << "a frame was drawn";
    EXPECT_EQ(written.substr(written.find("\r\033[Ktabload")),
              "\r\033[Ktabload import-csv: 10 lines inserted\nand one more line\n");
}

TEST(ProgressBarText, DrawsNothingWhenDisabled) {
    std::FILE* file = std::tmpfile();
    ProgressBar bar(file, false, "lines");
    bar.setTotal(10);
    bar.update(5);
    bar.redraw();
    bar.clear();
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
}

TEST(MixedText, Utf8StaysAndOtherBytesAreWindows1252) {
    struct Case {
        std::string text, utf8;
    };
    const Case cases[] = {
        {"Kein g\xFCltiges Datumsformat", "Kein g\xC3\xBCltiges Datumsformat"},
        {"'\xC5\x81oso\xC5\x9B'", "'\xC5\x81oso\xC5\x9B'"},
        // A notice with both: the system's text and the file's.
        {"Gr\xC3\xBC\xC3\x9F"
         "e: Stra\xDF"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e: Stra\xC3\x9F"
         "e"},
        {"\x80 \xE2\x82\xAC", "\xE2\x82\xAC \xE2\x82\xAC"},
        {"\xC3", "\xC3\x83"},  // a sequence cut at the end is a Windows-1252 byte
    };
    for (const Case& c : cases) EXPECT_EQ(mixedToUtf8(c.text), c.utf8) << c.text;
}

TEST(ColumnList, NamesBetweenCommas) {
    struct Case {
        std::string list;
        bool ok;
    };
    const Case cases[] = {
        {"fv, line, name, amount", true},
        {"a,b", true},
        {"_id", true},
        {"\"Betrag (EUR)\", line", true},
        {"", false},
        {"a,", false},
        {",a", false},
        {"a b", false},
        {"1a", false},
        {"a); drop table t; --", false},
        {"\"unclosed", false},
        {"\"\"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isColumnList(c.list), c.ok) << c.list;
}

TEST(TerminalUiLines, SkippedLinesCountInEveryLineNumberShown) {
    MemoryRuntime rt;
    std::FILE* file = std::tmpfile();
    TerminalUi ui(rt, file);
    ui.setShowProgress(false);
    ui.setLineFromProgress(true);
    ui.setLineOffset(6);
    ui.setNoticesUtf8(true);
    Host host{&rt, nullptr, &ui, nullptr, nullptr};
    import::sendProgress(host, 0, 2);
    import::postNotice(host, 0, 0, 'F', "insert into t values (0, 2, '\xC5\x81oso\xC5\x9B') ");
    std::fflush(file);
    std::rewind(file);
    char text[256] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    EXPECT_EQ(std::string(text, n), "tabload: line 9: error: insert into t values (0, 2, '\xC5\x81oso\xC5\x9B') \n");
    std::fclose(file);
}

}  // namespace
}  // namespace tabload::native::cli
