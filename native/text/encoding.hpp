// Text at the terminal is UTF-8; text inside the system is Windows-1252.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tabload::native::text {

// Windows-1252 bytes as UTF-8. The five bytes that code page 1252 leaves undefined become
// the C1 control characters of the same value, as Windows does.
std::string cp1252ToUtf8(std::string_view text);

// Windows-1252 bytes as UTF-8 for a terminal: the control bytes (below 0x20 but the tab,
// 0x7F, and the five undefined bytes that stand for C1 controls) are shown as "\x1b" and
// the like, so that a text from a file can neither move the cursor nor erase a line.
std::string cp1252ToTerminal(std::string_view text);

// Text that holds UTF-8 and Windows-1252 side by side (a notice of an import of a UTF-8
// file: the system's own texts in Windows-1252, the file's text in UTF-8) as UTF-8: each
// well-formed UTF-8 sequence stays as it is, every other byte is read as Windows-1252.
std::string mixedToUtf8(std::string_view text);

// mixedToUtf8 for a terminal: control bytes outside the UTF-8 sequences, and the C1
// controls in UTF-8, are shown as "\x1b" and the like, as cp1252ToTerminal shows them.
std::string mixedToTerminal(std::string_view text);

// A file name from the command line (the system's bytes) for a terminal: each well-formed
// UTF-8 sequence but a C1 control stays as it is; a control byte and a byte outside such
// sequences are shown as "\x1b" and the like, so the name reaches the terminal as bytes
// it shows, never as bytes it acts on.
std::string nameToTerminal(std::string_view name);

// UTF-8 as Windows-1252; nothing when the text is not valid UTF-8 or holds a character
// that Windows-1252 cannot write.
std::optional<std::string> utf8ToCp1252(std::string_view text);

}  // namespace tabload::native::text
