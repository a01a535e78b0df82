// Helpers for the Wine tests: TABLOAD.dll and its exports, a real host window that
// records what the library sends it, a watcher that reads and closes message boxes,
// calls that check what a stdcall function removes from the stack, and temporary folders.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "standin_control.hpp"

namespace tabload::wine {

// TABLOAD.dll, loaded once for the whole test program (next to the test program).
HMODULE tabloadModule();

// The export `name` of TABLOAD.dll as a function pointer of type Fn (null when missing).
// Example: auto count = tabloadExport<std::int32_t(__stdcall*)(const char*)>("countRecsASCII");
template <class Fn>
Fn tabloadExport(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(tabloadModule(), name)));
}

// Calls `function` with `count` 32-bit arguments (args[0] is the first, pushed last) and
// stores in *removed how many bytes of arguments the function took off the stack
// (4 * count for a correct stdcall function, 0 for cdecl). Returns its EAX.
extern "C" std::int32_t stackCheckedCall(const void* function, std::int32_t count, const std::uint32_t* args,
                                         std::int32_t* removed);

// Resets both stand-ins.
void resetStandIns();

// One call to the SQL client, with the text copied.
struct SqlCall {
    int op = 0;                // TLS_... ordinal
    bool hasText = false;      // a text was passed (or written, for 26)
    std::string text;          // that text
    std::int32_t value = 0;    // see TlsCall
    std::uint32_t cursor = 0;  // see TlsCall
    std::int32_t result = 0;   // what the call returned
};
// The stand-in SQL client's journal since its reset.
std::vector<SqlCall> sqlJournal();
// Only the operation codes of the journal, in order.
std::vector<int> sqlOps();

// One message received by a HostWindow.
struct HostMessage {
    UINT message = 0;      // message number
    WPARAM wParam = 0;     // as received
    LPARAM lParam = 0;     // as received
    bool decoded = false;  // lParam named a host string of the stand-in runtime
    std::string text;      // that string's text at the moment the message arrived
};

// A real window with a real window procedure, owned by the thread that creates it. It
// records every message from WM_USER up, in order; the lParam of each is turned back into
// text through the stand-in host runtime. Message-only (HWND_MESSAGE) or top-level.
class HostWindow {
public:
    enum class Kind { MessageOnly, TopLevel };
    explicit HostWindow(Kind kind = Kind::MessageOnly);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND handle() const { return hwnd_; }
    // The window handle as the exports take it (a 32-bit argument).
    std::uint32_t arg() const { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd_)); }
    const std::vector<HostMessage>& messages() const { return messages_; }
    // Only the messages with this number.
    std::vector<HostMessage> messages(UINT message) const;
    // The texts of the MSG_IMPORT_NOTICE messages, in order.
    std::vector<std::string> notices() const;
    // The lParams of the MSG_IMPORT_PROGRESS messages, in order.
    std::vector<std::int32_t> progress() const;
    void clear() { messages_.clear(); }

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND hwnd_ = nullptr;                // the window
    std::vector<HostMessage> messages_;  // received from WM_USER up, in order
};

inline constexpr UINT MSG_IMPORT_PROGRESS = 19386;  // wParam 0, lParam records so far
inline constexpr UINT MSG_IMPORT_NOTICE = 19388;    // wParam 0, lParam number of a host string

// One message box as the watcher found it.
struct SeenBox {
    std::string text;      // the box's text (GetDlgItemTextA(box, 0xFFFF))
    std::string caption;   // its caption
    HWND owner = nullptr;  // its owner window
};

// A thread that finds message boxes (#32770 dialogs; of one caption, or of any caption
// when constructed with none), records them and closes each with OK. Needs a display:
// the test program runs under xvfb-run.
class BoxWatcher {
public:
    // Runs on the watching thread for each box found, after it was recorded and before it
    // is closed: the box and its index (from 0).
    using BeforeClose = std::function<void(HWND box, std::size_t index)>;
    explicit BoxWatcher(const char* caption = nullptr, BeforeClose beforeClose = nullptr);
    ~BoxWatcher();  // stops the thread
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    // The boxes closed so far, in order.
    std::vector<SeenBox> boxes() const;

private:
    static DWORD WINAPI run(void* self);
    std::string caption_;            // caption looked for
    BeforeClose beforeClose_;        // called before each box is closed
    bool anyCaption_ = false;        // look for every caption
    HANDLE thread_ = nullptr;        // the watching thread
    volatile LONG stop_ = 0;         // set to end the thread
    mutable CRITICAL_SECTION lock_;  // guards boxes_
    std::vector<SeenBox> boxes_;     // found and closed, in order
};

// A folder of its own under the temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // The full path of `name` inside the folder.
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;  // with backslashes, no trailing one
};

// Writes the bytes to the file (created or replaced), exactly as given.
void writeFileBytes(const std::string& path, const std::string& bytes);
// The file's bytes; "" for a file that cannot be read.
std::string readFileBytes(const std::string& path);

// Makes `folder` the current folder for the lifetime of this object.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::string previous_;  // current folder before
};

// The lines of the export table in win32/exports/tabload.def.
struct DefExport {
    std::string name;       // exported name
    std::string internal;   // decorated symbol, "name@BYTES"
    int argumentBytes = 0;  // BYTES
    int ordinal = 0;        // its ordinal
};
std::vector<DefExport> definedExports();

}  // namespace tabload::wine
