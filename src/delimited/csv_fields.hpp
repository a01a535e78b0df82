// The field splitter of the standard CSV reading: a record of the input becomes its fields
// before any field is converted. A field in double quotes may hold the delimiter, line
// feeds and "" for one double quote; a double quote inside an unquoted field is a character
// of the field. No character of a field is changed, dropped or added.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "delimited/block_reader.hpp"

namespace tabload::delimited {

// The fields of one record, in a fixed room. The texts are the fields' characters with the
// enclosing quotes removed and every "" inside quotes made one ".
class CsvRecord {
public:
    static constexpr int ROOM = 4096;        // bytes of field text kept for one record
    static constexpr int MAX_FIELDS = 1024;  // fields kept for one record

    // Empties the record for the next one.
    void clear() {
        size_ = 0;
        fields_ = 0;
        tooLong_ = false;
    }

    // Starts the next field; `quoted`: it begins with a double quote.
    void startField(bool quoted) {
        if (fields_ < MAX_FIELDS) {
            field_[fields_] = Field{size_, 0, quoted};
        } else {
            tooLong_ = true;
        }
        ++fields_;
    }

    // Appends `count` bytes to the current field; what does not fit marks the record too long.
    void add(const char* data, int count) {
        if (fields_ > MAX_FIELDS || count <= 0) return;
        if (count > ROOM - size_) {
            tooLong_ = true;
            count = ROOM - size_;
        }
        std::memcpy(text_ + size_, data, static_cast<std::size_t>(count));
        size_ += count;
        field_[fields_ - 1].length += count;
    }
    void add(char c) { add(&c, 1); }

    // The number of fields read, those beyond MAX_FIELDS counted too.
    std::int32_t fieldCount() const { return fields_; }
    // The text of field `index` (0 to the fields kept - 1).
    std::string_view text(int index) const {
        return std::string_view(text_ + field_[index].begin, static_cast<std::size_t>(field_[index].length));
    }
    // Whether field `index` began with a double quote.
    bool quoted(int index) const { return field_[index].quoted; }
    // Whether the record did not fit its room: some of its text or fields are not kept.
    bool tooLong() const { return tooLong_; }

private:
    struct Field {
        int begin;    // index of its first byte in text_
        int length;   // its bytes
        bool quoted;  // it began with a double quote
    };

    char text_[ROOM];          // the fields' texts, one after the other
    Field field_[MAX_FIELDS];  // where each field's text lies
    int size_ = 0;             // bytes of text_ used
    std::int32_t fields_ = 0;  // fields started
    bool tooLong_ = false;     // a byte or a field did not fit
};

// How the splitter's reading of a record ended.
enum class RecordEnd {
    Record,     // a record was read, up to and including its line end or up to the end of the input
    Blank,      // a line with no character before its line end; it holds no field
    Ended,      // the input had ended before the record's first character
    OpenQuote,  // the input ended inside a quoted field; the record holds what was read
};

// Splits the input into records of fields at `delimiter`. A record ends at a line feed, a
// carriage return (with the line feed after it, if any) or the end of the input, each
// outside quotes. The splitter counts the line ends it takes, those inside quotes too, so
// that a record can be named by the line on which it begins.
class CsvSplitter {
public:
    explicit CsvSplitter(char delimiter);

    // Reads the next record through `reader` into `record`. A record that does not fit its
    // room is read to its end all the same and marked too long.
    RecordEnd read(BlockReader& reader, CsvRecord& record);

    // Line ends taken so far, by read() and by countLine().
    std::int64_t lines() const { return lines_; }
    // Counts a line that the caller took itself (a skipped line).
    void countLine() { ++lines_; }

private:
    // Takes the run of bytes from the current one that `stops` does not name, into the
    // current field; false when the input ended before a byte that it names.
    bool takeRun(BlockReader& reader, CsvRecord& record, const bool* stops);
    // Takes a line end at the current carriage return or line feed.
    void takeLineEnd(BlockReader& reader);

    char delimiter_;                // the field delimiter
    std::int64_t lines_ = 0;        // line ends taken
    bool unquotedStops_[256] = {};  // bytes that end a run of an unquoted field
    bool quotedStops_[256] = {};    // bytes that end a run inside quotes
};

}  // namespace tabload::delimited
