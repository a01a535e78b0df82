// The reader through which the delimited import takes its input: blocks of text read from
// a text-mode file, handed out one character at a time by look, take, next and give back.
// Lines may run across any number of block boundaries.
#pragma once

#include <cstring>

#include "text/text_file.hpp"
#include "text/utf8.hpp"

namespace tabload::delimited {

inline constexpr int BLOCK_SIZE = 4096;  // bytes of one block read

// The bytes of one line as the reader handed them out, kept up to a room, and whether
// they are well-formed UTF-8.
class LineRecorder {
public:
    static constexpr int ROOM = 4096;  // bytes of a line kept

    // `checkUtf8`: the bytes are checked for UTF-8 as they come.
    explicit LineRecorder(bool checkUtf8) : checkUtf8_(checkUtf8) {}

    // Starts the next line.
    void begin() {
        size_ = 0;
        cut_ = false;
        validator_.reset();
    }

    // Takes the next `count` bytes of the line.
    void add(const char* data, int count) {
        if (checkUtf8_) validator_.feed(data, count);
        const int room = ROOM - size_;
        const int kept = count < room ? count : room;
        if (kept > 0) std::memcpy(bytes_ + size_, data, static_cast<std::size_t>(kept));
        size_ += kept;
        cut_ = cut_ || kept < count;
    }

    // The line's bytes without its line feed.
    const char* data() const { return bytes_; }
    int size() const { return !cut_ && size_ > 0 && bytes_[size_ - 1] == '\n' ? size_ - 1 : size_; }
    // Whether the line was longer than the room.
    bool cut() const { return cut_; }
    // Whether the line is well-formed UTF-8 (true when not checked).
    bool utf8Complete() const { return !checkUtf8_ || validator_.complete(); }

private:
    bool checkUtf8_;           // check the bytes for UTF-8
    Utf8Validator validator_;  // the check over the line so far
    char bytes_[ROOM];         // the line's first bytes
    int size_ = 0;             // bytes kept
    bool cut_ = false;         // more bytes came than the room holds
};

class BlockReader {
public:
    // Reads `file` in blocks of `blockSize` bytes (1 to BLOCK_SIZE; anything else is
    // BLOCK_SIZE). Only tests ask for a smaller block.
    explicit BlockReader(TextFile& file, int blockSize = BLOCK_SIZE)
        : file_(file),
          blockSize_(blockSize >= 1 && blockSize <= BLOCK_SIZE ? blockSize : BLOCK_SIZE),
          bytesRead_(blockSize_) {}

    // Makes a current character available, reading the next block when this one is used
    // up; false when the input has ended.
    bool look() { return bytesLeft_ > 0 || refill(); }

    // The current character; only after look() answered true.
    char current() const { return buffer_[pos_]; }

    // Moves past the current character.
    void take() {
        ++pos_;
        --bytesLeft_;
    }

    // The characters from the current one to the end of the held block, `count` of them;
    // only after look() answered true.
    const char* rest(int& count) const {
        count = bytesLeft_;
        return buffer_ + pos_;
    }

    // Moves past `count` characters of rest().
    void skip(int count) {
        pos_ += count;
        bytesLeft_ -= count;
    }

    // Hands every byte taken from now on, until endLine(), to `recorder` as well.
    void beginLine(LineRecorder* recorder) {
        recorder_ = recorder;
        mark_ = pos_;
        if (recorder_ != nullptr) recorder_->begin();
    }

    // Hands the bytes taken since beginLine() or the last block read to the recorder.
    void endLine() {
        if (recorder_ != nullptr && pos_ > mark_) recorder_->add(buffer_ + mark_, pos_ - mark_);
        mark_ = pos_;
        recorder_ = nullptr;
    }

    // Undoes the last take(); only directly after one, with no look() between.
    void giveBack() {
        --pos_;
        ++bytesLeft_;
    }

    // The character after the current one as an unsigned byte value, reading on into the
    // next block when the current one is the last of its block; -1 when the input ends
    // after the current character. Only after look() answered true.
    int next() {
        if (bytesLeft_ > 1) return static_cast<unsigned char>(buffer_[pos_ + 1]);
        return nextFromNextBlock();
    }

private:
    bool refill();
    int nextFromNextBlock();
    // Hands the bytes taken from the held block to the recorder, before the block is replaced.
    void record() {
        if (recorder_ != nullptr && pos_ > mark_) recorder_->add(buffer_ + mark_, pos_ - mark_);
        mark_ = 0;
    }

    TextFile& file_;                    // the open input
    int blockSize_;                     // bytes asked for by one block read
    int bytesRead_;                     // bytes the last block read delivered; below blockSize_: the input has ended
    int bytesLeft_ = 0;                 // bytes of the held block not yet taken
    int pos_ = 0;                       // index of the current character in buffer_
    int mark_ = 0;                      // index in buffer_ of the first byte not yet handed to the recorder
    LineRecorder* recorder_ = nullptr;  // receives the bytes of the current line; may be null
    char buffer_[BLOCK_SIZE + 1];       // the held block, behind the carried character of a look ahead
};

}  // namespace tabload::delimited
