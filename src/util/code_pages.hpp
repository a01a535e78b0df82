// The ANSI (Windows-1252) and OEM (850) code pages of a German Windows system, byte for
// byte as the platform's CharToOemA and OemToCharA convert them. The native face
// converts with these tables.
#pragma once

#include <cstdint>

namespace tabload {

extern const unsigned char ansiToOemTable[256];  // Windows-1252 byte -> code page 850 byte
extern const unsigned char oemToAnsiTable[256];  // code page 850 byte -> Windows-1252 byte

// Converts the NUL-terminated `source` into `destination`, NUL included; `destination`
// may be `source`. Returns 1.
std::int32_t convertAnsiToOem(const char* source, char* destination);
std::int32_t convertOemToAnsi(const char* source, char* destination);

}  // namespace tabload
