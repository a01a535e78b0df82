// The fixed-width import exports.
#include <cstdint>

#include "fixedwidth/fixed_import.hpp"

#include "win32/exports/guard.hpp"
#include "win32/host/windows_host.hpp"

using tabload::HostHandle;
using tabload::HostWindow;
using tabload::win32::exports::guarded;
using tabload::win32::host::windowsHost;

extern "C" {

// Both exports hand a fixed-width import to the core, with windowsHost() added as the first
// argument. The table names and the field starts, lengths and formats arrive as host handles, not
// as C pointers, and are passed on without being read here. The core's result goes back to the
// caller, or 0 when something was thrown.
std::int32_t __stdcall importFIXEDTable2(HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                                         HostHandle tableNames, const char* fileName, HostHandle fieldStarts,
                                         HostHandle fieldLengths, HostHandle fieldFormats, std::int32_t fieldCount,
                                         std::int32_t keyPosition, std::int32_t keyLength, const char* keyText,
                                         std::int32_t firstTypeFieldCount, std::int32_t commitInterval) {
    return guarded(0, [&] {
        // Argument order needs care: the three field handles share one type, as do the
        // neighbouring integers, so two swapped arguments would still compile.
        return tabload::fixedwidth::importFIXEDTable2(
            windowsHost(), hostWindow, firstValue, connectString, tableNames, fileName, fieldStarts, fieldLengths,
            fieldFormats, fieldCount, keyPosition, keyLength, keyText, firstTypeFieldCount, commitInterval);
    });
}

// The same parameters without the final commitInterval: 13 arguments, so 52 bytes of stack instead
// of 56. It calls its own core function rather than importFIXEDTable2, so a change to one export
// does not reach the other.
std::int32_t __stdcall importFIXEDTable(HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                                        HostHandle tableNames, const char* fileName, HostHandle fieldStarts,
                                        HostHandle fieldLengths, HostHandle fieldFormats, std::int32_t fieldCount,
                                        std::int32_t keyPosition, std::int32_t keyLength, const char* keyText,
                                        std::int32_t firstTypeFieldCount) {
    return guarded(0, [&] {
        return tabload::fixedwidth::importFIXEDTable(windowsHost(), hostWindow, firstValue, connectString, tableNames,
                                                     fileName, fieldStarts, fieldLengths, fieldFormats, fieldCount,
                                                     keyPosition, keyLength, keyText, firstTypeFieldCount);
    });
}

}  // extern "C"
