// The export table of TABLOAD.dll read back from the PE file on disk, against the .def
// file and against the fixed table of names, ordinals and argument sizes.
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "wine_helpers.hpp"

namespace tabload::wine {
namespace {

// The names the library may export, by ordinal, with their argument bytes.
struct FixedExport {
    int ordinal;       // fixed ordinal
    const char* name;  // exported name
    int arguments;     // number of 32-bit arguments
};
constexpr FixedExport FIXED_EXPORTS[] = {
    {5, "countRecsASCII", 1},  {6, "importCSVTable", 7}, {8, "convertADS", 7},
    {9, "ftpADS", 7},          {10, "bscADS", 7},        {13, "importFIXEDTable", 13},
    {14, "dayOfYear", 1},      {15, "initTrend", 0},     {16, "readTrend", 15},
    {17, "convertADSNew", 10}, {18, "tlSyscommand", 1},  {19, "importCSVTableDelim", 9},
    {20, "tlAnsiToOem", 2},    {21, "tlOemToAnsi", 2},   {22, "importFIXEDTable2", 14},
};
// Exports that this stage of the library must have.
constexpr const char* REQUIRED[] = {"countRecsASCII", "dayOfYear",   "initTrend",  "readTrend",
                                    "tlSyscommand",   "tlAnsiToOem", "tlOemToAnsi"};

// The export directory of a PE file, read from its bytes.
struct PeExports {
    // Set only at the very end of the parse; an early return leaves it false even when the maps
    // are already partly filled.
    bool valid = false;                            // the file parsed as a PE32 DLL with exports
    std::uint32_t base = 0;                        // ordinal base
    // A zero slot is an ordinal the DLL does not use, so gaps such as 7 do not show up here.
    std::map<int, std::uint32_t> addresses;        // ordinal -> RVA, nonzero entries only
    std::map<std::string, int> names;              // name -> ordinal
    // Half-open: the end itself lies outside. An export whose RVA falls inside points to a
    // forwarder text instead of code.
    std::uint32_t exportStart = 0, exportEnd = 0;  // RVA range of the export directory (forwarders)
};

// Walks the file as laid out on disk: DOS header, NT headers, section table, then the export
// directory with its function and name tables. The directory speaks in RVAs, which the section
// table turns into file offsets.
PeExports readExports(const std::string& bytes) {
    PeExports out;
    auto at = [&](std::uint32_t offset, auto* value) {
        if (offset + sizeof *value > bytes.size()) return false;
        // Copying avoids reading a header through a pointer into the text that may not be aligned
        // for it.
        std::memcpy(value, bytes.data() + offset, sizeof *value);
        return true;
    };
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS32 nt{};
    if (!at(0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return out;
    if (!at(static_cast<std::uint32_t>(dos.e_lfanew), &nt) || nt.Signature != IMAGE_NT_SIGNATURE) return out;
    // A PE32+ optional header has another layout, so the 32-bit structure would read its data
    // directories from the wrong place.
    if (nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC || !(nt.FileHeader.Characteristics & IMAGE_FILE_DLL))
        return out;
    // The section table starts after the optional header, whose real size stands in the file
    // header; the size of the structure is no substitute.
    std::uint32_t sections = static_cast<std::uint32_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                             nt.FileHeader.SizeOfOptionalHeader;
    std::vector<IMAGE_SECTION_HEADER> table(nt.FileHeader.NumberOfSections);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!at(static_cast<std::uint32_t>(sections + i * sizeof(IMAGE_SECTION_HEADER)), &table[i])) return out;
    }
    auto fileOffset = [&](std::uint32_t rva) -> std::uint32_t {
        for (const IMAGE_SECTION_HEADER& s : table) {
            // SizeOfRawData bounds the part that has bytes in the file. With VirtualAddress 0x1000
            // and PointerToRawData 0x400, RVA 0x1010 gives offset 0x410.
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return 0xFFFFFFFFu;
    };
    const IMAGE_DATA_DIRECTORY& dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    IMAGE_EXPORT_DIRECTORY ed{};
    if (dir.VirtualAddress == 0 || !at(fileOffset(dir.VirtualAddress), &ed)) return out;
    out.base = ed.Base;
    out.exportStart = dir.VirtualAddress;
    out.exportEnd = dir.VirtualAddress + dir.Size;
    // Slot i belongs to ordinal Base + i: with base 5, slot 3 is ordinal 8.
    for (std::uint32_t i = 0; i < ed.NumberOfFunctions; ++i) {
        std::uint32_t rva = 0;
        if (!at(fileOffset(ed.AddressOfFunctions) + 4 * i, &rva)) return out;
        if (rva != 0) out.addresses[static_cast<int>(ed.Base + i)] = rva;
    }
    for (std::uint32_t i = 0; i < ed.NumberOfNames; ++i) {
        std::uint32_t nameRva = 0;
        std::uint16_t index = 0;
        // The two tables run in parallel. The 16-bit entry is an index into the function table
        // without the base, which is why Base is added when the name is stored.
        if (!at(fileOffset(ed.AddressOfNames) + 4 * i, &nameRva) ||
            !at(fileOffset(ed.AddressOfNameOrdinals) + 2 * i, &index))
            return out;
        std::uint32_t offset = fileOffset(nameRva);
        // An RVA outside all sections came back as 0xFFFFFFFF and ends the parse here.
        if (offset >= bytes.size()) return out;
        out.names[std::string(bytes.c_str() + offset)] = static_cast<int>(ed.Base + index);
    }
    out.valid = true;
    return out;
}

// Asks the loaded module for its path, so the file parsed is the one whose functions the other
// tests look up.
std::string tabloadPath() {
    char path[MAX_PATH];
    ::GetModuleFileNameA(tabloadModule(), path, sizeof path);
    return path;
}

class ExportTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: for a null module, GetModuleFileNameA names the running program, and
        // the wrong file would be parsed.
        ASSERT_NE(tabloadModule(), nullptr) << "TABLOAD.dll does not load";
        pe = readExports(readFileBytes(tabloadPath()));
        ASSERT_TRUE(pe.valid) << "no PE32 DLL export directory in " << tabloadPath();
        def = definedExports();
        ASSERT_FALSE(def.empty());
    }
    PeExports pe;
    std::vector<DefExport> def;
};

TEST_F(ExportTable, EveryNameOfTheDefFileSitsAtItsOrdinalAndNothingElseIsExported) {
    std::map<std::string, int> wanted;
    for (const DefExport& e : def) wanted[e.name] = e.ordinal;
    // Comparing whole maps catches a missing name, an extra name and a moved ordinal at once.
    EXPECT_EQ(pe.names, wanted);

    // The name map cannot show a function exported by number alone, so the ordinals are compared
    // separately.
    std::set<int> wantedOrdinals, haveOrdinals;
    for (const DefExport& e : def) wantedOrdinals.insert(e.ordinal);
    for (const auto& [ordinal, rva] : pe.addresses) haveOrdinals.insert(ordinal);
    EXPECT_EQ(haveOrdinals, wantedOrdinals) << "an ordinal is exported without a name, or a name without code";
    for (const auto& [ordinal, rva] : pe.addresses) {
        EXPECT_FALSE(rva >= pe.exportStart && rva < pe.exportEnd) << "ordinal " << ordinal << " is a forwarder";
    }
}

TEST_F(ExportTable, DefFileFollowsTheFixedTable) {
    // Keyed by ordinal, so a name at the wrong number shows as a name mismatch.
    std::map<int, const FixedExport*> fixed;
    for (const FixedExport& f : FIXED_EXPORTS) fixed[f.ordinal] = &f;
    std::set<int> seen;
    for (const DefExport& e : def) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(seen.insert(e.ordinal).second) << "ordinal " << e.ordinal << " given twice";
        auto it = fixed.find(e.ordinal);
        // Fatal, because the next checks read through the iterator.
        ASSERT_NE(it, fixed.end()) << "ordinal " << e.ordinal << " is not one of the library's";
        EXPECT_STREQ(e.name.c_str(), it->second->name);
        // The .def counts bytes, the fixed table 32-bit arguments: 13 arguments are 52 bytes.
        EXPECT_EQ(e.argumentBytes, 4 * it->second->arguments) << "stdcall argument bytes";
    }
    // These numbers are gaps in the fixed table and must stay unused.
    for (int empty : {7, 11, 12}) EXPECT_EQ(pe.addresses.count(empty), 0u) << "ordinal " << empty;
    // The loop above follows the .def and would not miss an entry it lacks; this line demands the
    // required names.
    for (const char* name : REQUIRED) EXPECT_EQ(pe.names.count(name), 1u) << name;
    // A decorated stdcall name such as _dayOfYear@4 would carry an '@'.
    for (const auto& [name, ordinal] : pe.names) EXPECT_EQ(name.find('@'), std::string::npos) << name;
}

// Append-only shows in the file itself: each export stands below every smaller ordinal.
TEST_F(ExportTable, DefFileListsTheExportsInOrdinalOrder) {
    // Strictly smaller, so an ordinal given twice fails as well. A single export leaves nothing to
    // compare.
    for (std::size_t i = 1; i < def.size(); ++i) {
        EXPECT_LT(def[i - 1].ordinal, def[i].ordinal) << def[i].name << " stands below a larger ordinal";
    }
}

TEST_F(ExportTable, NameAndOrdinalReachTheSameFunction) {
    for (const DefExport& e : def) {
        FARPROC byName = ::GetProcAddress(tabloadModule(), e.name.c_str());
        // MAKEINTRESOURCEA passes the number in place of a name pointer, which makes
        // GetProcAddress search by ordinal.
        FARPROC byOrdinal = ::GetProcAddress(tabloadModule(), MAKEINTRESOURCEA(e.ordinal));
        // Needed beside the comparison below, since two failed lookups would both be null and
        // compare equal.
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, byOrdinal) << e.name;
        // The implementation's internal name must not leak into the export table.
        EXPECT_EQ(::GetProcAddress(tabloadModule(), e.internal.c_str()), nullptr) << e.internal << " is exported";
    }
}

}  // namespace
}  // namespace tabload::wine
