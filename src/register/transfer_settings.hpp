// The FTP login of the library: the account name and the password that enter the first
// line of every FTP script. They are settings that each face reads (the environment, and
// on Windows also a settings file beside the library); none of them is built in except the
// default account name.
#pragma once

namespace tabload {

// Account name used when no setting names one.
inline constexpr const char* DEFAULT_FTP_USER = "talvek";

// Environment variables that hold the login; they win over a settings file.
inline constexpr const char* FTP_USER_VARIABLE = "TABLOAD_FTP_USER";
inline constexpr const char* FTP_PASSWORD_VARIABLE = "TABLOAD_FTP_PASSWORD";

struct FtpSettings {
    const char* ftpUser = DEFAULT_FTP_USER;  // account name, never null
    const char* ftpPassword = nullptr;       // password; null when none is configured (an empty text is a password)
};

// Picks each login value from the first source that has it (a null pointer: the source
// does not set it): the environment, then the settings file. The account name falls back
// to DEFAULT_FTP_USER; the password stays null when neither source sets it.
FtpSettings pickFtpSettings(const char* environmentUser, const char* environmentPassword, const char* fileUser,
                            const char* filePassword);

}  // namespace tabload
