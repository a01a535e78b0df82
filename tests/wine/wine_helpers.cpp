/*
 * Gives the Wine tests what they need around TABLOAD.dll: the loaded module, windows and files to
 * work on, and records of what happened. HostWindow stores the messages that reach its window
 * procedure, and its query methods filter that list in order of arrival. BoxWatcher runs on its
 * own thread, because a modal box blocks the thread that opened it, and shares its list under a
 * lock. The folder classes undo their work in their destructors, so the order in which a test
 * declares them matters. The assembly routine restores ESP from a saved copy, so a callee that
 * removes the wrong number of bytes is measured without upsetting its caller.
 */
#include "wine_helpers.hpp"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace tabload::wine {

// Pushes the arguments from the last to the first, calls, and measures ESP around the call.
asm(R"(
    .text
    .globl _stackCheckedCall
_stackCheckedCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %ecx
    movl 16(%ebp), %esi
    movl %esp, %edi
    testl %ecx, %ecx
    jz 2f
1:  movl -4(%esi,%ecx,4), %edx
    pushl %edx
    decl %ecx
    jnz 1b
2:  movl %esp, %ebx
    call *8(%ebp)
    movl %esp, %ecx
    subl %ebx, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    movl %edi, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

HMODULE tabloadModule() {
    // Loaded on the first call and kept for the rest of the process. A failed load is kept too:
    // later calls return the same null without another try.
    static HMODULE module = ::LoadLibraryA("TABLOAD.dll");
    return module;
}

void resetStandIns() {
    hrtReset();
    tlsReset();
}

// Copies the journal into strings of its own, so the result stays as it was at the time of the
// call. It ends early if an entry cannot be fetched.
std::vector<SqlCall> sqlJournal() {
    std::vector<SqlCall> out;
    const std::int32_t n = tlsJournalSize();
    for (std::int32_t i = 0; i < n; ++i) {
        TlsCall c{};
        if (!tlsJournalEntry(i, &c)) break;
        SqlCall s;
        s.op = c.op;
        // Keeps a null text apart from an empty one, since both leave s.text empty.
        s.hasText = c.text != nullptr;
        if (c.text != nullptr) s.text = c.text;
        s.value = c.value;
        s.cursor = c.cursor;
        s.result = c.result;
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<int> sqlOps() {
    std::vector<int> ops;
    for (const SqlCall& c : sqlJournal()) ops.push_back(c.op);
    return ops;
}

namespace {

// Until HostWindow takes the window over: keeps the HostWindow that creates it.
LRESULT CALLBACK classProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // lpCreateParams is the HostWindow pointer given to CreateWindowExA. It is stored while the
    // window is still being created, so it is in place before the constructor switches to
    // HostWindow::procedure, which reads it back.
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* hostWindowClass() {
    // The static initializer registers the class once per process; a second registration under the
    // same name would fail.
    static const char* name = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &classProcedure;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = "TabloadTestHostWindow";
        ::RegisterClassA(&wc);
        return "TabloadTestHostWindow";
    }();
    return name;
}

}  // namespace

// The window keeps the address of this object, so the object must stay where it is while the
// window lives. If creation fails, hwnd_ is null and the destructor does nothing.
HostWindow::HostWindow(Kind kind) {
    hwnd_ = ::CreateWindowExA(
        0, hostWindowClass(), "tabload test host", kind == Kind::TopLevel ? WS_OVERLAPPEDWINDOW : 0, 0, 0, 200, 100,
        kind == Kind::MessageOnly ? HWND_MESSAGE : nullptr, nullptr, ::GetModuleHandleA(nullptr), this);
    if (hwnd_ != nullptr) {
        ::SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindow::procedure));
        if (kind == Kind::TopLevel) ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    }
}

HostWindow::~HostWindow() {
    // Windows lets only the creating thread destroy a window, so the object must end on the thread
    // that built it.
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
}

LRESULT CALLBACK HostWindow::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<HostWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Takes WM_USER (0x0400) to 0xBFFF, the private ranges. Messages registered by name start at
    // 0xC000 and go to the default procedure with the system's own.
    if (self != nullptr && message >= WM_USER && message < 0xC000) {
        HostMessage m;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        // The lookup is tried for each recorded message, and the text is copied on arrival, so
        // reading it later does not depend on the host string still existing.
        const char* text = hrtTextOfNumber(static_cast<std::int32_t>(lParam));
        if (text != nullptr) {
            m.decoded = true;
            m.text = text;
        }
        self->messages_.push_back(std::move(m));
        return 0;
    }
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

std::vector<HostMessage> HostWindow::messages(UINT message) const {
    std::vector<HostMessage> out;
    for (const HostMessage& m : messages_) {
        if (m.message == message) out.push_back(m);
    }
    return out;
}

// A notice that could not be decoded still gets an entry, so count and order match the messages
// received.
std::vector<std::string> HostWindow::notices() const {
    std::vector<std::string> out;
    for (const HostMessage& m : messages_) {
        if (m.message == MSG_IMPORT_NOTICE) out.push_back(m.decoded ? m.text : "<lParam names no host string>");
    }
    return out;
}

std::vector<std::int32_t> HostWindow::progress() const {
    std::vector<std::int32_t> out;
    for (const HostMessage& m : messages_) {
        if (m.message == MSG_IMPORT_PROGRESS) out.push_back(static_cast<std::int32_t>(m.lParam));
    }
    return out;
}

// A null caption means any box. It needs its own flag because caption_ is then empty, the same as
// for a caller who passes "". The thread starts last, when the lock and the members it uses are
// ready.
BoxWatcher::BoxWatcher(const char* caption, BeforeClose beforeClose)
    : caption_(caption != nullptr ? caption : ""),
      beforeClose_(std::move(beforeClose)),
      anyCaption_(caption == nullptr) {
    ::InitializeCriticalSection(&lock_);
    thread_ = ::CreateThread(nullptr, 0, &BoxWatcher::run, this, 0, nullptr);
}

// The order matters: the thread must have ended before the lock it uses is deleted. It looks at
// stop_ only between boxes, so the wait can include finishing the current one.
BoxWatcher::~BoxWatcher() {
    ::InterlockedExchange(&stop_, 1);
    if (thread_ != nullptr) {
        ::WaitForSingleObject(thread_, INFINITE);
        ::CloseHandle(thread_);
    }
    ::DeleteCriticalSection(&lock_);
}

std::vector<SeenBox> BoxWatcher::boxes() const {
    ::EnterCriticalSection(&lock_);
    // Copied under the lock because the watcher thread may be appending at the same moment.
    std::vector<SeenBox> copy = boxes_;
    ::LeaveCriticalSection(&lock_);
    return copy;
}

DWORD WINAPI BoxWatcher::run(void* param) {
    auto* self = static_cast<BoxWatcher*>(param);
    // Exchanging 0 for 0 changes nothing and serves as an atomic read of stop_.
    while (::InterlockedCompareExchange(&self->stop_, 0, 0) == 0) {
        // "#32770" is the window class of system dialogs, message boxes included. A null title
        // matches any caption.
        HWND box = ::FindWindowA("#32770", self->anyCaption_ ? nullptr : self->caption_.c_str());
        if (box == nullptr || !::IsWindowVisible(box)) {
            ::Sleep(2);
            continue;
        }
        SeenBox seen;
        char buffer[4096];
        // Emptied before each read, so that a failed call gives an empty text instead of leftover
        // bytes.
        buffer[0] = '\0';
        ::GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
        seen.text = buffer;
        buffer[0] = '\0';
        ::GetWindowTextA(box, buffer, sizeof buffer);
        seen.caption = buffer;
        seen.owner = ::GetWindow(box, GW_OWNER);
        ::EnterCriticalSection(&self->lock_);
        self->boxes_.push_back(std::move(seen));
        const std::size_t index = self->boxes_.size() - 1;
        ::LeaveCriticalSection(&self->lock_);
        // Runs on the watcher thread with the lock released, so other threads can call boxes()
        // meanwhile. The box is still open and already recorded at index; it is told to close only
        // after the callback returns.
        if (self->beforeClose_) self->beforeClose_(box, index);
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
        // Wait until this box is gone, so that it is not recorded twice.
        for (int i = 0; i < 5000 && ::IsWindow(box) && ::IsWindowVisible(box); ++i) ::Sleep(1);
    }
    return 0;
}

TempFolder::TempFolder() {
    char base[MAX_PATH];
    ::GetTempPathA(sizeof base, base);
    static LONG counter = 0;
    // A name left over from an earlier process with the same id only moves the counter on. Any
    // other error is reported and ends the loop, with the system's temporary folder as path_.
    for (;;) {
        // The part after base needs at most 13 + 10 + 1 + 11 = 35 characters, so 64 are enough.
        char name[MAX_PATH + 64];
        std::snprintf(name, sizeof name, "%stabload-wine-%lu-%ld", base, ::GetCurrentProcessId(),
                      ::InterlockedIncrement(&counter));
        if (::CreateDirectoryA(name, nullptr)) {
            path_ = name;
            break;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create a temporary folder " << name;
            path_ = base;
            break;
        }
    }
    while (!path_.empty() && (path_.back() == '\\' || path_.back() == '/')) path_.pop_back();
}

namespace {

// Works from the inside out, because RemoveDirectoryA takes only empty folders. Attributes are
// reset first, since a read-only file cannot be deleted.
void removeTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            // Following these two entries would lead back into this folder or up to its parent. In
            // a do-while loop, continue still evaluates the condition, so the search moves on.
            if (name == "." || name == "..") continue;
            std::string full = folder + "\\" + name;
            ::SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(full);
            } else {
                ::DeleteFileA(full.c_str());
            }
        } while (::FindNextFileA(h, &found));
        ::FindClose(h);
    }
    ::RemoveDirectoryA(folder.c_str());
}

}  // namespace

TempFolder::~TempFolder() {
    // The marker comes from the name built in the constructor. It keeps the fallback path, the
    // shared temporary folder, from being emptied.
    if (path_.find("tabload-wine-") != std::string::npos) removeTree(path_);
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    // Binary mode keeps CR, LF and Ctrl-Z exactly as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened gives an empty string without a test failure, the same as an empty
// file.
std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The current folder belongs to the whole process. Declare this object after the TempFolder it
// enters, so that it is destroyed first: Windows does not remove a folder that is a process's
// current one.
CurrentFolder::CurrentFolder(const std::string& folder) {
    char current[MAX_PATH];
    ::GetCurrentDirectoryA(sizeof current, current);
    previous_ = current;
    if (!::SetCurrentDirectoryA(folder.c_str())) ADD_FAILURE() << "cannot change to " << folder;
}

CurrentFolder::~CurrentFolder() { ::SetCurrentDirectoryA(previous_.c_str()); }

std::vector<DefExport> definedExports() {
    std::vector<DefExport> out;
    std::ifstream in(TABLOAD_DEF_FILE);
    if (!in) {
        ADD_FAILURE() << "cannot read " << TABLOAD_DEF_FILE;
        return out;
    }
    // For "readTrend = readTrend@60 @7", group 1 is the exported name, 2 is "readTrend@60", 3 the
    // name without the byte count, 4 the argument bytes (60) and 5 the ordinal (7).
    const std::regex line(R"(^\s*(\w+)\s*=\s*((\w+)@(\d+))\s+@(\d+)\s*(;.*)?$)");
    std::string text;
    bool inExports = false;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // The comment is cut off only for the two checks below, so the word EXPORTS inside a
        // comment does not open the section. The pattern gets the full line and allows a comment
        // itself.
        std::string trimmed = text.substr(0, text.find(';'));
        if (trimmed.find_first_not_of(" \t") == std::string::npos) continue;
        if (trimmed.find("EXPORTS") != std::string::npos) {
            inExports = true;
            continue;
        }
        if (!inExports) continue;
        std::smatch m;
        if (!std::regex_match(text, m, line)) {
            // Reading goes on after a bad line, so one run reports all of them.
            ADD_FAILURE() << "export line not understood: " << text;
            continue;
        }
        DefExport e;
        e.name = m[1];
        e.internal = m[2];
        e.argumentBytes = std::stoi(m[4]);
        e.ordinal = std::stoi(m[5]);
        // Reports the mismatch but still adds the entry to the result.
        if (m[3] != m[1]) ADD_FAILURE() << "export " << e.name << " names another function: " << text;
        out.push_back(e);
    }
    return out;
}

}  // namespace tabload::wine
