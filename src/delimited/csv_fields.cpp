#include "delimited/csv_fields.hpp"

namespace tabload::delimited {

CsvSplitter::CsvSplitter(char delimiter) : delimiter_(delimiter) {
    for (unsigned char c : {'\n', '\r'}) unquotedStops_[c] = true;
    unquotedStops_[static_cast<unsigned char>(delimiter)] = true;
    for (unsigned char c : {'\n', '"'}) quotedStops_[c] = true;
}

bool CsvSplitter::takeRun(BlockReader& reader, CsvRecord& record, const bool* stops) {
    while (reader.look()) {
        int count = 0;
        const char* text = reader.rest(count);
        int n = 0;
        // Four bytes a step while they last, then one.
        while (n + 4 <= count && !stops[static_cast<unsigned char>(text[n])] &&
               !stops[static_cast<unsigned char>(text[n + 1])] && !stops[static_cast<unsigned char>(text[n + 2])] &&
               !stops[static_cast<unsigned char>(text[n + 3])]) {
            n += 4;
        }
        while (n < count && !stops[static_cast<unsigned char>(text[n])]) ++n;
        record.add(text, n);
        reader.skip(n);
        if (n < count) return true;
    }
    return false;
}

void CsvSplitter::takeLineEnd(BlockReader& reader) {
    const char c = reader.current();
    reader.take();
    if (c == '\r' && reader.look() && reader.current() == '\n') reader.take();
    ++lines_;
}

RecordEnd CsvSplitter::read(BlockReader& reader, CsvRecord& record) {
    record.clear();
    if (!reader.look()) return RecordEnd::Ended;
    if (reader.current() == '\n' || reader.current() == '\r') {
        takeLineEnd(reader);
        return RecordEnd::Blank;
    }
    for (;;) {
        // At a field's first character (the input has one to look at).
        const bool quoted = reader.current() == '"';
        record.startField(quoted);
        if (quoted) {
            reader.take();
            // Inside the quotes: runs up to a quote or a line feed (counted); "" is one quote,
            // any other quote closes them.
            for (;;) {
                if (!takeRun(reader, record, quotedStops_)) return RecordEnd::OpenQuote;
                const char c = reader.current();
                reader.take();
                if (c == '\n') {
                    record.add('\n');
                    ++lines_;
                    continue;
                }
                if (reader.look() && reader.current() == '"') {
                    record.add('"');
                    reader.take();
                    continue;
                }
                break;
            }
        }
        // Unquoted, or after the closing quote: the characters up to the delimiter or the
        // line end belong to the field as they are.
        if (!takeRun(reader, record, unquotedStops_)) return RecordEnd::Record;
        if (reader.current() != delimiter_) {
            takeLineEnd(reader);
            return RecordEnd::Record;
        }
        reader.take();
        if (!reader.look()) {
            record.startField(false);  // a delimiter at the end of the input ends an empty field
            return RecordEnd::Record;
        }
    }
}

}  // namespace tabload::delimited
