// The entry point of TABLOAD.dll: TRUE for every reason, and nothing else that a caller
// could notice: loading, unloading and threads leave the library working.
#include <cstring>
#include <gtest/gtest.h>

#include "wine_helpers.hpp"

// The library's DllMain, compiled into this program too: the entry point of the DLL (the
// runtime library's) passes on only the result of a process attach.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);

namespace tabload::wine {
namespace {

using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
using CountRecs = std::int32_t(__stdcall*)(const char*);

// The entry point of a loaded module, from its PE header.
EntryPoint entryPointOf(HMODULE module) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (nt->OptionalHeader.AddressOfEntryPoint == 0) return nullptr;
    return reinterpret_cast<EntryPoint>(const_cast<unsigned char*>(base) + nt->OptionalHeader.AddressOfEntryPoint);
}

std::string tabloadPath() {
    char path[MAX_PATH];
    ::GetModuleFileNameA(tabloadModule(), path, sizeof path);
    return path;
}

// A private copy of TABLOAD.dll under another name, so that it is loaded and unloaded on
// its own (it finds the stand-ins in the program's folder).
class PrivateCopy {
public:
    explicit PrivateCopy(const std::string& name) {
        std::string dir = tabloadPath();
        dir.resize(dir.find_last_of('\\') + 1);
        path_ = dir + name;
        ok_ = ::CopyFileA(tabloadPath().c_str(), path_.c_str(), FALSE) != 0;
    }
    ~PrivateCopy() { ::DeleteFileA(path_.c_str()); }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;  // the copy
    bool ok_ = false;   // the copy was made
};

DWORD WINAPI doNothing(void*) { return 7; }

class DllMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(tabloadModule(), nullptr);
        writeFileBytes(folder.file("three.txt"), "a\r\nb\r\nc\r\n");
    }
    // The library still counts a file right.
    void expectWorking(HMODULE module) {
        auto count = reinterpret_cast<CountRecs>(reinterpret_cast<void*>(::GetProcAddress(module, "countRecsASCII")));
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count(folder.file("three.txt").c_str()), 3);
    }
    TempFolder folder;
};

TEST_F(DllMainTest, FunctionGivesTrueForEveryReason) {
    auto instance = reinterpret_cast<HINSTANCE>(tabloadModule());
    int dummy = 0;
    for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
        for (LPVOID reserved : {static_cast<LPVOID>(nullptr), static_cast<LPVOID>(&dummy)}) {
            EXPECT_EQ(DllMain(instance, reason, reserved), TRUE) << "reason " << reason;
        }
    }
}

TEST_F(DllMainTest, ThreadReasonsGiveTrue) {
    EntryPoint entry = entryPointOf(tabloadModule());
    ASSERT_NE(entry, nullptr);
    auto instance = reinterpret_cast<HINSTANCE>(tabloadModule());
    EXPECT_EQ(entry(instance, DLL_THREAD_ATTACH, nullptr), TRUE);
    EXPECT_EQ(entry(instance, DLL_THREAD_DETACH, nullptr), TRUE);
    expectWorking(tabloadModule());
}

TEST_F(DllMainTest, EveryReasonGivesTrueOnAPrivateCopy) {
    PrivateCopy copy("TABLOAD_entry.dll");
    ASSERT_TRUE(copy.ok());
    HMODULE module = ::LoadLibraryA(copy.path().c_str());
    ASSERT_NE(module, nullptr) << "error " << ::GetLastError();
    EntryPoint entry = entryPointOf(module);
    ASSERT_NE(entry, nullptr);
    auto instance = reinterpret_cast<HINSTANCE>(module);
    EXPECT_EQ(entry(instance, DLL_THREAD_ATTACH, nullptr), TRUE);
    EXPECT_EQ(entry(instance, DLL_THREAD_DETACH, nullptr), TRUE);
    // The loader attached the copy; a detach and a new attach keep the calls paired.
    EXPECT_EQ(entry(instance, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(entry(instance, DLL_PROCESS_ATTACH, nullptr), TRUE);
    expectWorking(module);
    EXPECT_TRUE(::FreeLibrary(module));
}

TEST_F(DllMainTest, LoadThreadsAndUnloadLeaveTheLibraryWorking) {
    PrivateCopy copy("TABLOAD_load.dll");
    ASSERT_TRUE(copy.ok());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        HMODULE module = ::LoadLibraryA(copy.path().c_str());
        ASSERT_NE(module, nullptr) << "error " << ::GetLastError();
        expectWorking(module);
        // A thread started and ended while the library is loaded runs its attach and detach.
        HANDLE thread = ::CreateThread(nullptr, 0, &doNothing, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(::WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        DWORD code = 0;
        ::GetExitCodeThread(thread, &code);
        ::CloseHandle(thread);
        EXPECT_EQ(code, 7u);
        expectWorking(module);
        EXPECT_TRUE(::FreeLibrary(module));
        EXPECT_EQ(::GetModuleHandleA("TABLOAD_load.dll"), nullptr) << "still loaded after FreeLibrary";
    }
}

}  // namespace
}  // namespace tabload::wine
