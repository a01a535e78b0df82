// Every export of the .def file removes exactly its own arguments from the stack (stdcall),
// called with harmless arguments that make it fail early or do nothing.
#include <gtest/gtest.h>
#include <map>

#include "wine_helpers.hpp"

namespace tabload::wine {
namespace {

// A writable, zeroed buffer of 4096 bytes that starts with the path of a missing file.
struct HarmlessBuffer {
    char bytes[4096] = "Z:\\tabload-missing\\none.txt";  // argument text / room to write into
};

// The 32-bit argument that passes a text.
std::uint32_t textArg(const char* text) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text)); }

// Arguments for exports that need more than "every argument points to a missing path" to
// fail early or do nothing: export name -> its arguments (0: a null pointer or the number 0).
const std::map<std::string, std::vector<std::uint32_t>> SPECIAL_ARGUMENTS = {
    {"readTrend", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {"tlSyscommand", {textArg("exit 0")}},
};

TEST(ExportStack, EveryExportRemovesExactlyItsArguments) {
    resetStandIns();
    TempFolder folder;
    CurrentFolder inside(folder.path());
    BoxWatcher boxes;
    const std::vector<DefExport> exports = definedExports();
    ASSERT_FALSE(exports.empty());
    for (const DefExport& e : exports) {
        SCOPED_TRACE(e.name);
        const void* function = reinterpret_cast<const void*>(::GetProcAddress(tabloadModule(), e.name.c_str()));
        ASSERT_NE(function, nullptr);
        const int count = e.argumentBytes / 4;
        std::vector<HarmlessBuffer> buffers(static_cast<std::size_t>(count));
        std::vector<std::uint32_t> args;
        const auto special = SPECIAL_ARGUMENTS.find(e.name);
        if (special != SPECIAL_ARGUMENTS.end()) {
            args = special->second;
            ASSERT_EQ(static_cast<int>(args.size()), count) << "SPECIAL_ARGUMENTS disagrees with the .def";
        } else {
            for (HarmlessBuffer& b : buffers)
                args.push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(b.bytes)));
        }
        std::int32_t removed = -1;
        stackCheckedCall(function, count, args.data(), &removed);
        EXPECT_EQ(removed, e.argumentBytes);
    }
}

// The checker itself tells a callee that removes its arguments from one that leaves them.
std::int32_t __stdcall takesThree(std::int32_t a, std::int32_t b, std::int32_t c) { return a * 100 + b * 10 + c; }
std::int32_t __cdecl leavesThree(std::int32_t a, std::int32_t b, std::int32_t c) { return a * 100 + b * 10 + c; }

TEST(ExportStack, CheckerMeasuresWhatTheCalleeRemoves) {
    const std::uint32_t args[] = {1, 2, 3};
    std::int32_t removed = -1;
    EXPECT_EQ(stackCheckedCall(reinterpret_cast<const void*>(&takesThree), 3, args, &removed), 123);
    EXPECT_EQ(removed, 12);
    EXPECT_EQ(stackCheckedCall(reinterpret_cast<const void*>(&leavesThree), 3, args, &removed), 123);
    EXPECT_EQ(removed, 0);
}

}  // namespace
}  // namespace tabload::wine
