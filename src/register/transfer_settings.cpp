/*
 * Picks the account name and the password independently, so each may come from a different source;
 * an empty text counts as set, and the pointers are passed on uncopied.
 */
#include "register/transfer_settings.hpp"

namespace tabload {

FtpSettings pickFtpSettings(const char* environmentUser, const char* environmentPassword, const char* fileUser,
                            const char* filePassword) {
    FtpSettings settings;
    if (environmentUser != nullptr) {
        settings.ftpUser = environmentUser;
    } else if (fileUser != nullptr) {
        settings.ftpUser = fileUser;
    }
    settings.ftpPassword = environmentPassword != nullptr ? environmentPassword : filePassword;
    return settings;
}

}  // namespace tabload
