// Control functions of the stand-in host runtime (cdlli15.dll) and the stand-in SQL client
// (SQLWNTM.dll) used by the Wine tests. The stand-ins export the operations that
// TABLOAD.dll calls by number only; these functions are exported by name so that a test
// can prepare host arrays, turn a notice's lParam back into its text, read the journal of
// database calls and make any database call fail.
//
// Every function here is cdecl. Pointers returned stay valid until the next reset.
#pragma once

#include <cstdint>

#ifdef STANDIN_BUILD
#define STANDIN_API  // the stand-ins export these through their .def files
#else
#define STANDIN_API __declspec(dllimport)
#endif

extern "C" {

// ---- host runtime (cdlli15.dll) -------------------------------------------------------

// Host numbers live in the caller's 64-byte storage as HRT_NUMBER_MAGIC in the first
// four bytes and the value as a double at byte offset 8; 915 truncates toward zero.
inline constexpr std::uint32_t HRT_NUMBER_MAGIC = 0x4D554E48u;  // "HNUM"

// Ordinals of the host runtime's operations, as hrtCallCount takes them.
inline constexpr int HRT_STRING_LOCK = 38;
inline constexpr int HRT_STRING_INIT = 262;
inline constexpr int HRT_STRING_TO_NUMBER = 394;
inline constexpr int HRT_ARRAY_GET_STRING = 901;
inline constexpr int HRT_ARRAY_GET_NUMBER = 902;
inline constexpr int HRT_NUMBER_TO_INT = 915;

// Forgets every host string and array and sets every count to 0. Handles are never
// reused, so a handle kept from before a reset is recognised as unknown.
STANDIN_API void hrtReset();
// A new host string holding `text` (buffer of strlen + 1 bytes, at least `size`).
STANDIN_API std::uint32_t hrtNewString(const char* text, std::int32_t size);
// A new host array of strings, one host string per item (a null item gives "").
STANDIN_API std::uint32_t hrtNewStringArray(const char* const* items, std::int32_t count);
// A new host array of numbers.
STANDIN_API std::uint32_t hrtNewNumberArray(const std::int32_t* items, std::int32_t count);
STANDIN_API std::uint32_t hrtNewNumberArrayOfDoubles(const double* items, std::int32_t count);
// The text of the host string for which 394 gave `number`; null when no string has that number.
STANDIN_API const char* hrtTextOfNumber(std::int32_t number);
// The text of a host string by its handle; null for an unknown handle.
STANDIN_API const char* hrtTextOfHandle(std::uint32_t handle);
// The buffer size of a host string (as given to 262); -1 for an unknown handle.
STANDIN_API std::int32_t hrtStringSize(std::uint32_t handle);
// The handle of the host string made by the n-th call of 262 since the reset (from 1); 0 if none.
STANDIN_API std::uint32_t hrtInitHandle(std::int32_t n);
// Number of host strings alive (made by 262, by hrtNewString or as array elements).
STANDIN_API std::int32_t hrtStringCount();
// Calls of the operation with this ordinal since the reset.
STANDIN_API std::int32_t hrtCallCount(std::int32_t ordinal);
// Calls since the reset that broke the operations' contract: unknown handle or array,
// index out of range, a string array read as numbers or the other way, a host number
// that 902 did not fill, a handle for 262 that was not set to 0, a null pointer.
STANDIN_API std::int32_t hrtMisuseCount();
// What the last misuse was, in words ("" when there was none).
STANDIN_API const char* hrtLastMisuse();
// 1 while no host string buffer has been written past its end, else 0.
STANDIN_API std::int32_t hrtBuffersIntact();

// ---- SQL client (SQLWNTM.dll) ---------------------------------------------------------

// Operation codes of the journal: the ordinals of the SQL client's operations.
inline constexpr int TLS_EXECUTE = 7;
inline constexpr int TLS_DISCONNECT = 17;
inline constexpr int TLS_GET_ERROR_TEXT = 26;
inline constexpr int TLS_GET_ERROR_CODE = 47;
inline constexpr int TLS_CONNECT = 80;
inline constexpr int TLS_SET_PARAMETER = 83;
inline constexpr int TLS_COMPLETE = 89;
inline constexpr int TLS_SET_MODE = 92;

// One call to the SQL client as it was made.
struct TlsCall {
    std::int32_t op;       // ordinal of the operation (TLS_...)
    const char* text;      // connect string, statement or error text written; null when none passed
    std::int32_t value;    // connect/execute: the trailing argument; mode; parameter;
                           // error code stored (47) or asked about (26); else 0
    std::uint32_t cursor;  // cursor passed; for a connect the cursor stored (0 when it failed)
    std::int32_t result;   // what the call returned
};

// The cursor that the first connect after a reset stores; each later connect stores one more.
inline constexpr std::uint16_t TLS_FIRST_CURSOR = 0x5C01;

// Empties the journal, forgets every failure rule and error text, restarts the cursors.
STANDIN_API void tlsReset();
// The n-th call (from 1, since the reset) of `op` returns `rc`; n = 0: every call of `op`.
STANDIN_API void tlsFailAt(std::int32_t op, std::int32_t n, std::int32_t rc);
// Every call of `op` (7 or 80) whose statement or connect string equals `text` returns `rc`.
STANDIN_API void tlsFailOnText(std::int32_t op, const char* text, std::int32_t rc);
// dbGetErrorCode stores `code` from now on, and dbGetErrorText gives `text` for it.
// Without it, 47 stores the last nonzero result and 26 gives "error <code>".
STANDIN_API void tlsSetError(std::int32_t code, const char* text);
// Number of calls in the journal.
STANDIN_API std::int32_t tlsJournalSize();
// Copies the i-th call (from 0) into *call; returns 0 when there is no such call.
STANDIN_API std::int32_t tlsJournalEntry(std::int32_t i, TlsCall* call);
// Calls that broke the operations' contract (null pointers, a cursor that no connect gave).
STANDIN_API std::int32_t tlsMisuseCount();
STANDIN_API const char* tlsLastMisuse();

}  // extern "C"
