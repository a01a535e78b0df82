// The value list of one line of the delimited import: the converted values joined by
// commas, in a fixed room of 2048 bytes (2047 characters and the NUL).
#pragma once

#include <bitset>
#include <cstring>

namespace tabload::delimited {

inline constexpr int VALUE_LIST_ROOM = 2048;  // characters of a value list and its NUL

// What the converter knows of the values it wrote beyond their text, for the value check:
// which values stand for a number column's field, and where the sign rewrite wrote the
// factor "*(-1)" (a value list never holds more than one, at its end).
struct ValueMarks {
    int negationAt = -1;                        // where the rewrite's "*(-1)" begins; -1: none
    std::bitset<VALUE_LIST_ROOM> numberStarts;  // set at the first character of a "#" or "+" field's value
};

class ValueList {
public:
    static constexpr int ROOM = VALUE_LIST_ROOM;  // characters and the terminating NUL

    ValueList() { data_[0] = '\0'; }

    // Empties the list for the next line.
    void clear() {
        size_ = 0;
        tooLong_ = false;
        data_[0] = '\0';
        marks_.negationAt = -1;
        if (marked_) marks_.numberStarts.reset();
        marked_ = false;
    }

    // Shortens the list to its first `size` characters; a larger size changes nothing.
    void truncate(int size) {
        if (size >= 0 && size < size_) size_ = size;
    }

    // Appends one character. Once a character has not fit, nothing more is written.
    void push(char c) {
        if (size_ < ROOM - 1 && !tooLong_) {
            data_[size_++] = c;
        } else {
            tooLong_ = true;
        }
    }

    // Appends `length` characters at `text`, all of them or, when they do not fit, none.
    void append(const char* text, int length) {
        if (!tooLong_ && length <= ROOM - 1 - size_) {
            std::memcpy(data_ + size_, text, static_cast<std::size_t>(length));
            size_ += length;
        } else {
            tooLong_ = true;
        }
    }
    void append(const char* text) { append(text, static_cast<int>(std::strlen(text))); }

    int size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The last character written; only when the list is not empty.
    char back() const { return data_[size_ - 1]; }
    // Character `index` (0 to size() - 1), writable for the sign rewrites.
    char& at(int index) { return data_[index]; }
    char* data() { return data_; }
    const char* data() const { return data_; }
    // Whether something did not fit the room; the list is then incomplete.
    bool tooLong() const { return tooLong_; }

    // The value that begins at `at` comes from a "#" or "+" field and must be a number.
    void markNumberValue(int at) {
        if (at < 0 || at >= ROOM) return;
        marks_.numberStarts.set(static_cast<std::size_t>(at));
        marked_ = true;
    }
    // The "*(-1)" at `at` was written by the sign rewrite.
    void markNegation(int at) { marks_.negationAt = at; }
    const ValueMarks& marks() const { return marks_; }

    // The list, NUL-terminated.
    const char* c_str() {
        data_[size_] = '\0';
        return data_;
    }

private:
    char data_[ROOM];       // the characters; the NUL is written by c_str()
    int size_ = 0;          // characters written
    bool tooLong_ = false;  // a character did not fit
    ValueMarks marks_;      // what the value check must know of the values
    bool marked_ = false;   // a number value has been marked since the last clear()
};

}  // namespace tabload::delimited
