/*
 * Composes script text in a fixed room and writes the working script in one go, trying to remove
 * it again when a write or the close fails.
 */
#include "register/transfer_files.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/file_system.hpp"

namespace tabload {

bool formatTransferText(char (&room)[TRANSFER_TEXT_ROOM], const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(room, sizeof room, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole text needed, so 511 passes and 512, already cut to
    // 511, does not.
    return length >= 0 && length < TRANSFER_TEXT_ROOM;
}

bool holdsLineBreak(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

bool TransferScript::create() {
    return file_.open(TRANSFER_SCRIPT_NAME, TextFile::Mode::WriteUpdate, /*privateFile=*/true);
}

bool TransferScript::writeAndClose(const char* firstBlock, const char* secondBlock) {
    bool written = file_.writeText(firstBlock);
    written = file_.writeText(secondBlock) && written;
    // close() stands first so that the file is closed before its removal even when a write failed.
    if (file_.close() && written) return true;
    removeIfPresent(TRANSFER_SCRIPT_NAME);
    return false;
}

void removeIfPresent(const char* path) { static_cast<void>(fileSystem().remove(path)); }

}  // namespace tabload
