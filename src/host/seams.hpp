// The seams through which the portable core reaches the outside world: the host
// runtime, the SQL client, the host window and its message boxes, starting a program,
// the command interpreter and the ANSI/OEM code pages. Each face (the Windows DLL, the
// native command, the tests) supplies its own implementations and hands them to the
// core in a `Host`.
#pragma once

#include <cstdint>

#include "host/line_report.hpp"

namespace tabload {

using HostWindow = std::uintptr_t;  // handle of the host window that receives messages
using HostHandle = std::uint32_t;   // host string handle or host array: a 32-bit value of the host runtime

// Window messages sent to the host window.
inline constexpr std::uint32_t MSG_IMPORT_PROGRESS = 19386;  // lParam: records handled so far
inline constexpr std::uint32_t MSG_IMPORT_NOTICE = 19388;    // lParam: hostStringToNumber of the notice

// Storage for one host number, filled by hostArrayGetNumber and read by hostNumberToInt.
// The layout inside is the host runtime's; the core only provides the room.
struct alignas(8) HostNumber {
    unsigned char storage[64];  // the host runtime's representation of one number
};

// Operations of the host runtime, under the numbers the host library exports them by.
class HostRuntime {
public:
    virtual ~HostRuntime() = default;
    // 262: makes *handle (set to 0 by the caller) name a new host string with a buffer of `size` bytes.
    virtual std::int32_t hostStringInit(HostHandle* handle, std::int32_t size) = 0;
    // 38: the string's characters, NUL-terminated and writable for its buffer size; stores its length.
    virtual char* hostStringLock(HostHandle handle, std::int32_t* length) = 0;
    // 394: a 32-bit value standing for the string (the lParam of MSG_IMPORT_NOTICE).
    virtual std::int32_t hostStringToNumber(HostHandle handle) = 0;
    // 901 (cdecl): makes *element name the string at `index` (from 0) of a host array.
    virtual std::int32_t hostArrayGetString(HostHandle array, HostHandle* element, std::int32_t index) = 0;
    // 902 (cdecl): fills *number with the element at `index` (from 0) of a host array of numbers.
    virtual std::int32_t hostArrayGetNumber(HostHandle array, HostNumber* number, std::int32_t index) = 0;
    // 915: stores the value of *number as a 32-bit integer in *value.
    virtual std::int32_t hostNumberToInt(HostNumber* number, std::int32_t* value) = 0;
};

// How a client wants the text values of the INSERTs that it takes as rows (SqlRow).
enum class RowText : std::uint8_t {
    None,       // it takes no rows: statements only
    AsWritten,  // in the statements' own encoding, each doubled quote made one
    Utf8,       // the statements are Windows-1252: converted to UTF-8, each doubled quote made one
};

// One value of an INSERT that a client takes as a row.
struct SqlValue {
    enum class Kind : std::uint8_t {
        Null,     // null
        Integer,  // a whole number that fits 64 bits
        Decimal,  // a number with a point, never a negative zero
        Text,     // a quoted text
    };
    Kind kind = Kind::Null;      // what the literal in the statement is
    bool negated = false;        // a number followed by *(-1): a Decimal's to be applied by the database as the
                                 // statement would; an Integer's already applied to `integer`
    std::int64_t integer = 0;    // Integer: the value, its sign and *(-1) applied
    const char* text = nullptr;  // Decimal: its sign, digits and point as written; Text: its characters as the
                                 // client's RowText says; null for Null and Integer
    std::uint32_t length = 0;    // the bytes at text
};

// An INSERT of literals as the import wrote it and read it back while checking it: the
// statement's head and its values in order. Binding the values to the head with one
// placeholder per value (a Decimal's as its text converted to a real, then negated when
// `negated`) stores exactly the row that running the statement's text stores; a
// statement whose literals could not keep that promise (a whole number beyond 64 bits, a
// negative zero) comes without a row.
struct SqlRow {
    const char* head = nullptr;        // the statement up to its first value: "insert into T values (" or
                                       // "insert into T (a, b) values ("; not NUL-terminated
    std::uint32_t headLength = 0;      // its bytes
    const SqlValue* values = nullptr;  // the values, in the statement's order
    std::uint32_t count = 0;           // how many
};

// The way a client answers statements later: it accepts each statement at once and tells,
// at the next flush, which one of those accepted since the last flush it refused, if any.
// Between two flushes the caller makes no other call on the connection.
class SqlPipeline {
public:
    virtual ~SqlPipeline() = default;
    // How many statements the client takes between two flushes (at least 1).
    virtual std::int32_t window() const = 0;
    // Accepts one NUL-terminated statement, never "commit". The text stays valid and
    // unchanged until the next flush has returned.
    virtual void submit(const char* statement) = 0;
    // Whether the client takes INSERTs as rows too (submitRow), and in which form it wants
    // their text values. None: every statement comes by submit.
    virtual RowText rowText() const { return RowText::None; }
    // Accepts one INSERT with its row: as submit, but the client may bind the row's values
    // instead of reading the text, which it keeps for its messages and for running it as it
    // stands. The statement, the row and everything the row points to stay valid and
    // unchanged until the next flush has returned. Only when rowText() is not None.
    virtual void submitRow(const char* statement, const SqlRow& row) {
        (void)row;
        submit(statement);
    }
    // Waits until every statement accepted since the last flush has been answered. Returns
    // -1 when all were executed, else the index (from 0, in the order accepted) of the first
    // one refused, its return code in *code. Every statement before the refused one has
    // taken effect, none after it has; the connection's error code and text are then those
    // of the refused statement, as after a refused dbExecute.
    virtual std::int32_t flush(std::int32_t* code) = 0;
};

// Operations of the SQL client. Only the low 16 bits of a return code count, read as a
// signed number; 0 means success.
class SqlClient {
public:
    virtual ~SqlClient() = default;
    // 80: opens a connection and stores its cursor in *cursor.
    virtual std::int32_t dbConnect(std::uint16_t* cursor, const char* connectString, std::int32_t zero) = 0;
    // 7: executes one NUL-terminated statement (an INSERT or "commit").
    virtual std::int32_t dbExecute(std::uint32_t cursor, const char* statement, std::int32_t zero) = 0;
    // 47: stores the code of the cursor's last failure in *code.
    virtual std::int32_t dbGetErrorCode(std::uint32_t cursor, std::int32_t* code) = 0;
    // 26: writes the NUL-terminated message text for `code` into a buffer of 256 bytes.
    virtual std::int32_t dbGetErrorText(std::int32_t code, char* buffer) = 0;
    // 17: closes the connection.
    virtual std::int32_t dbDisconnect(std::uint32_t cursor) = 0;
    // 92: cursor mode, 1 before the first record and 0 after the last.
    virtual std::int32_t dbSetMode(std::uint32_t cursor, std::int32_t mode) = 0;
    // 83: cursor parameter, 5000 before the first record and 0 after the last.
    virtual std::int32_t dbSetParameter(std::uint32_t cursor, std::int32_t value) = 0;
    // 89: completes the cursor's work; the result is not used.
    virtual std::int32_t dbComplete(std::uint32_t cursor) = 0;
    // The pipeline of an open cursor, for a client that can answer statements later; null
    // (every client of the host library) when each statement is answered at once.
    virtual SqlPipeline* pipeline(std::uint32_t cursor) {
        (void)cursor;
        return nullptr;
    }
};

// The host window and the message boxes.
class HostUi {
public:
    virtual ~HostUi() = default;
    // Delivers a message to the host window and returns once it has been handled.
    virtual void sendMessage(HostWindow window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) = 0;
    // Shows one modal box with an OK button, owned by the window active at this moment;
    // returns when the user has closed it.
    virtual void messageBox(const char* text, const char* caption) = 0;
    // Delivers a notice (MSG_IMPORT_NOTICE with `notice`) that concerns one line, with what
    // it means for that line. The host window receives the notice alone; a host that shows
    // the reason too overrides this.
    virtual void sendNotice(HostWindow window, std::int32_t notice, const LineReport& report) {
        (void)report;
        sendMessage(window, MSG_IMPORT_NOTICE, 0, notice);
    }
};

// Show modes for starting a program.
inline constexpr std::int32_t SW_HIDE_MODE = 0;
inline constexpr std::int32_t SW_SHOWNORMAL_MODE = 1;

// Starting an outside program from a command line, without waiting for it.
class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // Starts the command line; returns a value above 32 when it started, 32 or less when not.
    virtual std::uint32_t startProgram(const char* commandLine, std::int32_t showMode) = 0;
    // Whether the program that the command line names can be found and started, asked
    // before anything is removed for the start. A starter that cannot tell answers true.
    virtual bool canStart(const char* commandLine) {
        static_cast<void>(commandLine);
        return true;
    }
};

// The platform's command interpreter and the ANSI/OEM code pages.
class SystemServices {
public:
    virtual ~SystemServices() = default;
    // Runs the command line through the command interpreter and waits for it; with a null
    // pointer tells whether an interpreter is available (the standard `system`).
    virtual std::int32_t runCommand(const char* commandLine) = 0;
    // Converts a NUL-terminated text from the ANSI into the OEM code page, NUL included.
    virtual std::int32_t ansiToOem(const char* source, char* destination) = 0;
    // Converts a NUL-terminated text from the OEM into the ANSI code page, NUL included.
    virtual std::int32_t oemToAnsi(const char* source, char* destination) = 0;
};

// Everything one export call may reach. A face fills in what its exports need; a member
// that an operation does not use may stay null.
struct Host {
    HostRuntime* runtime = nullptr;     // host strings, arrays and numbers
    SqlClient* sql = nullptr;           // the database client
    HostUi* ui = nullptr;               // host window and message boxes
    ProgramStarter* starter = nullptr;  // starting transfer programs
    SystemServices* system = nullptr;   // command interpreter and code pages
    bool arraysFixed = false;           // the host arrays do not change while an import runs
};

}  // namespace tabload
