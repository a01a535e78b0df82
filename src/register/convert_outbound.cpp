#include "register/convert_outbound.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "register/convert_lanes.hpp"
#include "register/convert_maps.hpp"

namespace tabload {

namespace {

constexpr std::size_t RECORD_ROOM = 2048;  // longest framed record, prefix included
constexpr std::size_t SUFFIX_ROOM = 7;     // longest record suffix

}  // namespace

Outbound::Outbound(OutputBlock& out, bool framed, std::int32_t registerNumber, std::int32_t maxRecordLength,
                   const char* recordSuffix)
    : out_(out), framed_(framed), maxRecord_(static_cast<std::size_t>(maxRecordLength > 0 ? maxRecordLength : 0)) {
    std::snprintf(number_, sizeof number_, "%03d", static_cast<int>(registerNumber));
    // A LF in the suffix goes out as CR LF, as every LF of the file does; it counts as one
    // character of the record.
    const char* suffix = recordSuffix != nullptr ? recordSuffix : "";
    suffixBytes_ = 0;
    for (std::size_t i = 0; suffix[i] != '\0' && i < SUFFIX_ROOM; ++i) {
        if (suffix[i] == '\n') suffix_[suffixBytes_++] = '\r';
        suffix_[suffixBytes_++] = suffix[i];
    }
    const std::size_t numberLength = std::strlen(number_);
    first_[0] = 'D';
    std::memcpy(first_ + 1, number_, numberLength);
    std::memcpy(first_ + 1 + numberLength, suffix_, suffixBytes_);
    firstBytes_ = 1 + numberLength + suffixBytes_;
    firstLength_ = 1 + numberLength + std::min(std::strlen(suffix), SUFFIX_ROOM);
    nextLength_ = static_cast<std::size_t>(std::snprintf(next_, sizeof next_, "D%s", number_));
    emptyBound_ = std::strlen(number_) + 1;
}

void Outbound::feed(char* data, std::size_t count) {
    if (count == 0) return;
    if (framed_) {
        feedFramed(data, count);
        return;
    }
    const std::size_t unheld = mapOutboundBlock(data, count);
    if (unheld > 0) {
        noteUnheld(unheld, firstUnheldLine_ != 0 ? 0 : lines_ + countLineFeeds(data, firstUnheld(data, count)).all + 1);
    }
    const std::uint64_t ends = out_.putText(data, count);
    lines_ += ends;
    linesWritten_ += ends;
    lineOpen_ = data[count - 1] != '\n';
}

void Outbound::feedFramed(char* data, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        if (!lineOpen_) {
            i = oneRecordLines(data, count, i);
            if (i == count) break;
        }
        // The rest of this line, or of the piece, record by record.
        const void* lf = std::memchr(data + i, '\n', count - i);
        const std::size_t end =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : count;
        noteUnheld(mapOutboundBlock(data + i, end - i), lines_ + 1);
        recordByRecord(data + i, end - i);
        i = end;
    }
}

std::size_t Outbound::oneRecordLines(const char* data, std::size_t count, std::size_t i) {
#if defined(__GNUC__) && defined(__SSE2__)
    static const lanes::LaneMap<lanes::outboundChanges> map;
    // Working copies of the members, which the stores into the output could otherwise change.
    const std::size_t room = maxRecord_ - std::min(firstLength_, maxRecord_);  // data characters of one record
    const std::size_t prefixBytes = firstBytes_;
    // The data characters that a record needs to be written rather than dropped as empty.
    const std::size_t least = emptyBound_ + 1 > firstLength_ ? emptyBound_ + 1 - firstLength_ : 0;
    const __m128i prefix[2] = {lanes::load(first_), lanes::load(first_ + lanes::WIDTH)};
    // The records go straight into the output's room, which must hold the longest record,
    // its line end and the stores past them.
    constexpr std::size_t NEED = RECORD_ROOM + 128;
    char* to = out_.room(NEED);
    std::size_t free = out_.free();
    std::size_t used = 0;
    std::uint64_t lines = lines_;
    std::uint64_t written = linesWritten_;
    while (count - i >= lanes::WIDTH) {
        if (free - used < NEED) {
            out_.taken(used);
            to = out_.room(NEED);
            free = out_.free();
            used = 0;
        }
        char* record = to + used;
        lanes::store(record, prefix[0]);  // the prefix in one store
        lanes::store(record + lanes::WIDTH, prefix[1]);
        char* body = record + prefixBytes;
        bool highs = false;
        const std::size_t lf = lanes::copyLine(data + i, count - i, room, body, map, highs);
        if (lf == lanes::NO_LINE_FEED) break;
        // The CR of a CR LF pair is no character of the line.
        const std::size_t length = lf > 0 && data[i + lf - 1] == '\r' ? lf - 1 : lf;
        if (length > room) break;
        ++lines;
        if (highs) {
            std::uint64_t unheld = 0;
            for (std::size_t c = 0; c < length; ++c) unheld += static_cast<unsigned char>(body[c]) >= 0x80 ? 1 : 0;
            noteUnheld(unheld, lines);
        }
        if (length >= least) {
            body[length] = '\r';
            body[length + 1] = '\n';
            used += prefixBytes + length + 2;
            ++written;
        }
        i += lf + 1;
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

void Outbound::noteUnheld(std::uint64_t count, std::uint64_t line) {
    if (count == 0) return;
    if (firstUnheldLine_ == 0) firstUnheldLine_ = line;
    unheld_ += count;
}

void Outbound::recordByRecord(const char* data, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        const void* lf = std::memchr(data + i, '\n', count - i);
        const std::size_t end = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : count;
        // The CR of a CR LF pair is no character of the line.
        const std::size_t dataEnd = lf != nullptr && end > i && data[end - 1] == '\r' ? end - 1 : end;
        while (i < dataEnd) {
            if (!lineOpen_) {
                startRecord(first_, firstBytes_, firstLength_);
            } else if (counter_ >= maxRecord_) {  // a full record meets more data of its line
                out_.patch(recordStart_, 'P');
                out_.lineEnd();
                ++linesWritten_;
                startRecord(next_, nextLength_, nextLength_);
            }
            const std::size_t take = std::min(maxRecord_ - std::min(counter_, maxRecord_), dataEnd - i);
            out_.put(data + i, take);
            counter_ += take;
            i += take;
        }
        if (lf == nullptr) return;  // the line goes on in the next piece
        if (!lineOpen_) startRecord(first_, firstBytes_, firstLength_);
        endLine();
        ++lines_;
        i = end + 1;
    }
}

void Outbound::finish() {
    if (lineOpen_) ++lines_;
    if (!framed_) {
        if (lineOpen_) {
            out_.lineEnd();
            ++linesWritten_;
        }
        return;
    }
    if (lineOpen_) endLine();
    out_.putChar('E');
    out_.put(number_, std::strlen(number_));
    out_.put(suffix_, suffixBytes_);
}

void Outbound::startRecord(const char* prefix, std::size_t bytes, std::size_t length) {
    // The whole record, its line end and the CRs of its suffix stay in the output.
    out_.reserve(RECORD_ROOM + 2 + SUFFIX_ROOM);
    recordStart_ = out_.size();
    out_.put(prefix, bytes);
    counter_ = length;
    lineOpen_ = true;
}

void Outbound::endLine() {
    if (counter_ > emptyBound_) {
        out_.lineEnd();
        ++linesWritten_;
    } else {
        out_.cut(recordStart_);
    }
    lineOpen_ = false;
}

}  // namespace tabload
