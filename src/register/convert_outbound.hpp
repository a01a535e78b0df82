// Outbound conversion: host text becomes a register file. Framed, every line goes out as
// "P" records while more of it follows and a "D" record at its end, each with the record
// letter and the register number, and an end record closes the file; unframed, only the
// character set changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "register/convert_output.hpp"

namespace tabload {

class Outbound {
public:
    // `maxRecordLength`: the longest framed record, prefix included (ignored unframed);
    // `recordSuffix`: at most 7 characters, null for none.
    Outbound(OutputBlock& out, bool framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
             const char* recordSuffix);

    // Converts the next piece of host text into register bytes; the bytes of `data` may be
    // mapped in place. Its lines end in LF or CR LF; a piece never ends between the CR and
    // the LF of a pair.
    void feed(char* data, std::size_t count);

    // Ends the conversion: a last line without line end is converted as if it had one,
    // then, framed, the end record follows.
    void finish();

    std::uint64_t lines() const { return lines_; }                      // lines read, a last one without line end too
    std::uint64_t linesWritten() const { return linesWritten_; }        // line ends written
    std::uint64_t unheld() const { return unheld_; }                    // characters the register set cannot hold
    std::uint64_t firstUnheldLine() const { return firstUnheldLine_; }  // the line (from 1) of the first; 0: none

private:
    void feedFramed(char* data, std::size_t count);
    // Converts the lines from data[i] on that each go out as one record, as long as the
    // whole of the next one lies in the piece: the prefix in one store, the line mapped and
    // copied in one pass into the output's room, the room checked once a line. Returns where the
    // first line that it leaves to the record-by-record way begins (count when none).
    std::size_t oneRecordLines(const char* data, std::size_t count, std::size_t i);
    // Converts host text, already mapped into register bytes, record by record: the longer
    // lines, and the lines cut by the end of a piece.
    void recordByRecord(const char* data, std::size_t count);
    // Counts `count` characters that the register set cannot hold, the first of them in
    // line `line` (from 1).
    void noteUnheld(std::uint64_t count, std::uint64_t line);
    // Opens a record with `prefix` of `bytes` bytes and `length` characters: a line's
    // first record carries the suffix, its others not.
    void startRecord(const char* prefix, std::size_t bytes, std::size_t length);
    // Ends the line's last record as a "D" record with its line end, or drops it when it
    // holds no more than the letter and the number.
    void endLine();

    OutputBlock& out_;                   // the register file
    bool framed_;                        // records with letter and number
    std::size_t maxRecord_;              // longest record, prefix included
    char number_[12] = {};               // the register number, three digits
    char suffix_[14] = {};               // after the number in first and end records, LF as CR LF
    std::size_t suffixBytes_ = 0;        // bytes in suffix_
    char first_[32] = {};                // prefix of a line's first record, as written
    std::size_t firstBytes_ = 0;         // bytes in first_
    std::size_t firstLength_ = 0;        // characters of first_, a CR LF of the suffix as one
    char next_[13] = {};                 // prefix of the records that continue a line
    std::size_t nextLength_ = 0;         // characters in next_
    std::size_t emptyBound_ = 0;         // a record not longer than this holds no data
    std::size_t recordStart_ = 0;        // where the current record begins in the output
    std::size_t counter_ = 0;            // characters of the current record, prefix included
    bool lineOpen_ = false;              // a line has begun and is not yet written
    std::uint64_t lines_ = 0;            // lines read
    std::uint64_t linesWritten_ = 0;     // line ends written
    std::uint64_t unheld_ = 0;           // characters the register set cannot hold
    std::uint64_t firstUnheldLine_ = 0;  // the line of the first of them; 0: none
};

}  // namespace tabload
