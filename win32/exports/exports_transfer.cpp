// The transfer exports, and the FTP login of the Windows face: the environment variables
// TABLOAD_FTP_USER and TABLOAD_FTP_PASSWORD, else the keys user and password of section
// [ftp] in TABLOAD.ini beside the library itself.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "register/bsc_transfer.hpp"
#include "register/ftp_transfer.hpp"
#include "register/transfer_settings.hpp"

#include "win32/exports/guard.hpp"
#include "win32/host/windows_host.hpp"

using tabload::win32::exports::guarded;
using tabload::win32::host::windowsHost;

extern "C" std::int32_t __stdcall ftpADS(std::int32_t download, std::int32_t afterDownload, const char* remoteDirectory,
                                         const char* transferFile, const char* hostAddress, const char* ftpProgram,
                                         const char* ftpOptions);

namespace {

// Room of one login value; a longer one could not fit the login line anyway.
constexpr DWORD SETTING_ROOM = tabload::TRANSFER_TEXT_ROOM;

// One login value as read from a source.
struct Setting {
    char text[SETTING_ROOM] = {};  // the value, NUL-terminated
    bool present = false;          // the source sets it
    bool tooLong = false;          // the source sets it, longer than the room
    // The value for pickFtpSettings: null when the source does not set it.
    const char* value() const { return present ? text : nullptr; }
};

// A variable of the process environment; an empty value counts as set.
Setting fromEnvironment(const char* name) {
    Setting setting;
    ::SetLastError(ERROR_SUCCESS);
    DWORD length = ::GetEnvironmentVariableA(name, setting.text, SETTING_ROOM);
    if (length == 0) {
        setting.present = ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        setting.text[0] = '\0';
    } else {
        setting.present = true;
        setting.tooLong = length >= SETTING_ROOM;
    }
    return setting;
}

// The full name of TABLOAD.ini in the folder of this library; false when it cannot be found.
bool settingsFilePath(char (&path)[MAX_PATH]) {
    HMODULE self = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCSTR>(&ftpADS), &self)) {
        return false;
    }
    DWORD length = ::GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    char* slash = std::strrchr(path, '\\');
    char* start = slash != nullptr ? slash + 1 : path;
    static const char NAME[] = "TABLOAD.ini";
    if (static_cast<std::size_t>(start - path) + sizeof NAME > MAX_PATH) return false;
    std::memcpy(start, NAME, sizeof NAME);
    return true;
}

// A key of section [ftp] in the settings file; a missing file or key is not set.
Setting fromSettingsFile(const char* path, const char* key) {
    // A value of its own that no text file holds tells a missing key from an empty one.
    static const char MISSING[] = "\x01";
    Setting setting;
    if (path == nullptr) return setting;
    DWORD length = ::GetPrivateProfileStringA("ftp", key, MISSING, setting.text, SETTING_ROOM, path);
    if (std::strcmp(setting.text, MISSING) == 0) {
        setting.text[0] = '\0';
        return setting;
    }
    setting.present = true;
    setting.tooLong = length >= SETTING_ROOM - 1;
    return setting;
}

}  // namespace

extern "C" {

std::int32_t __stdcall ftpADS(std::int32_t download, std::int32_t afterDownload, const char* remoteDirectory,
                              const char* transferFile, const char* hostAddress, const char* ftpProgram,
                              const char* ftpOptions) {
    return guarded(0, [&] {
        char path[MAX_PATH];
        const char* settingsFile = settingsFilePath(path) ? path : nullptr;
        Setting environmentUser = fromEnvironment(tabload::FTP_USER_VARIABLE);
        Setting environmentPassword = fromEnvironment(tabload::FTP_PASSWORD_VARIABLE);
        Setting fileUser = fromSettingsFile(settingsFile, "user");
        Setting filePassword = fromSettingsFile(settingsFile, "password");
        // A value cut short would log in with the wrong text: refuse before anything happens.
        const Setting& user = environmentUser.present ? environmentUser : fileUser;
        const Setting& password = environmentPassword.present ? environmentPassword : filePassword;
        if (user.tooLong || password.tooLong) return 0;
        tabload::FtpSettings settings = tabload::pickFtpSettings(environmentUser.value(), environmentPassword.value(),
                                                                 fileUser.value(), filePassword.value());
        return tabload::ftpADS(windowsHost(), settings, download, afterDownload, remoteDirectory, transferFile,
                               hostAddress, ftpProgram, ftpOptions);
    });
}

std::int32_t __stdcall bscADS(std::int32_t fromRegister, std::int32_t registerNumber, std::int32_t reserved,
                              char* scriptHeader, const char* dataFile, const char* selectorFile,
                              const char* driverProgram) {
    return guarded(0, [&] {
        return tabload::bscADS(windowsHost(), fromRegister, registerNumber, reserved, scriptHeader, dataFile,
                               selectorFile, driverProgram);
    });
}

}  // extern "C"
