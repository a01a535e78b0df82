// File steps shared by the two transfer scripts.
#pragma once

#include "register/transfer_outcome.hpp"
#include "text/text_file.hpp"

namespace tabload {

// Formats into a transfer room; false when the result would not fit its 511 characters.
bool formatTransferText(char (&room)[TRANSFER_TEXT_ROOM], const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The working script "ads.tmp" in the current directory, in text mode, owner-only where
// the platform has such rights (an FTP script holds the password).
class TransferScript {
public:
    // Creates or empties the script; false when it cannot be created.
    bool create();
    // Writes the two blocks and closes the script; false when a write or the close failed,
    // and the incomplete script is removed again (it may hold a password, and no program
    // is started with it).
    bool writeAndClose(const char* firstBlock, const char* secondBlock);

private:
    TextFile file_;  // the open script
};

// Removes a file; a file that is not there, or cannot be removed, is left as it is.
void removeIfPresent(const char* path);

}  // namespace tabload
