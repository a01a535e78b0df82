// Conversion of register data files in both directions: inbound (a file received from a
// register becomes host text) and outbound (host text becomes a file for a register),
// framed (records "D", "P" and "E" with the register's number) or unframed (only the
// character set changes).
#pragma once

#include <cstdint>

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

// The first argument of a conversion outside its limits (see convertADS); None when all fit.
ConvertArgumentProblem checkConvertArguments(std::int32_t fromRegister, std::int32_t framed,
                                             std::int32_t registerNumber, std::int32_t maxRecordLength,
                                             const char* recordSuffix);

// The first filter value outside its limits (see convertADSNew); None when all fit.
ConvertArgumentProblem checkLineFilter(std::int32_t filterPosition, std::int32_t filterLength,
                                       const char* filterText);

// Whether both paths name one existing file.
bool isSameFile(const char* inputFile, const char* outputFile);

// Converts `inputFile` into `outputFile` (created or emptied). `fromRegister` non-zero:
// inbound, filtered by lineFilter; zero: outbound. `framed` non-zero: records with the
// register's number. Outbound only: `registerNumber` 0 to 999, `maxRecordLength` the longest
// framed record (prefix included, line end excluded; at most 2048, greater than the first
// record's prefix; ignored unframed), `recordSuffix` (at most 7 characters) after the number
// in each line's first record and in the end record. Returns 1 once both files are closed;
// 0, before any file is opened, for arguments outside those limits and when both paths name
// one file (emptying the output would lose the input); 0 when the input cannot be opened for
// reading and update, or the output cannot be created (no output is left).
std::int32_t convertADS(const char* inputFile, const char* outputFile, std::int32_t fromRegister,
                        std::int32_t framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                        const char* recordSuffix);

// Stores the filter into lineFilter, then converts as convertADS. Returns 0 and leaves
// lineFilter unchanged when any argument is outside its limits (see convertADS; the filter:
// a text of at most 79 characters, a position not below -1, a length not below 0).
std::int32_t convertADSNew(const char* inputFile, const char* outputFile, std::int32_t fromRegister,
                           std::int32_t framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                           const char* recordSuffix, std::int32_t filterPosition, std::int32_t filterLength,
                           const char* filterText);

}  // namespace tabload
