#include "delimited/block_reader.hpp"

namespace tabload::delimited {

bool BlockReader::refill() {
    while (bytesLeft_ <= 0) {
        if (bytesRead_ < blockSize_) return false;
        record();
        const int got = file_.read(buffer_, blockSize_);
        pos_ = 0;
        bytesRead_ = got;
        bytesLeft_ = got;
    }
    return true;
}

int BlockReader::nextFromNextBlock() {
    if (bytesLeft_ < 1 || bytesRead_ < blockSize_) return -1;
    // The current character moves to the front and the next block follows it, so the
    // current character and the one after it stand side by side.
    record();
    buffer_[0] = buffer_[pos_];
    const int got = file_.read(buffer_ + 1, blockSize_);
    pos_ = 0;
    bytesRead_ = got;
    bytesLeft_ = got + 1;
    return got > 0 ? static_cast<unsigned char>(buffer_[1]) : -1;
}

}  // namespace tabload::delimited
