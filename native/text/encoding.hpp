// Text at the terminal is UTF-8; text inside the system is Windows-1252.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tabload::cli {

// Windows-1252 bytes as UTF-8. The five bytes that code page 1252 leaves undefined become
// the C1 control characters of the same value, as Windows does.
std::string cp1252ToUtf8(std::string_view text);

// Windows-1252 bytes as UTF-8 for a terminal: the control bytes (below 0x20 but the tab,
// 0x7F, and the five undefined bytes that stand for C1 controls) are shown as "\x1b" and
// the like, so that a text from a file can neither move the cursor nor erase a line.
std::string cp1252ToTerminal(std::string_view text);

// UTF-8 as Windows-1252; nothing when the text is not valid UTF-8 or holds a character
// that Windows-1252 cannot write.
std::optional<std::string> utf8ToCp1252(std::string_view text);

}  // namespace tabload::cli
