// Fixed rooms for text: a NUL-terminated buffer of a fixed size that refuses to grow past
// its room. Appending what does not fit stores what fits and marks the text as cut.
#pragma once

#include <cstring>

namespace tabload {

template <int Room>
class BoundedText {
    static_assert(Room >= 1, "a room holds at least the terminating NUL");

public:
    BoundedText() { data_[0] = '\0'; }

    // Appends as much of `text` as fits; returns false when something had to be left out.
    bool append(const char* text) { return append(text, static_cast<int>(std::strlen(text))); }

    // Appends as much of the `length` bytes at `text` as fits; false when something was left
    // out. A negative length appends nothing.
    bool append(const char* text, int length) {
        if (length < 0) length = 0;
        int room = capacity() - size_;
        int take = length <= room ? length : room;
        std::memcpy(data_ + size_, text, static_cast<std::size_t>(take));
        size_ += take;
        data_[size_] = '\0';
        if (take < length) {
            cut_ = true;
            return false;
        }
        return true;
    }

    // Appends one character; false when the room is full.
    bool push(char c) {
        if (size_ >= capacity()) {
            cut_ = true;
            return false;
        }
        data_[size_++] = c;
        data_[size_] = '\0';
        return true;
    }

    // Shortens the text to `length` characters (no effect when it is shorter already).
    void truncate(int length) {
        if (length < 0) length = 0;
        if (length >= size_ || length > capacity()) return;
        size_ = length;
        data_[length] = '\0';
    }

    void clear() {
        size_ = 0;
        cut_ = false;
        data_[0] = '\0';
    }

    const char* c_str() const { return data_; }
    int size() const { return size_; }
    static constexpr int capacity() { return Room - 1; }  // characters, NUL excluded
    bool wasCut() const { return cut_; }                  // something was refused for want of room

private:
    char data_[Room];   // the text and its NUL
    int size_ = 0;      // characters before the NUL
    bool cut_ = false;  // an append did not fit
};

}  // namespace tabload
