/*
 * Gathers converted bytes in a buffer and passes them to the sink when it is full or flushed.
 * Every write goes through send(), which does nothing after the first failure, so callers can keep
 * appending and ask for the failure later.
 */
#include "register/convert_output.hpp"

#include <algorithm>
#include <cstring>

#include "register/convert_maps.hpp"

namespace tabload {

void OutputBlock::send(const char* data, std::size_t count) {
    if (failed_ || count == 0) return;
    if (!sink_.write(data, count)) {
        failed_ = true;
        return;
    }
    written_ += count;
}

bool OutputBlock::flush() {
    send(buffer_, size_);
    // Emptied after a failed write too, so that appending finds room again; positions taken from
    // size() before this call no longer hold.
    size_ = 0;
    return !failed_;
}

void OutputBlock::put(const char* data, std::size_t count) {
    while (count > 0) {
        if (size_ == capacity_) flush();
        const std::size_t take = std::min(count, capacity_ - size_);
        std::memcpy(buffer_ + size_, data, take);
        size_ += take;
        data += take;
        count -= take;
    }
}

std::uint64_t OutputBlock::putText(const char* data, std::size_t count) {
    const LineFeeds feeds = countLineFeeds(data, count);
    if (feeds.bare == 0) {
        if (count >= capacity_ / 2) {  // large enough to go out without a copy
            // The gathered bytes must go first, or this piece would overtake them.
            flush();
            send(data, count);
        } else {
            put(data, count);
        }
        return feeds.all;
    }
    while (count > 0) {
        const void* lf = std::memchr(data, '\n', count);
        const std::size_t plain = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : count;
        put(data, plain);
        if (lf == nullptr) break;
        // The CR has already gone out with put(), so only the LF is missing: "a LF b CR LF"
        // becomes "a CR LF b CR LF".
        if (plain > 0 && data[plain - 1] == '\r') {
            putChar('\n');
        } else {
            lineEnd();
        }
        data += plain + 1;
        count -= plain + 1;
    }
    return feeds.all;
}

}  // namespace tabload
