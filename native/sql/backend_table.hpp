// The back ends of the native SQL client as a table: one row per back end, telling the
// schemes that name it, how a connection is opened, where a connect string keeps its
// password, whose reading of statement texts applies, the failures of its own with their
// texts, and its line in the help of --db. The client, the messages that list the schemes
// and the commands' help all read this table; nothing else names a back end.
//
// Adding a back end: its own file (native/sql/NAME_backend.cpp with its open function and
// its codes), one row in backend_table.cpp, and one instantiation of the contract test
// (tests/unit/backend_contract_test.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "native/sql/backend.hpp"
#include "native/sql/statement_text.hpp"

namespace tabload::native::sql {

// One way of naming a back end at the start of a connect string.
struct Scheme {
    std::string_view prefix;  // what the connect string begins with, read in any case ("pg:"); empty: a
                              // connect string without a scheme (a file path), for one row only
    std::string_view form;    // how messages and the help write a connect string of this scheme
};

// A failure code of a back end's own and its text, for dbGetErrorText when no failure of
// that code has happened yet.
struct OwnFailure {
    std::int32_t code;      // the code, 30001 and up, told apart from every other row's
    std::string_view text;  // what it means, Windows-1252
};

// One back end.
struct BackendRow {
    std::string_view name;                                                              // for messages and tests
    std::span<const Scheme> schemes;                                                    // the schemes that name it
    std::int32_t (*open)(const OpenRequest&, std::unique_ptr<Backend>&, std::string&);  // see OpenRequest
    std::string (*password)(std::string_view connect, std::string_view scheme);         // the password a connect string
                                                                                        // carries (Windows-1252), or
                                                                                        // empty; null: it carries none
    SqlDialect dialect;                                                                 // how it reads statement texts
    std::span<const OwnFailure> failures;                                               // its own codes
    std::string (*codeText)(std::int32_t code);  // the text of a code of its database library, or null
    void (*prepare)();                           // process-wide settings made before its first connection, or null
    std::string_view help;                       // what it is, for the help of --db
};

// Every back end, in the order their schemes are tried.
std::span<const BackendRow> backendTable();

// The back end that the connect string names, with `scheme` set to the prefix that named
// it (empty for a bare path); null when it begins with a scheme that no row knows.
// Schemes are tried in the table's order; a connect string without any is a bare path.
const BackendRow* backendFor(std::string_view connect, std::string_view& scheme);

// Whether the connect string begins with a scheme of two or more characters ("xyz:"); a
// shorter one ("C:") is part of a path.
bool hasScheme(std::string_view connect);

// Every form of connect string, for messages: "sqlite:PATH, PATH, ... or echo:".
std::string schemeForms();

// The lines of the help of --db that tell the back ends, each `indent` blanks in: its
// forms of connect string and what it is.
std::string connectHelp(std::size_t indent);

}  // namespace tabload::native::sql
