// Conversion of register data files in both directions: inbound (a file received from a
// register becomes host text) and outbound (host text becomes a file for a register),
// framed (records "D", "P" and "E" with the register's number) or unframed (only the
// character set changes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/file_system.hpp"

namespace tabload {

// Which argument of a conversion lies outside its limits.
enum class ConvertArgumentProblem {
    None,             // all fit
    RegisterNumber,   // outbound: not 0 to 999
    RecordSuffix,     // outbound: longer than 7 characters
    MaxRecordLength,  // outbound, framed: over 2048, or not greater than the first record's prefix
    FilterText,       // longer than 79 characters
    FilterPosition,   // below -1
    FilterLength,     // below 0
};

// How a conversion ended.
enum class ConvertStatus {
    Done,              // the whole input converted, the output written and closed
    BadArgument,       // an argument outside its limits; no file was opened
    SameFile,          // input and output name one file; no file was opened
    InputNotOpened,    // the input cannot be opened for reading and update; no output made
    OutputNotCreated,  // the output cannot be created; nothing written
    InputNotRead,      // reading the input failed part way; the output file keeps what it held
    OutputIncomplete,  // a write, the sync or the rename of the output failed; it keeps what it held
    NoMemory,          // no room for the working blocks; no output made
};

// What one conversion did.
struct ConvertOutcome {
    ConvertStatus status = ConvertStatus::Done;                      // how it ended
    ConvertArgumentProblem argument = ConvertArgumentProblem::None;  // BadArgument: which one
    FileError fileError = FileError::None;                           // why an open, read, write or close failed
    std::uint64_t bytesRead = 0;        // input bytes taken, up to the end of the data or the end record
    std::uint64_t bytesWritten = 0;     // output bytes written
    std::uint64_t linesRead = 0;        // input lines (records when framed inbound) taken
    std::uint64_t linesWritten = 0;     // output lines (records when framed outbound), line ends written
    std::uint64_t unheld = 0;           // outbound: characters the register set cannot hold (they pass unchanged)
    std::uint64_t firstUnheldLine = 0;  // outbound: the input line (from 1) of the first of them; 0: none

    // The result of the exports: 1 for Done, else 0.
    std::int32_t result() const { return status == ConvertStatus::Done ? 1 : 0; }
    // Whether the conversion failed after its output was opened: a named plain file then
    // keeps what it held, while a pipe, a device or a stream has received part of it.
    bool outputIncomplete() const {
        return status == ConvertStatus::InputNotRead || status == ConvertStatus::OutputIncomplete;
    }
};

// Told how far a conversion has got.
class ConvertProgress {
public:
    virtual ~ConvertProgress() = default;
    // `bytesRead` input bytes are converted so far; called after every block.
    virtual void advanced(std::uint64_t bytesRead) = 0;
};

// One conversion (see convertADS for the arguments).
struct ConvertRequest {
    const char* inputFile = nullptr;      // path of the file to convert
    File* inputStream = nullptr;          // if set, read instead of inputFile from where it stands, left open;
                                          // the caller makes sure it is not the output
    File* inputAgain = nullptr;           // with inputStream: a second reading of it from the same place,
                                          // for a filter that reads the input twice; null: none
    const char* outputFile = nullptr;     // path of the converted file, replaced once it is whole
    File* outputStream = nullptr;         // if set, written instead of outputFile, as it stands, left open
    std::int32_t fromRegister = 0;        // non-zero: inbound; zero: outbound
    std::int32_t framed = 0;              // non-zero: records with the register's number
    std::int32_t registerNumber = 0;      // outbound: 0 to 999
    std::int32_t maxRecordLength = 2048;  // outbound, framed: longest record, prefix included
    const char* recordSuffix = nullptr;   // outbound: after the number in first and end records
    ConvertProgress* progress = nullptr;  // told after every block; may be null
    std::size_t blockSize = 0;            // input bytes read at once; 0: the default (1 MiB)
};

// The first argument of a conversion outside its limits (see convertADS); None when all fit.
ConvertArgumentProblem checkConvertArguments(std::int32_t fromRegister, std::int32_t framed,
                                             std::int32_t registerNumber, std::int32_t maxRecordLength,
                                             const char* recordSuffix);

// The first filter value outside its limits (see convertADSNew); None when all fit.
ConvertArgumentProblem checkLineFilter(std::int32_t filterPosition, std::int32_t filterLength, const char* filterText);

// Whether an inbound conversion under a filter at `filterPosition` of `filterLength`
// characters may read its input a second time (for a kept line whose field lies beyond
// the part of the line held in memory); never outbound.
bool readsInputTwice(std::int32_t fromRegister, std::int32_t filterPosition, std::int32_t filterLength);

// Whether both paths name one existing file.
bool isSameFile(const char* inputFile, const char* outputFile);

// Converts as convertADS and tells what happened. The output is written into a new file
// that takes the output's name only once the whole conversion is in it and synced; after
// any failure the output's name keeps what it held before (nothing, for a new name). A
// pipe or a device named as the output, and an outputStream, are written as they stand.
ConvertOutcome convertRegisterFile(const ConvertRequest& request);

// Stores the filter into lineFilter, then converts as convertRegisterFile; BadArgument,
// with lineFilter unchanged, when any argument is outside its limits.
ConvertOutcome convertRegisterFileFiltered(const ConvertRequest& request, std::int32_t filterPosition,
                                           std::int32_t filterLength, const char* filterText);

// Converts `inputFile` into `outputFile` (created, or replaced once complete). `fromRegister` non-zero:
// inbound, filtered by lineFilter; zero: outbound. `framed` non-zero: records with the
// register's number. Outbound only: `registerNumber` 0 to 999, `maxRecordLength` the longest
// framed record (prefix included, line end excluded; at most 2048, greater than the first
// record's prefix; ignored unframed), `recordSuffix` (at most 7 characters) after the number
// in each line's first record and in the end record. Returns 1 once both files are closed
// and everything was written; 0, before any file is opened, for arguments outside those
// limits and when both paths name one file (emptying the output would lose the input); 0
// when the input cannot be opened for reading and update, or the output cannot be created
// (no output is left); 0 when the input could not be read to its end or the output could
// not be written completely (a plain output file then keeps what it held before).
std::int32_t convertADS(const char* inputFile, const char* outputFile, std::int32_t fromRegister, std::int32_t framed,
                        std::int32_t registerNumber, std::int32_t maxRecordLength, const char* recordSuffix);

// Stores the filter into lineFilter, then converts as convertADS. Returns 0 and leaves
// lineFilter unchanged when any argument is outside its limits (see convertADS; the filter:
// a text of at most 79 characters, a position not below -1, a length not below 0).
std::int32_t convertADSNew(const char* inputFile, const char* outputFile, std::int32_t fromRegister,
                           std::int32_t framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                           const char* recordSuffix, std::int32_t filterPosition, std::int32_t filterLength,
                           const char* filterText);

}  // namespace tabload
