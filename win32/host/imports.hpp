// The operations of the host runtime (cdlli15.dll) and of the SQL client (SQLWNTM.dll),
// imported by number through import libraries made from .def files.
#pragma once

#include <cstdint>

extern "C" {
// Declares the foreign functions that the classes in windows_host.cpp forward to. They sit in the
// global namespace under the same names as those classes' methods, so the callers write a leading
// ::, without which a method would call itself. Handles and cursors travel as plain 32-bit values.
__declspec(dllimport) std::int32_t __stdcall hostStringInit(std::uint32_t* handle, std::int32_t size);
__declspec(dllimport) char* __stdcall hostStringLock(std::uint32_t handle, std::int32_t* length);
__declspec(dllimport) std::int32_t __stdcall hostStringToNumber(std::uint32_t handle);
// The two array readers are cdecl, unlike their neighbours: the caller removes the 12 argument
// bytes, and declaring them stdcall would unbalance the stack.
__declspec(dllimport) std::int32_t
    __cdecl hostArrayGetString(std::uint32_t array, std::uint32_t* element, std::int32_t index);
__declspec(dllimport) std::int32_t __cdecl hostArrayGetNumber(std::uint32_t array, void* number, std::int32_t index);
__declspec(dllimport) std::int32_t __stdcall hostNumberToInt(void* number, std::int32_t* value);

// Writes a 16-bit cursor, while the later calls take it widened to 32 bits.
__declspec(dllimport) std::int32_t
    __stdcall dbConnect(std::uint16_t* cursor, const char* connectString, std::int32_t zero);
__declspec(dllimport) std::int32_t __stdcall dbExecute(std::uint32_t cursor, const char* statement, std::int32_t zero);
__declspec(dllimport) std::int32_t __stdcall dbGetErrorCode(std::uint32_t cursor, std::int32_t* code);
__declspec(dllimport) std::int32_t __stdcall dbGetErrorText(std::int32_t code, char* buffer);
__declspec(dllimport) std::int32_t __stdcall dbDisconnect(std::uint32_t cursor);
__declspec(dllimport) std::int32_t __stdcall dbSetMode(std::uint32_t cursor, std::int32_t mode);
__declspec(dllimport) std::int32_t __stdcall dbSetParameter(std::uint32_t cursor, std::int32_t value);
__declspec(dllimport) std::int32_t __stdcall dbComplete(std::uint32_t cursor);
}
