#include "win32/host/windows_host.hpp"

#include <windows.h>

#include <cstdlib>

#include "win32/host/imports.hpp"

namespace tabload::win32::host {

namespace {

// The host runtime: cdlli15.dll, each operation reached by its number.
class WindowsRuntime final : public HostRuntime {
public:
    std::int32_t hostStringInit(HostHandle* handle, std::int32_t size) override {
        return ::hostStringInit(handle, size);
    }
    char* hostStringLock(HostHandle handle, std::int32_t* length) override { return ::hostStringLock(handle, length); }
    std::int32_t hostStringToNumber(HostHandle handle) override { return ::hostStringToNumber(handle); }
    std::int32_t hostArrayGetString(HostHandle array, HostHandle* element, std::int32_t index) override {
        return ::hostArrayGetString(array, element, index);
    }
    std::int32_t hostArrayGetNumber(HostHandle array, HostNumber* number, std::int32_t index) override {
        return ::hostArrayGetNumber(array, number, index);
    }
    std::int32_t hostNumberToInt(HostNumber* number, std::int32_t* value) override {
        return ::hostNumberToInt(number, value);
    }
};

// The SQL client: SQLWNTM.dll, each operation reached by its number.
class WindowsSqlClient final : public SqlClient {
public:
    std::int32_t dbConnect(std::uint16_t* cursor, const char* connectString, std::int32_t zero) override {
        return ::dbConnect(cursor, connectString, zero);
    }
    std::int32_t dbExecute(std::uint32_t cursor, const char* statement, std::int32_t zero) override {
        return ::dbExecute(cursor, statement, zero);
    }
    std::int32_t dbGetErrorCode(std::uint32_t cursor, std::int32_t* code) override {
        return ::dbGetErrorCode(cursor, code);
    }
    std::int32_t dbGetErrorText(std::int32_t code, char* buffer) override { return ::dbGetErrorText(code, buffer); }
    std::int32_t dbDisconnect(std::uint32_t cursor) override { return ::dbDisconnect(cursor); }
    std::int32_t dbSetMode(std::uint32_t cursor, std::int32_t mode) override { return ::dbSetMode(cursor, mode); }
    std::int32_t dbSetParameter(std::uint32_t cursor, std::int32_t value) override {
        return ::dbSetParameter(cursor, value);
    }
    std::int32_t dbComplete(std::uint32_t cursor) override { return ::dbComplete(cursor); }
};

// The host window and the message boxes: the Windows API.
class WindowsUi final : public HostUi {
public:
    // SendMessageA: the window procedure has handled the message when it returns.
    void sendMessage(HostWindow window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) override {
        ::SendMessageA(reinterpret_cast<HWND>(window), message, wParam, static_cast<LPARAM>(lParam));
    }
    // A modal box owned by the window that is active at this moment, asked anew each time.
    void messageBox(const char* text, const char* caption) override {
        ::MessageBoxA(::GetActiveWindow(), text, caption, MB_OK);
    }
};

// Starting a program: WinExec, which returns once the program has started.
class WindowsStarter final : public ProgramStarter {
public:
    std::uint32_t startProgram(const char* commandLine, std::int32_t showMode) override {
        return ::WinExec(commandLine, static_cast<UINT>(showMode));
    }
};

// The command interpreter of the C runtime's system, and the platform's code page functions.
class WindowsSystem final : public SystemServices {
public:
    std::int32_t runCommand(const char* commandLine) override { return std::system(commandLine); }
    std::int32_t ansiToOem(const char* source, char* destination) override { return ::CharToOemA(source, destination); }
    std::int32_t oemToAnsi(const char* source, char* destination) override { return ::OemToCharA(source, destination); }
};

}  // namespace

const Host& windowsHost() {
    static WindowsRuntime runtime;
    static WindowsSqlClient sql;
    static WindowsUi ui;
    static WindowsStarter starter;
    static WindowsSystem system;
    static const Host host{&runtime, &sql, &ui, &starter, &system};
    return host;
}

}  // namespace tabload::win32::host
