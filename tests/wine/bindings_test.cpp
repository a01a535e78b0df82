// The Windows bindings of the seams: notices and progress reach a real window procedure
// through SendMessageA and the stand-in host runtime, and error boxes are real MessageBoxA
// windows, read and closed by the test.
#include <climits>
#include <gtest/gtest.h>
#include <thread>

#include "import/notices.hpp"
#include "wine_helpers.hpp"

#include "win32/host/windows_host.hpp"

namespace tabload::wine {
namespace {

using tabload::win32::host::windowsHost;

// The expected text is spelled out in full as number, '@', kind, '@', text, so a case does not
// depend on any formatting done in the test.
struct NoticeCase {
    std::int32_t record;   // record number
    char kind;             // kind letter
    std::string text;      // message text
    std::string expected;  // notice text the host receives
};

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. The cases hold the edges of the format: both ends of the 32-bit range, an empty
// text that still keeps its second '@', and a text with '@' of its own, which is passed on
// unescaped, so only the first two '@' separate fields.
const std::vector<NoticeCase>& noticeCases() {
    static const std::vector<NoticeCase> cases = {
        {17, 'F', "Datensatz zu kurz", "17@F@Datensatz zu kurz"},
        {0, 'F', "Format-Zeichen ist Falsch", "0@F@Format-Zeichen ist Falsch"},
        {-3, 'W', "Fehler beim Disconnect", "-3@W@Fehler beim Disconnect"},
        {INT_MIN, 'W', "x", "-2147483648@W@x"},
        {INT_MAX, 'F', "x", "2147483647@F@x"},
        {5, 'W', "a@b@@c", "5@W@a@b@@c"},
        {1, 'F',
         "Kein g\xFC"
         "ltiges Datumsformat ('31.02.2024')",
         "1@F@Kein g\xFC"
         "ltiges Datumsformat ('31.02.2024')"},
        {2, 'F', "", "2@F@"},
    };
    return cases;
}

class Notices : public ::testing::TestWithParam<HostWindow::Kind> {
protected:
    void SetUp() override { resetStandIns(); }
};

TEST_P(Notices, EachReachesTheWindowProcedureAsItsText) {
    for (const NoticeCase& c : noticeCases()) {
        SCOPED_TRACE(c.expected);
        // The counts checked below are per notice, so each case starts from zero; SetUp alone
        // would let the second case see two strings.
        resetStandIns();
        HostWindow window(GetParam());
        ASSERT_NE(window.handle(), nullptr);
        EXPECT_EQ(import::postNotice(windowsHost(), window.arg(), c.record, c.kind, c.text.c_str()), 1);
        ASSERT_EQ(window.messages().size(), 1u);
        const HostMessage& m = window.messages()[0];
        EXPECT_EQ(m.message, 19388u);
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_TRUE(m.decoded) << "lParam " << m.lParam << " is no number of a host string";
        EXPECT_EQ(m.text, c.expected);
        // One new host string of 4096 bytes, locked once, turned into a number once.
        EXPECT_EQ(hrtCallCount(HRT_STRING_INIT), 1);
        EXPECT_EQ(hrtCallCount(HRT_STRING_LOCK), 1);
        EXPECT_EQ(hrtCallCount(HRT_STRING_TO_NUMBER), 1);
        EXPECT_EQ(hrtStringSize(hrtInitHandle(1)), 4096);
        // The text is read after the send has returned, so the string has to outlive the call that
        // made it.
        EXPECT_STREQ(hrtTextOfHandle(hrtInitHandle(1)), c.expected.c_str()) << "the string is not released or changed";
        EXPECT_EQ(hrtMisuseCount(), 0) << hrtLastMisuse();
        EXPECT_EQ(hrtBuffersIntact(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, Notices, ::testing::Values(HostWindow::Kind::MessageOnly, HostWindow::Kind::TopLevel),
                         [](const auto& param) {
                             // The names replace the default index in the test's name; gtest
                             // accepts only letters, digits and underscores there, and each must
                             // be unique.
                             return param.param == HostWindow::Kind::MessageOnly ? "MessageOnly" : "TopLevel";
                         });

// A string of 4096 bytes holds 4095 characters and the closing zero. The head "1@F@" takes 4, so
// 4091 characters of text just fit, 4092 lose their last one, and 4090 stay below the limit and
// arrive whole as 4094.
TEST(NoticeRoom, TextIsCutAtTheEndOfItsRoom) {
    const std::string head = "1@F@";
    struct {
        std::size_t textLength;  // length of the message text
        std::size_t received;    // length of the notice the host receives
    } const cases[] = {{4091, 4095}, {4092, 4095}, {10000, 4095}, {4090, 4094}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.textLength);
        resetStandIns();
        HostWindow window;
        std::string text;
        for (std::size_t i = 0; i < c.textLength; ++i) text.push_back(static_cast<char>('a' + i % 26));
        EXPECT_EQ(import::postNotice(windowsHost(), window.arg(), 1, 'F', text.c_str()), 1);
        ASSERT_EQ(window.notices().size(), 1u);
        EXPECT_EQ(window.notices()[0], (head + text).substr(0, c.received));
        EXPECT_EQ(hrtBuffersIntact(), 1) << "written past the 4096-byte host string";
    }
}

// The answer 1 does not tell that a window received the notice: it is the same for a null handle,
// for a window already destroyed and for a number that was not taken from a window.
TEST(NoticeRoom, NotAWindowStillGivesOne) {
    resetStandIns();
    HWND gone;
    {
        HostWindow window;
        gone = window.handle();
    }
    for (std::uintptr_t handle :
         {std::uintptr_t{0}, reinterpret_cast<std::uintptr_t>(gone), std::uintptr_t{0x7FFF1234}}) {
        EXPECT_EQ(import::postNotice(windowsHost(), handle, 3, 'W', "x"), 1) << handle;
    }
    // One host string is made for each of the three handles, although no window takes it.
    EXPECT_EQ(hrtCallCount(HRT_STRING_INIT), 3);
}

TEST(NoticeThread, WindowOfAnotherThreadHasItBeforeTheSendReturns) {
    resetStandIns();
    HWND hwnd = nullptr;
    HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::string> seenInside;  // notices the other thread had when asked
    std::vector<HostMessage> received;    // everything its window received
    std::thread owner([&] {
        // A window belongs to the thread that creates it and its procedure runs there, so it has
        // to be made inside this thread.
        HostWindow window;
        // Written before the event is set and read by the test only after its wait, so the two
        // threads do not touch it at the same time.
        hwnd = window.handle();
        ::SetEvent(ready);
        // Messages sent from another thread are handled inside GetMessageA without making it
        // return; the loop ends when WM_QUIT makes it return 0.
        MSG msg;
        while (::GetMessageA(&msg, nullptr, 0, 0) > 0) ::DispatchMessageA(&msg);
        // Copied while the window still exists; the test reads the copy only after the join.
        received = window.messages();
    });
    ASSERT_EQ(::WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    const DWORD ownerThread = ::GetWindowThreadProcessId(hwnd, nullptr);
    EXPECT_NE(ownerThread, ::GetCurrentThreadId());
    // The literal is split after \xFC because 'b' and 'e' are hex digits and would otherwise be
    // read as part of the escape.
    EXPECT_EQ(import::postNotice(windowsHost(), reinterpret_cast<std::uintptr_t>(hwnd), 9, 'F',
                                 "dr\xFC"
                                 "ben"),
              1);
    import::sendProgress(windowsHost(), reinterpret_cast<std::uintptr_t>(hwnd), 12);
    // Both were handled inside the sends: the count of host strings made is final, and
    // the window has both messages once its thread stops.
    ::PostThreadMessageA(ownerThread, WM_QUIT, 0, 0);
    owner.join();
    ::CloseHandle(ready);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, 19388u);
    EXPECT_EQ(received[0].text, "9@F@dr\xFC"
                                "ben");
    EXPECT_EQ(received[1].message, 19386u);
    EXPECT_EQ(received[1].lParam, 12);
}

TEST(Progress, CountArrivesAsLParamWithWParamZero) {
    resetStandIns();
    HostWindow window;
    const std::int32_t counts[] = {1, 2, 0, 4711, -1, INT_MAX, INT_MIN};
    for (std::int32_t n : counts) import::sendProgress(windowsHost(), window.arg(), n);
    ASSERT_EQ(window.messages().size(), std::size(counts));
    for (std::size_t i = 0; i < std::size(counts); ++i) {
        EXPECT_EQ(window.messages()[i].message, 19386u);
        EXPECT_EQ(window.messages()[i].wParam, 0u);
        // lParam is as wide as a pointer, so the comparison is made on its low 32 bits, where -1
        // and INT_MIN keep their sign.
        EXPECT_EQ(static_cast<std::int32_t>(window.messages()[i].lParam), counts[i]);
    }
    EXPECT_EQ(hrtCallCount(HRT_STRING_INIT), 0) << "progress makes no host strings";
}

// `length` characters of a pattern in which every position within a piece of 100 differs.
std::string patterned(std::size_t length) {
    std::string s;
    // The remainder lies in 0 to 89, which gives the printable characters '!' to 'z' and no space.
    // A second piece starts at i = 100 with 700 % 90 = 70, thus 'g', and cannot pass for the
    // first, which starts with '!'.
    for (std::size_t i = 0; i < length; ++i) s.push_back(static_cast<char>('!' + (i * 7) % 90));
    return s;
}

// The pieces of 100 characters that a combined box text gives.
std::vector<std::string> piecesOf(const std::string& combined) {
    std::vector<std::string> pieces;
    // substr shortens the last piece by itself: 250 characters give 100, 100 and 50, exactly 100
    // give one piece with no empty one after it, and an empty text gives none.
    for (std::size_t at = 0; at < combined.size(); at += 100) pieces.push_back(combined.substr(at, 100));
    return pieces;
}

std::vector<std::string> textsOf(const std::vector<SeenBox>& boxes) {
    std::vector<std::string> texts;
    for (const SeenBox& b : boxes) texts.push_back(b.text);
    return texts;
}

TEST(ErrorBoxes, CombinedTextComesInPiecesOfAHundred) {
    struct {
        std::size_t combined;  // length of text and suffix " (401)"
        std::size_t boxes;     // boxes shown
    } const cases[] = {{6, 1}, {99, 1}, {100, 1}, {101, 2}, {200, 2}, {250, 3}, {2047, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combined);
        // The suffix " (401)" is 6 characters long, so the smallest case, 6, is an empty text and
        // the subtraction cannot wrap below zero.
        const std::string text = patterned(c.combined - 6);
        std::vector<SeenBox> boxes;
        {
            // The watcher has to exist before the call, because a message box holds its caller
            // until it is closed. It is given the same caption as the boxes.
            BoxWatcher watcher("Import DBASE");
            import::showErrorBox(windowsHost(), 401, text.c_str(), "Import DBASE");
            boxes = watcher.boxes();
        }
        EXPECT_EQ(boxes.size(), c.boxes);
        EXPECT_EQ(textsOf(boxes), piecesOf(text + " (401)"));
        for (const SeenBox& b : boxes) EXPECT_EQ(b.caption, "Import DBASE");
    }
}

// The suffix keeps its leading space even behind an empty text, and zero and negative codes are
// printed like any other.
TEST(ErrorBoxes, SuffixCarriesTheSignedCode) {
    struct {
        std::int32_t code;
        const char* text;
        const char* shown;
    } const cases[] = {
        {401, "", " (401)"},
        {-5, "Fehler beim Disconnect", "Fehler beim Disconnect (-5)"},
        {-32768, "Fehler beim Connect!", "Fehler beim Connect! (-32768)"},
        {0, "Sch\xF6n", "Sch\xF6n (0)"},
    };
    for (const auto& c : cases) {
        std::vector<SeenBox> boxes;
        {
            BoxWatcher watcher("CSV-Import");
            import::showErrorBox(windowsHost(), c.code, c.text, "CSV-Import");
            boxes = watcher.boxes();
        }
        ASSERT_EQ(boxes.size(), 1u) << c.shown;
        EXPECT_EQ(boxes[0].text, c.shown);
    }
}

TEST(ErrorBoxes, TextBeyondTheRoomIsCutAndTheSuffixKept) {
    const std::string text = patterned(3000);
    std::vector<SeenBox> boxes;
    {
        BoxWatcher watcher("Import DBASE");
        import::showErrorBox(windowsHost(), 401, text.c_str(), "Import DBASE");
        boxes = watcher.boxes();
    }
    // The combined text ends at 2047 characters: 2041 of the text and the 6 of the suffix. That
    // makes 21 boxes, the last with 41 characters of text followed by the suffix.
    const std::string combined = text.substr(0, 2047 - 6) + " (401)";
    EXPECT_EQ(textsOf(boxes), piecesOf(combined));
}

// A top-level window that is made the active window of this thread.
class ActiveWindow {
public:
    // The results of both activation calls are ignored, so a test has to check GetActiveWindow
    // itself. The active window is kept per thread, so the object must be made on the thread that
    // then shows the boxes.
    ActiveWindow() : window_(HostWindow::Kind::TopLevel) {
        ::SetForegroundWindow(window_.handle());
        ::SetActiveWindow(window_.handle());
    }
    HWND handle() const { return window_.handle(); }

private:
    HostWindow window_;  // the window
};

// 150 characters and the suffix make 156, hence two boxes, and the owner is checked for both.
TEST(ErrorBoxes, EachBoxIsOwnedByTheWindowActiveWhenItOpens) {
    ActiveWindow active;
    ASSERT_EQ(::GetActiveWindow(), active.handle()) << "the test window could not be activated";
    std::vector<SeenBox> boxes;
    {
        BoxWatcher watcher("Import DBASE");
        import::showErrorBox(windowsHost(), 401, patterned(150).c_str(), "Import DBASE");
        boxes = watcher.boxes();
    }
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, active.handle());
    EXPECT_EQ(boxes[1].owner, active.handle());
}

TEST(ErrorBoxes, ActiveWindowIsAskedAnewForEachBox) {
    // The first box's owner goes away while it is open (closing the owner closes the box);
    // the second box must still appear, with whatever window is active then.
    ActiveWindow owner;  // destroyed by the WM_CLOSE below; its own destruction then does nothing
    // The handle is kept as a plain value because it is still compared after the window is gone.
    const HWND first = owner.handle();
    ASSERT_EQ(::GetActiveWindow(), first);
    std::vector<SeenBox> boxes;
    {
        BoxWatcher watcher("Import DBASE", [first](HWND box, std::size_t index) {
            // Only the first box loses its owner; the second is left to the watcher.
            if (index != 0) return;
            ::PostMessageA(first, WM_CLOSE, 0, 0);
            // The close is only posted, so this waits until the box has really gone, for at most
            // 5000 sleeps of 1 ms, before the watcher goes on.
            for (int i = 0; i < 5000 && ::IsWindow(box); ++i) ::Sleep(1);
        });
        import::showErrorBox(windowsHost(), 401, patterned(150).c_str(), "Import DBASE");
        boxes = watcher.boxes();
    }
    EXPECT_FALSE(::IsWindow(first));
    ASSERT_EQ(boxes.size(), 2u) << "the second box did not open";
    EXPECT_EQ(boxes[0].owner, first);
    EXPECT_NE(boxes[1].owner, first);
    // The second piece is the remaining 50 characters and the suffix, so losing the first box
    // skips and repeats no text.
    EXPECT_EQ(boxes[1].text, patterned(150).substr(100) + " (401)");
}

}  // namespace
}  // namespace tabload::wine
