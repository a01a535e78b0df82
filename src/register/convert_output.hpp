// The output block of the register conversion: converted bytes, line ends already as
// CR LF, gathered in one large block and handed to the output file when it is full. After
// the first failed write nothing more is written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tabload {

// Where the output block's bytes go: the output file.
class ConvertSink {
public:
    virtual ~ConvertSink() = default;
    // Writes all `count` bytes; false when they could not all be written.
    virtual bool write(const char* data, std::size_t count) = 0;
};

class OutputBlock {
public:
    // Gathers into `buffer` of `capacity` bytes (at least twice a record and its line end).
    OutputBlock(char* buffer, std::size_t capacity, ConvertSink& sink)
        : buffer_(buffer), capacity_(capacity), sink_(sink) {}

    // Appends `count` bytes unchanged.
    void put(const char* data, std::size_t count);
    // Appends one byte.
    void putChar(char c) {
        if (size_ == capacity_) flush();
        buffer_[size_++] = c;
    }
    // Appends CR LF.
    void lineEnd() {
        if (capacity_ - size_ < 2) flush();
        buffer_[size_++] = '\r';
        buffer_[size_++] = '\n';
    }
    // Appends text whose lines end in LF or CR LF: every LF without a CR before it gets
    // one, so the lines end in CR LF. The text must not begin with the LF of a CR LF pair.
    // Large pieces without a bare LF go to the file straight from `data`. Returns the
    // number of LFs in the text.
    std::uint64_t putText(const char* data, std::size_t count);

    // Makes room for `count` more bytes (at most half the capacity) without a write in between.
    void reserve(std::size_t count) {
        if (capacity_ - size_ < count) flush();
    }
    // The free room after the gathered bytes, with at least `count` bytes (at most the
    // capacity) and a write in between if needed, for the caller to fill and hand over by
    // taken(); its size is free().
    char* room(std::size_t count) {
        reserve(count);
        return buffer_ + size_;
    }
    std::size_t free() const { return capacity_ - size_; }  // bytes of room after the gathered ones
    // Takes the `count` bytes the caller has written at room() (at most free()).
    void taken(std::size_t count) { size_ += count; }
    std::size_t size() const { return size_; }  // bytes gathered
    // Replaces the byte at `at` (below size()).
    void patch(std::size_t at, char c) { buffer_[at] = c; }
    // Drops the bytes from `at` on.
    void cut(std::size_t at) { size_ = at; }

    // Hands everything gathered to the file; false once a write has failed.
    bool flush();
    bool failed() const { return failed_; }             // a write has failed
    std::uint64_t written() const { return written_; }  // bytes the file has taken

private:
    // Hands `count` bytes to the file unless a write has failed before.
    void send(const char* data, std::size_t count);

    char* buffer_;               // gathered bytes
    std::size_t capacity_;       // room in buffer_
    std::size_t size_ = 0;       // bytes in buffer_
    ConvertSink& sink_;          // the output file
    bool failed_ = false;        // a write has failed; nothing more goes out
    std::uint64_t written_ = 0;  // bytes written
};

}  // namespace tabload
