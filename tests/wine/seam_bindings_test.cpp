// The Windows bindings of the host runtime and SQL client seams reach the operations of
// cdlli15.dll and SQLWNTM.dll under the right numbers, with the arguments in order; and the
// stand-ins themselves keep the calling conventions (so the other tests can trust them).
#include <cstring>
#include <gtest/gtest.h>

#include "wine_helpers.hpp"

#include "win32/host/windows_host.hpp"

namespace tabload::wine {
namespace {

using tabload::win32::host::windowsHost;

class SeamBindings : public ::testing::Test {
protected:
    void SetUp() override { resetStandIns(); }
    void TearDown() override {
        EXPECT_EQ(hrtMisuseCount(), 0) << hrtLastMisuse();
        EXPECT_EQ(tlsMisuseCount(), 0) << tlsLastMisuse();
    }
};

TEST_F(SeamBindings, HostRuntimeOperations) {
    HostRuntime& rt = *windowsHost().runtime;

    HostHandle made = 0;
    rt.hostStringInit(&made, 4096);
    EXPECT_EQ(hrtCallCount(HRT_STRING_INIT), 1);
    EXPECT_EQ(made, hrtInitHandle(1));
    // Shows that the size arrived as the second argument.
    EXPECT_EQ(hrtStringSize(made), 4096);
    std::int32_t length = -1;
    char* buffer = rt.hostStringLock(made, &length);
    ASSERT_NE(buffer, nullptr);
    // The variable started at -1, so the 0 was written by the call.
    EXPECT_EQ(length, 0);
    std::strcpy(buffer, "17@F@x");
    // Text written through the locked buffer is found again by handle, so lock and conversion work
    // on the same string.
    EXPECT_STREQ(hrtTextOfNumber(rt.hostStringToNumber(made)), "17@F@x");
    EXPECT_EQ(hrtCallCount(HRT_STRING_TO_NUMBER), 1);

    // The second text has a byte above 0x7F, the last is empty; both must come through unchanged.
    const char* items[] = {"erste", "zw\xF6lf", ""};
    const HostHandle strings = hrtNewStringArray(items, 3);
    for (int i = 0; i < 3; ++i) {
        HostHandle element = 0;
        rt.hostArrayGetString(strings, &element, i);
        const char* text = rt.hostStringLock(element, &length);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, items[i]);
        // Bytes without the terminator: 5 for each of the first two texts, 0 for the empty one.
        EXPECT_EQ(length, static_cast<std::int32_t>(std::strlen(items[i])));
    }
    EXPECT_EQ(hrtCallCount(HRT_ARRAY_GET_STRING), 3);
    // One lock for the initialized string and one for each of the three elements.
    EXPECT_EQ(hrtCallCount(HRT_STRING_LOCK), 4);

    // A negative number and the largest 32-bit value show that sign and full width survive the
    // host's number format.
    const std::int32_t values[] = {7, -3, 2147483647};
    const HostHandle numbers = hrtNewNumberArray(values, 3);
    for (int i = 0; i < 3; ++i) {
        HostNumber number{};
        std::int32_t value = 0;
        rt.hostArrayGetNumber(numbers, &number, i);
        rt.hostNumberToInt(&number, &value);
        EXPECT_EQ(value, values[i]);
    }
    EXPECT_EQ(hrtCallCount(HRT_ARRAY_GET_NUMBER), 3);
    EXPECT_EQ(hrtCallCount(HRT_NUMBER_TO_INT), 3);
}

TEST_F(SeamBindings, SqlClientOperationsInOrderWithTheirArguments) {
    SqlClient& db = *windowsHost().sql;
    tlsSetError(-204, "Tabelle fehlt");
    // The second execute is the "commit" below. A code with bits above the low 16 would reveal a
    // binding that cuts or sign-extends it.
    tlsFailAt(TLS_EXECUTE, 2, 0x0001FFFF);

    std::uint16_t cursor = 0;
    EXPECT_EQ(db.dbConnect(&cursor, "sqlite:kasse.db", 0), 0);
    EXPECT_EQ(cursor, TLS_FIRST_CURSOR);
    EXPECT_EQ(db.dbSetMode(cursor, 1), 0);
    EXPECT_EQ(db.dbSetParameter(cursor, 5000), 0);
    // The blank at the end of the statement must reach the client as well; the journal is compared
    // with it.
    EXPECT_EQ(db.dbExecute(cursor, "insert into t values (1, 2, 'a') ", 0), 0);
    EXPECT_EQ(db.dbExecute(cursor, "commit", 0), 0x0001FFFF) << "the return code passes unchanged";
    std::int32_t code = 0;
    db.dbGetErrorCode(cursor, &code);
    EXPECT_EQ(code, -204);
    char text[256];
    // Filled with 'x' so that the terminator found below must come from the call itself.
    std::memset(text, 'x', sizeof text);
    // Takes the code just fetched, so the two error calls must stay in this order.
    db.dbGetErrorText(code, text);
    EXPECT_STREQ(text, "Tabelle fehlt");
    db.dbComplete(cursor);
    EXPECT_EQ(db.dbDisconnect(cursor), 0);

    const std::vector<SqlCall> j = sqlJournal();
    // A null text means that the operation passes none, which the journal marks with hasText
    // instead of an empty text.
    struct {
        int op;
        const char* text;
        std::int32_t value;
    } const expected[] = {
        {TLS_CONNECT, "sqlite:kasse.db", 0},
        {TLS_SET_MODE, nullptr, 1},
        {TLS_SET_PARAMETER, nullptr, 5000},
        {TLS_EXECUTE, "insert into t values (1, 2, 'a') ", 0},
        {TLS_EXECUTE, "commit", 0},
        {TLS_GET_ERROR_CODE, nullptr, -204},
        {TLS_GET_ERROR_TEXT, "Tabelle fehlt", -204},
        {TLS_COMPLETE, nullptr, 0},
        {TLS_DISCONNECT, nullptr, 0},
    };
    // Fatal on a mismatch, because the loop indexes both lists by the journal's size.
    ASSERT_EQ(j.size(), std::size(expected));
    for (std::size_t i = 0; i < j.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(j[i].op, expected[i].op);
        EXPECT_EQ(j[i].hasText, expected[i].text != nullptr);
        if (expected[i].text != nullptr) {
            EXPECT_EQ(j[i].text, expected[i].text);
        }
        EXPECT_EQ(j[i].value, expected[i].value);
        // Fetching an error text takes a code but no cursor, so there is none to compare.
        if (j[i].op != TLS_GET_ERROR_TEXT) {
            EXPECT_EQ(j[i].cursor, TLS_FIRST_CURSOR);
        }
    }
}

TEST_F(SeamBindings, FailedConnectLeavesTheCursorAndTextRulesMatchExactly) {
    SqlClient& db = *windowsHost().sql;
    tlsFailOnText(TLS_CONNECT, "bad", -1);
    // A value unlike a real cursor, so that any write by the failed connect would show.
    std::uint16_t cursor = 0x1234;
    EXPECT_EQ(db.dbConnect(&cursor, "bad", 0), -1);
    EXPECT_EQ(cursor, 0x1234);
    // One more blank than the failing text, so the rule does not apply.
    EXPECT_EQ(db.dbConnect(&cursor, "bad ", 0), 0) << "only the exact text fails";
    EXPECT_EQ(cursor, TLS_FIRST_CURSOR) << "a failed connect takes no cursor";
    EXPECT_EQ(db.dbDisconnect(cursor), 0);
    // The failed connect is recorded too, but only the successful one is followed by a disconnect.
    EXPECT_EQ(sqlOps(), (std::vector<int>{TLS_CONNECT, TLS_CONNECT, TLS_DISCONNECT}));
}

// The stand-ins' operations by ordinal: no name, and stdcall or cdecl as the host libraries.
TEST_F(SeamBindings, StandInsExportByNumberWithTheirConventions) {
    struct {
        const char* dll;
        int ordinal;
        const char* name;   // must not be exported by name
        int arguments;      // 32-bit arguments
        // Decides the expected count: a cdecl callee removes 0 bytes, a stdcall callee 4 for each
        // argument.
        bool callerCleans;  // cdecl: leaves its arguments to the caller
    } const ops[] = {
        {"cdlli15.dll", 262, "hostStringInit", 2, false},     {"cdlli15.dll", 38, "hostStringLock", 2, false},
        {"cdlli15.dll", 394, "hostStringToNumber", 1, false}, {"cdlli15.dll", 901, "hostArrayGetString", 3, true},
        {"cdlli15.dll", 902, "hostArrayGetNumber", 3, true},  {"cdlli15.dll", 915, "hostNumberToInt", 2, false},
        {"SQLWNTM.dll", 80, "dbConnect", 3, false},           {"SQLWNTM.dll", 7, "dbExecute", 3, false},
        {"SQLWNTM.dll", 47, "dbGetErrorCode", 2, false},      {"SQLWNTM.dll", 26, "dbGetErrorText", 2, false},
        {"SQLWNTM.dll", 17, "dbDisconnect", 1, false},        {"SQLWNTM.dll", 92, "dbSetMode", 2, false},
        {"SQLWNTM.dll", 83, "dbSetParameter", 2, false},      {"SQLWNTM.dll", 89, "dbComplete", 1, false},
    };
    // Harmless arguments: pointers to zeroed, aligned room (an empty text, a handle 0 to fill).
    alignas(8) static unsigned char room[3][4096];
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        // Finds a module only if it is already loaded in this process; it does not load one.
        HMODULE module = ::GetModuleHandleA(op.dll);
        ASSERT_NE(module, nullptr);
        // Callers must bind by number, so a lookup by the descriptive name has to fail.
        EXPECT_EQ(::GetProcAddress(module, op.name), nullptr) << "exported by name";
        const void* fn = reinterpret_cast<const void*>(::GetProcAddress(module, MAKEINTRESOURCEA(op.ordinal)));
        ASSERT_NE(fn, nullptr);
        // Cleared for each operation, since an earlier call may have written into the room.
        std::memset(room, 0, sizeof room);
        // Three are prepared every time, but the call passes only the first op.arguments of them.
        const std::uint32_t args[3] = {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(room[0])),
                                       static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(room[1])),
                                       static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(room[2]))};
        std::int32_t removed = -1;
        stackCheckedCall(fn, op.arguments, args, &removed);
        // dbConnect with three arguments must remove 12 bytes, hostArrayGetString with as many
        // must remove none.
        EXPECT_EQ(removed, op.callerCleans ? 0 : 4 * op.arguments);
    }
    // Those calls passed nonsense on purpose; only the conventions counted.
    resetStandIns();
}

}  // namespace
}  // namespace tabload::wine
