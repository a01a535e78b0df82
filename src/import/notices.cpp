/*
 * Reports to the host window and the user. A notice is packed as one text into a host string,
 * whose number travels in the window message, with or without a line report beside it. Error boxes
 * bypass that path: their text gets the code appended and is shown in as many boxes as its length
 * needs.
 */
#include "import/notices.hpp"

#include <cstdio>
#include <cstring>

#include "text/bounded.hpp"

namespace tabload::import {

namespace {

// Writes the notice "%ld@%c@%s" into a new host string of 4096 bytes and returns the
// string's number, as MSG_IMPORT_NOTICE carries it.
std::int32_t noticeString(const Host& host, std::int32_t recordNumber, char kind, const char* text) {
    HostHandle handle = 0;
    host.runtime->hostStringInit(&handle, NOTICE_ROOM);

    BoundedText<NOTICE_ROOM> notice;
    char head[32];
    // Record 12 with kind x and text "abc" gives "12@x@abc"; even the longest 32-bit number fits
    // the head.
    std::snprintf(head, sizeof head, "%ld@%c@", static_cast<long>(recordNumber), kind);
    notice.append(head);
    notice.append(text != nullptr ? text : "");

    std::int32_t length = 0;
    char* buffer = host.runtime->hostStringLock(handle, &length);
    // When the lock yields no buffer, the text is not copied but the string's number is still
    // returned and sent.
    if (buffer != nullptr) {
        std::memcpy(buffer, notice.c_str(), static_cast<std::size_t>(notice.size()) + 1);
    }
    return host.runtime->hostStringToNumber(handle);
}

}  // namespace

std::int32_t postNotice(const Host& host, HostWindow hostWindow, std::int32_t recordNumber, char kind,
                        const char* text) {
    host.ui->sendMessage(hostWindow, MSG_IMPORT_NOTICE, 0, noticeString(host, recordNumber, kind, text));
    return 1;
}

std::int32_t postNotice(const Host& host, HostWindow hostWindow, std::int32_t recordNumber, char kind, const char* text,
                        const LineReport& report) {
    host.ui->sendNotice(hostWindow, noticeString(host, recordNumber, kind, text), report);
    return 1;
}

void showErrorBox(const Host& host, std::int32_t code, const char* text, const char* caption) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, " (%d)", static_cast<int>(code));

    BoundedText<BOX_TEXT_ROOM> combined;
    combined.append(text != nullptr ? text : "");
    // The suffix carries the code: keep it whole even when the text must be cut for it.
    const int suffixLength = static_cast<int>(std::strlen(suffix));
    // If the capacity were 100, a text of 98 characters with the suffix " (12)" would be cut to
    // 95.
    if (combined.size() + suffixLength > combined.capacity()) {
        combined.truncate(combined.capacity() - suffixLength);
    }
    combined.append(suffix);

    const char* rest = combined.c_str();
    int left = combined.size();
    char piece[BOX_PIECE_LENGTH + 1];
    // A rest of exactly BOX_PIECE_LENGTH leaves the loop and fills the last box, so no empty box
    // follows it.
    while (left > BOX_PIECE_LENGTH) {
        std::memcpy(piece, rest, BOX_PIECE_LENGTH);
        piece[BOX_PIECE_LENGTH] = '\0';
        host.ui->messageBox(piece, caption);
        rest += BOX_PIECE_LENGTH;
        left -= BOX_PIECE_LENGTH;
    }
    host.ui->messageBox(rest, caption);
}

void sendProgress(const Host& host, HostWindow hostWindow, std::int32_t count) {
    host.ui->sendMessage(hostWindow, MSG_IMPORT_PROGRESS, 0, count);
}

}  // namespace tabload::import
