// Inbound conversion: a register file becomes host text. Framed, the record letter and the
// register number of every record are dropped, a "P" record's data joins the next record,
// and the end record ends the data; every line passes the line filter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "register/convert_output.hpp"
#include "register/line_filter.hpp"

namespace tabload {

// The input once more, read from its start: for a line kept by a filter whose field lies
// beyond the part of the line held in memory.
class ConvertSource {
public:
    virtual ~ConvertSource() = default;
    // Reads up to `count` bytes as they are on disk; 0 at the end or after a read error.
    virtual std::size_t read(char* buffer, std::size_t count) = 0;
};

class Inbound {
public:
    // `replay`: a second reading of the input; needed only when needsReplay(filter).
    Inbound(OutputBlock& out, bool framed, const LineFilter& filter, ConvertSource* replay);

    // Whether a line may need more held data than fits in memory, and so a second reading.
    static bool needsReplay(const LineFilter& filter);

    // Converts the next piece of register bytes into host text; the piece begins at byte
    // `offset` of the input, and its bytes may be mapped in place. Its lines end in LF or
    // CR LF; a piece never ends between the CR and the LF of a pair. False once the end
    // record has been met: the conversion ends there.
    bool feed(char* data, std::size_t count, std::uint64_t offset);

    // Ends the conversion: a line begun and not written is written as if it had its line end.
    void finish();

    std::uint64_t lines() const { return lines_; }                // records (lines unframed) read
    std::uint64_t linesWritten() const { return linesWritten_; }  // lines written
    bool endMet() const { return endMet_; }                       // the end record was met
    std::uint64_t endOffset() const { return endOffset_; }        // input offset of the end record

private:
    enum class Verdict { Open, Keep, Drop };

    // Converts the records from data[i] on that each carry a whole line ("D" and the like)
    // and lie whole in the piece: the letter and the number dropped, the data mapped and
    // copied in one pass into the output's room, the filter applied to the line there.
    // Returns where the first record that it leaves to the record-by-record way begins
    // (count when none): a "P" or "E" record, a short one, one cut by the piece's end.
    std::size_t wholeRecords(const char* data, std::size_t count, std::size_t i);
    // Converts register bytes, already mapped, record by record; false once the end record
    // has been met.
    bool recordByRecord(const char* data, std::size_t count, std::uint64_t offset);
    void startLine(std::uint64_t offset);
    // Appends data of the current line: written at once when the line is known to be kept,
    // held while the filter has not seen enough of it.
    void lineData(const char* p, std::size_t count);
    // Writes the line's data seen so far.
    void writeHeld();
    // Writes the line's first dataCount_ data characters from the second reading.
    void replayHeld();
    // Reads the next block of the second reading; false at its end.
    bool replayRefill();
    // The next character of the second reading, a CR LF pair as one LF; false at the end
    // of the data.
    bool replayNext(char& c);
    // Ends the current line: written with its line end unless the filter dropped it.
    void endLine();

    static constexpr int HOLD_SIZE = 4096;    // line data held while the filter cannot decide
    static constexpr int REPLAY_SIZE = 4096;  // bytes of the second reading taken at once

    OutputBlock& out_;                        // the host text
    bool framed_;                             // records with letter and number
    const LineFilter& filter_;                // the filter in force
    ConvertSource* replay_;                   // second reading, for needsReplay filters
    std::uint64_t threshold_ = 0;             // data characters after which the filter decides; 0: no filter
    bool filtering_ = false;                  // the filter can drop lines
    bool fieldWanted_ = false;                // the filter text is long enough to match at all
    bool atLineStart_ = true;                 // the next character opens a record
    bool lineOpen_ = false;                   // a line has begun and is not yet written
    bool continued_ = false;                  // the current record's line goes on in the next record
    int skip_ = 0;                            // characters of the record still to drop
    Verdict verdict_ = Verdict::Keep;         // the filter's decision on the current line
    std::uint64_t dataCount_ = 0;             // data characters of the line seen while undecided
    std::uint64_t lineOffset_ = 0;            // input offset of the line's first byte
    std::uint64_t replayed_ = 0;              // input bytes the second reading has passed
    char replayBuffer_[REPLAY_SIZE];          // bytes of the second reading not yet taken
    std::size_t replayStart_ = 0;             // next byte to take from replayBuffer_
    std::size_t replayEnd_ = 0;               // bytes held in replayBuffer_
    bool replayEnded_ = false;                // the second reading has no more bytes
    char hold_[HOLD_SIZE];                    // the line's data while undecided
    int holdSize_ = 0;                        // bytes in hold_
    bool overflowed_ = false;                 // the undecided data did not fit in hold_
    char field_[LineFilter::TEXT_ROOM] = {};  // the line's characters at the filter position
    std::uint64_t lines_ = 0;                 // records read
    std::uint64_t linesWritten_ = 0;          // lines written
    bool endMet_ = false;                     // the end record was met
    std::uint64_t endOffset_ = 0;             // input offset of the end record

    static constexpr std::size_t LINE_ROOM = 2048;  // longest line taken whole
};

}  // namespace tabload
