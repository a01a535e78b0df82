#include "register/convert_inbound.hpp"

#include <algorithm>
#include <cstring>

#include "register/convert_lanes.hpp"
#include "register/convert_maps.hpp"
#include "register/umlaut_table.hpp"

namespace tabload {

namespace {

constexpr int REGISTER_PREFIX = 4;  // record letter and three digits
constexpr char CTRL_Z = 0x1A;

}  // namespace

Inbound::Inbound(OutputBlock& out, bool framed, const LineFilter& filter, ConvertSource* replay)
    : out_(out), framed_(framed), filter_(filter), replay_(replay) {
    threshold_ = filter_.threshold();
    filtering_ = threshold_ > 0;
    fieldWanted_ = filtering_ && std::strlen(filter_.text) >= static_cast<std::size_t>(filter_.length);
}

bool Inbound::needsReplay(const LineFilter& filter) { return filter.threshold() > HOLD_SIZE; }

bool Inbound::feed(char* data, std::size_t count, std::uint64_t offset) {
    if (count == 0) return true;
    if (!framed_) {
        mapInboundBlock(data, count);
        if (filtering_) return recordByRecord(data, count, offset);
        // Only the character set changes.
        const std::uint64_t ends = out_.putText(data, count);
        lines_ += ends;
        linesWritten_ += ends;
        lineOpen_ = data[count - 1] != '\n';
        atLineStart_ = !lineOpen_;
        return true;
    }
    std::size_t i = 0;
    while (i < count) {
        if (atLineStart_ && !lineOpen_) {
            i = wholeRecords(data, count, i);
            if (i == count) break;
        }
        // The rest of this record, or of the piece, record by record.
        const void* lf = std::memchr(data + i, '\n', count - i);
        const std::size_t end =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : count;
        mapInboundBlock(data + i, end - i);
        if (!recordByRecord(data + i, end - i, offset + i)) return false;
        i = end;
    }
    return true;
}

std::size_t Inbound::wholeRecords(const char* data, std::size_t count, std::size_t i) {
#if defined(__GNUC__) && defined(__SSE2__)
    static const lanes::LaneMap<lanes::inboundChanges> map;
    constexpr std::size_t PREFIX = REGISTER_PREFIX;
    // Working copies of the members, which the stores into the output could otherwise change.
    const bool filtering = filtering_;
    const std::uint64_t threshold = threshold_;
    // The lines go straight into the output's room, which must hold the longest line taken
    // whole, its line end and the stores past them.
    constexpr std::size_t NEED = LINE_ROOM + 64;
    char* to = out_.room(NEED);
    std::size_t free = out_.free();
    std::size_t used = 0;
    std::uint64_t lines = lines_;
    std::uint64_t written = linesWritten_;
    while (count - i >= lanes::WIDTH) {
        // The letter and the number: neither "P" nor "E", and no LF among them (a CR before
        // the LF is dropped with them, as the record-by-record way drops it).
        const char letter = data[i];
        if (letter == 'P' || letter == 'p' || letter == 'E' || letter == 'e') break;
        if ((lanes::where(lanes::load(data + i), '\n') & 0xFu) != 0) break;
        if (free - used < NEED) {
            out_.taken(used);
            to = out_.room(NEED);
            free = out_.free();
            used = 0;
        }
        char* line = to + used;
        const char* from = data + i + PREFIX;
        bool highs = false;
        const std::size_t lf = lanes::copyLine(from, count - i - PREFIX, LINE_ROOM, line, map, highs);
        if (lf == lanes::NO_LINE_FEED) break;
        // The CR of a CR LF pair is no character of the line.
        const std::size_t length = lf > 0 && from[lf - 1] == '\r' ? lf - 1 : lf;
        if (length > LINE_ROOM) break;
        // A line too short to hold the filter's field is kept; a longer one when the field matches.
        bool kept = true;
        if (filtering && length >= threshold) {
            const auto fieldEnd =
                static_cast<std::uint64_t>(filter_.position) + static_cast<std::uint64_t>(filter_.length);
            if (fieldEnd > length) break;  // position and length pass 32 bits: the record-by-record way
            kept = fieldWanted_ && filter_.fieldMatches(line + filter_.position);
        }
        ++lines;
        if (kept) {
            line[length] = '\r';
            line[length + 1] = '\n';
            used += length + 2;
            ++written;
        }
        i += PREFIX + lf + 1;
    }
    out_.taken(used);
    lines_ = lines;
    linesWritten_ = written;
#else
    (void)data;
    (void)count;
#endif
    return i;
}

bool Inbound::recordByRecord(const char* data, std::size_t count, std::uint64_t offset) {
    std::size_t i = 0;
    while (i < count) {
        if (atLineStart_) {
            const char c = data[i];
            if (framed_ && (c == 'E' || c == 'e')) {
                endMet_ = true;
                endOffset_ = offset + i;
                return false;
            }
            if (!lineOpen_) startLine(offset + i);
            if (framed_) {
                continued_ = c == 'P' || c == 'p';
                skip_ = REGISTER_PREFIX;
            }
            atLineStart_ = false;
        }
        const void* lf = std::memchr(data + i, '\n', count - i);
        const std::size_t end = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : count;
        // The CR of a CR LF pair is no character of the record.
        const std::size_t dataEnd = lf != nullptr && end > i && data[end - 1] == '\r' ? end - 1 : end;
        if (skip_ > 0) {
            // The letter and the number are dropped; a line end cuts a short record off.
            const std::size_t dropped = std::min(static_cast<std::size_t>(skip_), dataEnd - i);
            i += dropped;
            skip_ -= static_cast<int>(dropped);
            if (lf == nullptr && i == count) break;
            skip_ = 0;
        }
        lineData(data + i, dataEnd - i);
        if (lf == nullptr) break;  // the record goes on in the next piece
        i = end + 1;
        ++lines_;
        if (!continued_) endLine();
        atLineStart_ = true;
    }
    return true;
}

void Inbound::finish() {
    if (!atLineStart_) ++lines_;
    if (lineOpen_) endLine();
}

void Inbound::startLine(std::uint64_t offset) {
    lineOpen_ = true;
    verdict_ = filtering_ ? Verdict::Open : Verdict::Keep;
    dataCount_ = 0;
    holdSize_ = 0;
    overflowed_ = false;
    lineOffset_ = offset;
}

void Inbound::lineData(const char* p, std::size_t count) {
    if (count == 0) return;
    if (verdict_ == Verdict::Keep) {
        out_.put(p, count);
        return;
    }
    if (verdict_ == Verdict::Drop) return;

    const std::uint64_t need = threshold_ - dataCount_;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(count, need));
    if (fieldWanted_) {
        // Keep the characters that the filter compares.
        const auto position = static_cast<std::uint64_t>(filter_.position);
        const std::uint64_t from = std::max<std::uint64_t>(dataCount_, position);
        const std::uint64_t to = dataCount_ + take;
        for (std::uint64_t k = from; k < to; ++k) field_[k - position] = p[k - dataCount_];
    }
    if (!overflowed_) {
        if (take <= static_cast<std::size_t>(HOLD_SIZE - holdSize_)) {
            std::memcpy(hold_ + holdSize_, p, take);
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

void Inbound::writeHeld() {
    if (!overflowed_) {
        out_.put(hold_, static_cast<std::size_t>(holdSize_));
        return;
    }
    replayHeld();
}

bool Inbound::replayRefill() {
    if (replayEnded_) return false;
    replayEnd_ = replay_->read(replayBuffer_, REPLAY_SIZE);
    replayStart_ = 0;
    replayEnded_ = replayEnd_ == 0;
    return !replayEnded_;
}

bool Inbound::replayNext(char& c) {
    if (replayStart_ == replayEnd_ && !replayRefill()) return false;
    c = replayBuffer_[replayStart_++];
    ++replayed_;
    if (c == CTRL_Z) return false;
    if (c == '\r') {
        if (replayStart_ == replayEnd_ && !replayRefill()) return true;
        if (replayBuffer_[replayStart_] == '\n') {
            c = '\n';
            ++replayStart_;
            ++replayed_;
        }
    }
    return true;
}

void Inbound::replayHeld() {
    // Read on to the line's first byte, then follow its records as the first reading did.
    while (replayed_ < lineOffset_) {
        if (replayStart_ == replayEnd_ && !replayRefill()) return;
        const std::size_t skip =
            static_cast<std::size_t>(std::min<std::uint64_t>(replayEnd_ - replayStart_, lineOffset_ - replayed_));
        replayStart_ += skip;
        replayed_ += skip;
    }
    std::uint64_t left = dataCount_;
    bool atStart = true;
    int skip = 0;
    char c = 0;
    while (left > 0 && replayNext(c)) {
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

void Inbound::endLine() {
    if (verdict_ == Verdict::Open) {
        writeHeld();  // too short to hold the field: kept
        verdict_ = Verdict::Keep;
    }
    if (verdict_ == Verdict::Keep) {
        out_.lineEnd();
        ++linesWritten_;
    }
    lineOpen_ = false;
}

}  // namespace tabload
