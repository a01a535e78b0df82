// Notices to the host window and the error message boxes of the imports.
#pragma once

#include <cstdint>

#include "host/seams.hpp"

namespace tabload::import {

inline constexpr int NOTICE_ROOM = 4096;      // notice text with its NUL
inline constexpr int BOX_TEXT_ROOM = 2048;    // box text and its code suffix with the NUL
inline constexpr int BOX_PIECE_LENGTH = 100;  // characters shown in one message box

// Sends the notice "%ld@%c@%s" (record number, kind letter, text) to the host window in a
// new host string of 4096 bytes. A text that does not fit is cut at the room's end.
// Returns 1 in every case.
std::int32_t postNotice(const Host& host, HostWindow hostWindow, std::int32_t recordNumber, char kind,
                        const char* text);

// postNotice for a notice about one line, delivered with its meaning for that line
// (HostUi::sendNotice); the host window receives the same notice.
std::int32_t postNotice(const Host& host, HostWindow hostWindow, std::int32_t recordNumber, char kind, const char* text,
                        const LineReport& report);

// Shows `text` followed by " (code)" in boxes of at most 100 characters each, every one
// with `caption`; returns after the last box has been closed. A combined text that does
// not fit its 2048-byte room is cut at the room's end.
void showErrorBox(const Host& host, std::int32_t code, const char* text, const char* caption);

// Sends MSG_IMPORT_PROGRESS with the count of records handled so far.
void sendProgress(const Host& host, HostWindow hostWindow, std::int32_t count);

}  // namespace tabload::import
