// The delimited import exports.
#include <cstdint>

#include "delimited/csv_import.hpp"

#include "win32/exports/guard.hpp"
#include "win32/host/windows_host.hpp"

using tabload::HostHandle;
using tabload::HostWindow;
using tabload::win32::exports::guarded;
using tabload::win32::host::windowsHost;

extern "C" {

// Both exports hand a delimited import to the core, putting windowsHost() in front of the caller's
// own arguments. That object gives the core its access to the host runtime, the SQL client and the
// window messages. Handles and text pointers go through unchecked, and anything thrown on the way
// becomes the result 0.
std::int32_t __stdcall importCSVTableDelim(HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                                           const char* tableName, const char* fileName, HostHandle columnFormats,
                                           std::int32_t lastFormatIndex, const char* delimiter,
                                           std::int32_t commitInterval) {
    return guarded(0, [&] {
        // windowsHost() is called inside the guarded body, so its first-use construction is
        // covered by the guard too.
        return tabload::delimited::importCSVTableDelim(windowsHost(), hostWindow, firstValue, connectString, tableName,
                                                       fileName, columnFormats, lastFormatIndex, delimiter,
                                                       commitInterval);
    });
}

// Takes neither delimiter nor commitInterval, so the core function of this name has to settle
// both; its seven arguments make 28 bytes of stack against 36.
std::int32_t __stdcall importCSVTable(HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                                      const char* tableName, const char* fileName, HostHandle columnFormats,
                                      std::int32_t lastFormatIndex) {
    return guarded(0, [&] {
        return tabload::delimited::importCSVTable(windowsHost(), hostWindow, firstValue, connectString, tableName,
                                                  fileName, columnFormats, lastFormatIndex);
    });
}

}  // extern "C"
