// Prints what this system's CharToOemA and OemToCharA make of every byte, as the two C++
// tables of src/util/code_pages.cpp. Run under Wine with LC_ALL=de_DE.UTF-8 (OEM code
// page 850): run-wine.sh PREFIX dump_code_pages.exe
#include <windows.h>

#include <cstdio>

namespace {

// Prints one table: entry b is what `convert` makes of the one-byte text b (0 for b = 0).
void printTable(const char* name, BOOL(WINAPI* convert)(LPCSTR, LPSTR)) {
    std::printf("const unsigned char %s[256] = {\n", name);
    for (int row = 0; row < 256; row += 16) {
        std::printf("   ");
        for (int b = row; b < row + 16; ++b) {
            char source[2] = {static_cast<char>(b), 0};
            char destination[2] = {0, 0};
            if (b != 0) convert(source, destination);
            std::printf(" 0x%02X,", static_cast<unsigned char>(destination[0]));
        }
        std::printf("  // %02X\n", row);
    }
    std::printf("};\n");
}

}  // namespace

int main() {
    std::printf("// ANSI code page %u, OEM code page %u\n", GetACP(), GetOEMCP());
    printTable("ansiToOemTable", CharToOemA);
    printTable("oemToAnsiTable", OemToCharA);
    return 0;
}
