// The reader through which the delimited import takes its input: blocks of text read from
// a text-mode file, handed out one character at a time by look, take, next and give back.
// Lines may run across any number of block boundaries.
#pragma once

#include "text/text_file.hpp"

namespace tabload::delimited {

inline constexpr int BLOCK_SIZE = 4096;  // bytes of one block read

class BlockReader {
public:
    // Reads `file` in blocks of `blockSize` bytes (1 to BLOCK_SIZE; anything else is
    // BLOCK_SIZE). Only tests ask for a smaller block.
    explicit BlockReader(TextFile& file, int blockSize = BLOCK_SIZE)
        : file_(file), blockSize_(blockSize >= 1 && blockSize <= BLOCK_SIZE ? blockSize : BLOCK_SIZE),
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

    TextFile& file_;               // the open input
    int blockSize_;                // bytes asked for by one block read
    int bytesRead_;                // bytes the last block read delivered; below blockSize_: the input has ended
    int bytesLeft_ = 0;            // bytes of the held block not yet taken
    int pos_ = 0;                  // index of the current character in buffer_
    char buffer_[BLOCK_SIZE + 1];  // the held block, behind the carried character of a look ahead
};

}  // namespace tabload::delimited
