#include "register/convert.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "host/file_system.hpp"
#include "register/line_filter.hpp"
#include "register/umlaut_table.hpp"
#include "text/text_file.hpp"

namespace tabload {

namespace {

// The input is read in large blocks. Reading 2048 bytes at a time, with a more-data flag
// cleared by the first short read, gives the same output: the text-mode reader returns a
// short block only at the end of the data, and the conversion ends at an end record
// whatever block it lies in, so no block boundary shows in what is written.
constexpr int BLOCK_SIZE = 1 << 16;       // input bytes converted at once
constexpr int OUT_SIZE = 1 << 16;         // output bytes gathered before a write
constexpr int RECORD_ROOM = 2048;         // longest framed record, prefix included
constexpr int REGISTER_PREFIX = 4;        // record letter and three digits
constexpr int SUFFIX_ROOM = 7;            // longest record suffix
constexpr int HOLD_SIZE = 4096;           // line data held while the filter cannot decide
constexpr int REPLAY_SIZE = 4096;         // bytes of a second reading taken at once

constexpr std::uint64_t ONES = 0x0101010101010101ULL;   // 0x01 in every byte of a word
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;  // the high bit of every byte
constexpr std::uint64_t LOWS = 0x7F7F7F7F7F7F7F7FULL;   // the low seven bits of every byte

// Nonzero when a byte of the eight in `w` may change outbound: 0x80 or above, or NUL.
inline std::uint64_t outboundSuspects(std::uint64_t w) { return (w | ((w - ONES) & ~w)) & HIGHS; }

// Nonzero when a byte of the eight in `w` may change inbound: below 0x20 (NUL, Ctrl-Z), or
// in 0x5B to 0x5D or 0x7B to 0x7E once the 0x20 bit is set, a few others with them.
inline std::uint64_t inboundSuspects(std::uint64_t w) {
    const std::uint64_t low = w & LOWS;
    const std::uint64_t atLeast7B = ((low | 0x2020202020202020ULL) + 0x0505050505050505ULL) & HIGHS;
    const std::uint64_t below20 = ~(low + 0x6060606060606060ULL) & HIGHS;
    return atLeast7B | below20;
}

// Copies `count` bytes from `from` to `to`, each through `map`; eight bytes at once where
// `suspects` finds none that could change.
template <std::uint64_t (*suspects)(std::uint64_t)>
inline void mapBytes(char* to, const char* from, std::size_t count, const ByteMap& map) {
    const auto* s = reinterpret_cast<const unsigned char*>(from);
    auto* d = reinterpret_cast<unsigned char*>(to);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (suspects(w) == 0) {
            std::memcpy(d + i, &w, 8);
            continue;
        }
        for (std::size_t k = i; k < i + 8; ++k) d[k] = map[s[k]];
    }
    for (; i < count; ++i) d[i] = map[s[i]];
}

// Host text to register bytes.
inline void mapOutbound(char* to, const char* from, std::size_t count) {
    mapBytes<outboundSuspects>(to, from, count, outboundMap);
}
// Register bytes to host text.
inline void mapInbound(char* to, const char* from, std::size_t count) {
    mapBytes<inboundSuspects>(to, from, count, inboundMap);
}

// Nonzero when a byte of the eight in `w` may change outbound or is an LF.
inline std::uint64_t outboundSuspectsOrLineEnd(std::uint64_t w) {
    constexpr std::uint64_t LFS = 0x0A0A0A0A0A0A0A0AULL;
    const std::uint64_t lf = w ^ LFS;
    return outboundSuspects(w) | ((lf - ONES) & ~lf & HIGHS);
}

// Copies `count` bytes at most from `from` to `to`, each through `map`, up to the first LF
// (not copied); returns the number copied. `suspects` must find every LF; eight bytes are
// copied at once where it finds none.
template <std::uint64_t (*suspects)(std::uint64_t)>
inline std::size_t mapToLineEnd(char* to, const char* from, std::size_t count, const ByteMap& map) {
    const auto* s = reinterpret_cast<const unsigned char*>(from);
    auto* d = reinterpret_cast<unsigned char*>(to);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (suspects(w) == 0) {
            std::memcpy(d + i, &w, 8);
            continue;
        }
        for (std::size_t k = i; k < i + 8; ++k) {
            if (s[k] == '\n') return k;
            d[k] = map[s[k]];
        }
    }
    for (; i < count; ++i) {
        if (s[i] == '\n') return i;
        d[i] = map[s[i]];
    }
    return count;
}

// Register bytes to host text up to the first LF (LF is below 0x20, so a suspect).
inline std::size_t mapInboundToLineEnd(char* to, const char* from, std::size_t count) {
    return mapToLineEnd<inboundSuspects>(to, from, count, inboundMap);
}

// Host text to register bytes up to the first LF.
inline std::size_t mapOutboundToLineEnd(char* to, const char* from, std::size_t count) {
    return mapToLineEnd<outboundSuspectsOrLineEnd>(to, from, count, outboundMap);
}

using Mapper = void (*)(char* to, const char* from, std::size_t count);

// Output text gathered in large pieces and handed to the text-mode file.
class Output {
public:
    explicit Output(TextFile& file) : file_(file) {}

    // Appends `count` bytes unchanged.
    void put(const char* data, std::size_t count) {
        while (count > 0) {
            if (size_ == OUT_SIZE) flush();
            std::size_t take = std::min(count, static_cast<std::size_t>(OUT_SIZE - size_));
            std::memcpy(buffer_ + size_, data, take);
            size_ += static_cast<int>(take);
            data += take;
            count -= take;
        }
    }
    // Appends one byte.
    void putChar(char c) {
        if (size_ == OUT_SIZE) flush();
        buffer_[size_++] = c;
    }
    // Appends `count` bytes, each through `map`.
    void putMapped(const char* data, std::size_t count, Mapper map) {
        while (count > 0) {
            if (size_ == OUT_SIZE) flush();
            std::size_t take = std::min(count, static_cast<std::size_t>(OUT_SIZE - size_));
            map(buffer_ + size_, data, take);
            size_ += static_cast<int>(take);
            data += take;
            count -= take;
        }
    }
    // Appends host text as register bytes up to the first LF, at most `count`, without a
    // write in between (the room must have been reserved); returns the number taken.
    std::size_t putOutboundLine(const char* data, std::size_t count) {
        std::size_t take = std::min(count, static_cast<std::size_t>(OUT_SIZE - size_));
        std::size_t got = mapOutboundToLineEnd(buffer_ + size_, data, take);
        size_ += static_cast<int>(got);
        return got;
    }

    // Appends register bytes as host text up to the first LF, at most `count`; returns the
    // number taken (the LF not included).
    std::size_t putInboundLine(const char* data, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            if (size_ == OUT_SIZE) flush();
            std::size_t take = std::min(count - done, static_cast<std::size_t>(OUT_SIZE - size_));
            std::size_t got = mapInboundToLineEnd(buffer_ + size_, data + done, take);
            size_ += static_cast<int>(got);
            done += got;
            if (got < take) break;
        }
        return done;
    }

    // Makes room for `count` more bytes without a write in between.
    void reserve(int count) {
        if (OUT_SIZE - size_ < count) flush();
    }
    int size() const { return size_; }  // bytes gathered
    // Replaces the byte at `at` (below size()).
    void patch(int at, char c) { buffer_[at] = c; }
    // Drops the bytes from `at` on.
    void cut(int at) { size_ = at; }

    // Hands everything gathered to the file.
    void flush() {
        if (size_ > 0) file_.write(buffer_, size_);  // write errors go undetected
        size_ = 0;
    }

private:
    TextFile& file_;          // where the text goes
    char buffer_[OUT_SIZE];   // gathered bytes
    int size_ = 0;            // bytes in buffer_
};

// Host text to a register file. A framed record is built in place in the output: its
// prefix is written first and its letter becomes "P" when more data of the line follows.
class Outbound {
public:
    Outbound(Output& out, bool framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
             const char* recordSuffix)
        : out_(out), framed_(framed), maxRecord_(maxRecordLength) {
        std::snprintf(number_, sizeof number_, "%03d", static_cast<int>(registerNumber));
        std::snprintf(suffix_, sizeof suffix_, "%s", recordSuffix != nullptr ? recordSuffix : "");
        firstLength_ = std::snprintf(first_, sizeof first_, "D%s%s", number_, suffix_);
        nextLength_ = std::snprintf(next_, sizeof next_, "D%s", number_);
        emptyBound_ = static_cast<int>(std::strlen(number_)) + 1;
    }

    // Converts the next `count` bytes of host text.
    void feed(const char* data, std::size_t count) {
        if (count == 0) return;
        if (!framed_) {
            out_.putMapped(data, count, mapOutbound);
            lineOpen_ = data[count - 1] != '\n';
            return;
        }
        std::size_t i = 0;
        while (i < count) {
            if (!lineOpen_) startRecord(first_, firstLength_);
            // Data up to the line end or until the record is full.
            std::size_t room = static_cast<std::size_t>(maxRecord_ - counter_);
            std::size_t got = out_.putOutboundLine(data + i, std::min(room, count - i));
            counter_ += static_cast<int>(got);
            i += got;
            if (i == count) break;  // the line goes on in the next block
            if (data[i] == '\n') {
                ++i;
                endLine();
            } else {  // a full record meets more data of its line
                out_.patch(recordStart_, 'P');
                out_.putChar('\n');
                startRecord(next_, nextLength_);
            }
        }
    }

    // Ends the conversion: a last line without line end is converted as if it had one, then,
    // framed, the end record follows.
    void finish() {
        if (!framed_) {
            if (lineOpen_) out_.putChar('\n');
            return;
        }
        if (lineOpen_) endLine();
        out_.putChar('E');
        out_.put(number_, std::strlen(number_));
        out_.put(suffix_, std::strlen(suffix_));
    }

private:
    // Opens a record with `prefix`: a line's first record carries the suffix, its others not.
    void startRecord(const char* prefix, int length) {
        out_.reserve(RECORD_ROOM + 2);  // the whole record and its line end stay in the output
        recordStart_ = out_.size();
        out_.put(prefix, static_cast<std::size_t>(length));
        counter_ = length;
        lineOpen_ = true;
    }

    // Ends the line's last record as a "D" record with its line end, or drops it when it
    // holds no more than the letter and the number.
    void endLine() {
        if (counter_ > emptyBound_) {
            out_.putChar('\n');
        } else {
            out_.cut(recordStart_);
        }
        lineOpen_ = false;
    }

    Output& out_;                        // the register file
    bool framed_;                        // records with letter and number
    int maxRecord_;                      // longest record, prefix included
    char number_[12] = {};               // the register number, three digits
    char suffix_[SUFFIX_ROOM + 1] = {};  // after the number in first and end records
    char first_[1 + 11 + SUFFIX_ROOM + 1] = {};  // prefix of a line's first record
    int firstLength_ = 0;                // characters in first_
    char next_[1 + 11 + 1] = {};         // prefix of the records that continue a line
    int nextLength_ = 0;                 // characters in next_
    int emptyBound_ = 0;                 // a record not longer than this holds no data
    int recordStart_ = 0;                // where the current record begins in the output
    int counter_ = 0;                    // characters of the current record, prefix included
    bool lineOpen_ = false;              // a line has begun and is not yet written
};

// A second reading of the input, used to write a line whose filter field lies beyond the
// held data: it re-reads the line from its first character.
class Replay {
public:
    bool open(const char* path) { return file_.open(path, TextFile::Mode::Read); }

    // Moves on to text offset `offset` (never backwards).
    void skipTo(std::uint64_t offset) {
        while (position_ < offset) {
            if (start_ == end_ && !refill()) return;
            std::uint64_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(end_ - start_), offset - position_);
            start_ += static_cast<int>(take);
            position_ += take;
        }
    }

    // The next character; false at the end of the data.
    bool next(char& c) {
        if (start_ == end_ && !refill()) return false;
        c = buffer_[start_++];
        ++position_;
        return true;
    }

private:
    bool refill() {
        int got = file_.read(buffer_, REPLAY_SIZE);
        start_ = 0;
        end_ = got > 0 ? got : 0;
        return end_ > 0;
    }

    TextFile file_;               // the input, opened once more for reading
    char buffer_[REPLAY_SIZE];    // bytes read and not yet taken
    int start_ = 0;               // next byte to take
    int end_ = 0;                 // bytes held
    std::uint64_t position_ = 0;  // text offset of buffer_[start_]
};

// A register file to host text, each line passing lineFilter.
class Inbound {
public:
    Inbound(Output& out, bool framed, const LineFilter& filter, Replay* replay)
        : out_(out), framed_(framed), filter_(filter), replay_(replay) {
        threshold_ = filter_.threshold();
        filtering_ = threshold_ > 0;
        fieldWanted_ = filtering_ && std::strlen(filter_.text) >= static_cast<std::size_t>(filter_.length);
    }

    // Whether a line may need more held data than fits in memory, and so a second reading.
    static bool needsReplay(const LineFilter& filter) { return filter.threshold() > HOLD_SIZE; }

    // Converts the next `count` bytes, which begin at text offset `offset` of the input.
    // False once the end record has been met: the conversion ends there.
    bool feed(const char* data, std::size_t count, std::uint64_t offset) {
        if (count == 0) return true;
        if (!framed_ && !filtering_) {  // only the character set changes
            out_.putMapped(data, count, mapInbound);
            lineOpen_ = data[count - 1] != '\n';
            atLineStart_ = !lineOpen_;
            return true;
        }
        std::size_t i = 0;
        while (i < count) {
            if (atLineStart_) {
                char c = data[i];
                if (framed_ && (c == 'E' || c == 'e')) return false;
                if (!lineOpen_) startLine(offset + i);
                if (framed_) {
                    continued_ = c == 'P' || c == 'p';
                    skip_ = REGISTER_PREFIX;
                }
                atLineStart_ = false;
            }
            if (skip_ > 0) {
                // The letter and the number are dropped; a line end cuts a short record off.
                while (skip_ > 0 && i < count && data[i] != '\n') {
                    ++i;
                    --skip_;
                }
                if (i == count) break;
                skip_ = 0;
            }
            const char* p = data + i;
            std::size_t span;
            if (verdict_ == Verdict::Keep) {
                span = out_.putInboundLine(p, count - i);  // maps as it looks for the line end
            } else {
                const void* lf = std::memchr(p, '\n', count - i);
                span = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : count - i;
                lineData(p, span);
            }
            i += span;
            if (i < count) {  // at the line end
                ++i;
                if (!continued_) endLine();
                atLineStart_ = true;
            }
        }
        return true;
    }

    // Ends the conversion: a line begun and not written is written as if it had its line end.
    void finish() {
        if (lineOpen_) endLine();
    }

private:
    enum class Verdict { Open, Keep, Drop };

    void startLine(std::uint64_t offset) {
        lineOpen_ = true;
        verdict_ = filtering_ ? Verdict::Open : Verdict::Keep;
        dataCount_ = 0;
        holdSize_ = 0;
        overflowed_ = false;
        lineOffset_ = offset;
    }

    // Appends data of the current line: written at once when the line is known to be kept,
    // held while the filter has not seen enough of it.
    void lineData(const char* p, std::size_t count) {
        if (count == 0) return;
        if (verdict_ == Verdict::Keep) {
            out_.putMapped(p, count, mapInbound);
            return;
        }
        if (verdict_ == Verdict::Drop) return;

        std::uint64_t need = threshold_ - dataCount_;
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, need));
        if (fieldWanted_) {
            // Keep the characters that the filter compares.
            std::uint64_t from = std::max<std::uint64_t>(dataCount_, static_cast<std::uint64_t>(filter_.position));
            std::uint64_t to = dataCount_ + take;
            for (std::uint64_t k = from; k < to; ++k) {
                field_[k - static_cast<std::uint64_t>(filter_.position)] =
                    static_cast<char>(inboundMap[static_cast<unsigned char>(p[k - dataCount_])]);
            }
        }
        if (!overflowed_) {
            if (take <= static_cast<std::size_t>(HOLD_SIZE - holdSize_)) {
                mapInbound(hold_ + holdSize_, p, take);
                holdSize_ += static_cast<int>(take);
            } else {
                overflowed_ = true;  // written from a second reading if kept
            }
        }
        dataCount_ += take;
        if (dataCount_ < threshold_) return;

        if (fieldWanted_ && filter_.fieldMatches(field_)) {
            writeHeld();
            verdict_ = Verdict::Keep;
            lineData(p + take, count - take);
        } else {
            verdict_ = Verdict::Drop;
        }
    }

    // Writes the line's data seen so far.
    void writeHeld() {
        if (!overflowed_) {
            out_.put(hold_, static_cast<std::size_t>(holdSize_));
            return;
        }
        // Read the line again from its first character and write its first dataCount_ data
        // characters, following its records as the first reading did.
        replay_->skipTo(lineOffset_);
        std::uint64_t left = dataCount_;
        bool atStart = true;
        int skip = 0;
        char c = 0;
        while (left > 0 && replay_->next(c)) {
            if (atStart) {
                if (framed_) skip = REGISTER_PREFIX;
                atStart = false;
            }
            if (skip > 0 && c != '\n') {
                --skip;
                continue;
            }
            skip = 0;
            if (c == '\n') {  // the line end of a continued record
                atStart = true;
                continue;
            }
            out_.putChar(static_cast<char>(inboundMap[static_cast<unsigned char>(c)]));
            --left;
        }
    }

    // Ends the current line: written with its line end unless the filter dropped it.
    void endLine() {
        if (verdict_ == Verdict::Open) {
            writeHeld();  // too short to hold the field: kept
            verdict_ = Verdict::Keep;
        }
        if (verdict_ == Verdict::Keep) out_.putChar('\n');
        lineOpen_ = false;
    }

    Output& out_;                   // the host text
    bool framed_;                   // records with letter and number
    const LineFilter& filter_;      // the filter in force
    Replay* replay_;                // second reading, for needsReplay filters
    std::uint64_t threshold_ = 0;   // data characters after which the filter decides; 0: no filter
    bool filtering_ = false;        // the filter can drop lines
    bool fieldWanted_ = false;      // the filter text is long enough to match at all
    bool atLineStart_ = true;       // the next character opens a record
    bool lineOpen_ = false;         // a line has begun and is not yet written
    bool continued_ = false;        // the current record's line goes on in the next record
    int skip_ = 0;                  // characters of the record still to drop
    Verdict verdict_ = Verdict::Keep;  // the filter's decision on the current line
    std::uint64_t dataCount_ = 0;   // data characters of the line seen while undecided
    std::uint64_t lineOffset_ = 0;  // text offset of the line's first character
    char hold_[HOLD_SIZE];          // the line's data while undecided
    int holdSize_ = 0;              // bytes in hold_
    bool overflowed_ = false;       // the undecided data did not fit in hold_
    char field_[LineFilter::TEXT_ROOM] = {};  // the line's characters at the filter position
};

// Everything one conversion works with, allocated once per call.
struct Work {
    explicit Work(TextFile& file) : out(file) {}
    char block[BLOCK_SIZE];  // input bytes being converted
    Output out;              // the converted text
    Replay replay;           // second reading of the input, when the filter needs it
};

}  // namespace

bool isSameFile(const char* inputFile, const char* outputFile) {
    if (inputFile == nullptr || outputFile == nullptr) return false;
    return fileSystem().sameFile(inputFile, outputFile);
}

ConvertArgumentProblem checkConvertArguments(std::int32_t fromRegister, std::int32_t framed,
                                             std::int32_t registerNumber, std::int32_t maxRecordLength,
                                             const char* recordSuffix) {
    if (fromRegister != 0) return ConvertArgumentProblem::None;  // inbound reads none of them
    if (registerNumber < 0 || registerNumber > 999) return ConvertArgumentProblem::RegisterNumber;
    std::size_t suffixLength = recordSuffix != nullptr ? std::strlen(recordSuffix) : 0;
    if (suffixLength > static_cast<std::size_t>(SUFFIX_ROOM)) return ConvertArgumentProblem::RecordSuffix;
    if (framed != 0 && (maxRecordLength > RECORD_ROOM ||
                        maxRecordLength <= REGISTER_PREFIX + static_cast<std::int32_t>(suffixLength))) {
        return ConvertArgumentProblem::MaxRecordLength;
    }
    return ConvertArgumentProblem::None;
}

ConvertArgumentProblem checkLineFilter(std::int32_t filterPosition, std::int32_t filterLength,
                                       const char* filterText) {
    if (filterText != nullptr && std::strlen(filterText) >= static_cast<std::size_t>(LineFilter::TEXT_ROOM)) {
        return ConvertArgumentProblem::FilterText;
    }
    if (filterPosition < -1) return ConvertArgumentProblem::FilterPosition;
    if (filterLength < 0) return ConvertArgumentProblem::FilterLength;
    return ConvertArgumentProblem::None;
}

std::int32_t convertADS(const char* inputFile, const char* outputFile, std::int32_t fromRegister,
                        std::int32_t framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                        const char* recordSuffix) {
    if (checkConvertArguments(fromRegister, framed, registerNumber, maxRecordLength, recordSuffix) !=
        ConvertArgumentProblem::None) {
        return 0;
    }
    if (isSameFile(inputFile, outputFile)) return 0;  // emptying the output would lose the input
    const bool inbound = fromRegister != 0;
    if (framed == 0) maxRecordLength = RECORD_ROOM;

    TextFile input;
    TextFile output;
    std::unique_ptr<Work> work(new (std::nothrow) Work(output));
    if (!work) return 0;
    if (!input.open(inputFile, TextFile::Mode::ReadUpdate)) return 0;
    const LineFilter filter = lineFilter;
    const bool replay = inbound && Inbound::needsReplay(filter);
    if (replay && !work->replay.open(inputFile)) return 0;
    if (!output.open(outputFile, TextFile::Mode::WriteUpdate)) {
        input.close();
        return 0;
    }

    if (inbound) {
        std::unique_ptr<Inbound> converter(new (std::nothrow) Inbound(work->out, framed != 0, filter,
                                                                       replay ? &work->replay : nullptr));
        if (!converter) {
            input.close();
            output.close();
            return 0;
        }
        std::uint64_t offset = 0;
        for (;;) {
            int got = input.read(work->block, BLOCK_SIZE);
            if (got <= 0) break;
            if (!converter->feed(work->block, static_cast<std::size_t>(got), offset)) break;
            offset += static_cast<std::uint64_t>(got);
        }
        converter->finish();
    } else {
        std::unique_ptr<Outbound> converter(new (std::nothrow) Outbound(work->out, framed != 0, registerNumber,
                                                                         maxRecordLength, recordSuffix));
        if (!converter) {
            input.close();
            output.close();
            return 0;
        }
        for (;;) {
            int got = input.read(work->block, BLOCK_SIZE);
            if (got <= 0) break;
            converter->feed(work->block, static_cast<std::size_t>(got));
        }
        converter->finish();
    }
    work->out.flush();
    output.close();
    input.close();
    return 1;
}

std::int32_t convertADSNew(const char* inputFile, const char* outputFile, std::int32_t fromRegister,
                           std::int32_t framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                           const char* recordSuffix, std::int32_t filterPosition, std::int32_t filterLength,
                           const char* filterText) {
    if (checkLineFilter(filterPosition, filterLength, filterText) != ConvertArgumentProblem::None ||
        checkConvertArguments(fromRegister, framed, registerNumber, maxRecordLength, recordSuffix) !=
            ConvertArgumentProblem::None) {
        return 0;
    }
    setLineFilter(filterPosition, filterLength, filterText);
    return convertADS(inputFile, outputFile, fromRegister, framed, registerNumber, maxRecordLength, recordSuffix);
}

}  // namespace tabload
