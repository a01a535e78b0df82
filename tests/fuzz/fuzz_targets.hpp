// Fuzz harnesses of the core's parsers. Each takes any bytes, drives one parser with them
// against the test fakes and checks what must hold for every input. The libFuzzer entries
// and the unit test that replays the stored corpora call the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tabload::fuzz {

// Receives the description of a broken invariant. The default prints it to stderr and
// aborts, so that libFuzzer keeps the input; the replay test records it instead.
using FailureHandler = void (*)(const std::string& what);

// Installs `handler` (null: the default) and returns the one it replaces.
FailureHandler setFailureHandler(FailureHandler handler);

// The delimited import. The first bytes choose the delimiter, the column formats, the last
// format index, the block size, the commit interval and a database failure; the rest is
// the file. Every executed statement fits its room and is an INSERT of a list that passes
// the value check, or "commit"; no line is lost when the result is 1.
int fuzzCsvImport(const std::uint8_t* data, std::size_t size);

// The standard CSV reading. The first bytes choose the delimiter and the block size; the
// rest is the file. The splitter's fields and line ends are those of its rule written a
// second way, and every record of text columns gives a plain value list.
int fuzzCsvStandard(const std::uint8_t* data, std::size_t size);

// The value check on any bytes, and on lists joined from valid literals (which must pass)
// and from those lists spoilt in ways that must fail.
int fuzzValueCheck(const std::uint8_t* data, std::size_t size);

// The fixed-width import. The first bytes choose the layout (starts and lengths, negative
// and huge ones included, formats), the key, the record types, the commit interval and a
// database failure; the rest is the file.
int fuzzFixedImport(const std::uint8_t* data, std::size_t size);

// The register conversion, both directions, framed and unframed, with arguments inside
// and outside their limits. Arguments outside them give 0 and touch no file; the text of
// the input, cleaned of what the register character set cannot carry, comes back byte for
// byte through outbound and inbound framed conversion.
int fuzzConvert(const std::uint8_t* data, std::size_t size);

// The native back end's recogniser of plain INSERT statements, on any bytes and on the
// statements that the delimited import composes.
int fuzzInsertParser(const std::uint8_t* data, std::size_t size);

}  // namespace tabload::fuzz
