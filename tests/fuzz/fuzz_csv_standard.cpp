#include <memory>
#include <string>
#include <vector>

#include "delimited/csv_fields.hpp"
#include "delimited/csv_standard.hpp"
#include "delimited/value_check.hpp"
#include "fuzz/fuzz_support.hpp"
#include "fuzz/fuzz_targets.hpp"
#include "text/text_file.hpp"
#include "unit/fakes.hpp"

namespace tabload::fuzz {

namespace {

// One record: its fields, "Q" in front of a quoted one's text and "U" of an unquoted one's;
// "BLANK" for a blank line, a last field "OPEN" for a quote that the input leaves open.
using Record = std::vector<std::string>;

// The splitter's rule written a second way, over the whole text at once: a record ends at
// LF, CR or CR LF outside quotes; a field that begins with a double quote runs to the quote
// that is not doubled, "" inside it being one quote, and goes on unquoted after it up to
// the delimiter or the record's end; every other field runs up to the delimiter or the
// record's end as it stands.
// `lines` receives the line ends: those that end a record or a blank line, and the line
// feeds inside quotes.
std::vector<Record> referenceRecords(const std::string& text, char delimiter, std::int64_t& lines) {
    lines = 0;
    std::vector<Record> records;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto atLineEnd = [&](std::size_t at) { return at < n && (text[at] == '\n' || text[at] == '\r'); };
    auto takeLineEnd = [&] {
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        ++i;
        ++lines;
    };
    while (i < n) {
        if (atLineEnd(i)) {
            records.push_back({"BLANK"});
            takeLineEnd();
            continue;
        }
        Record record;
        for (;;) {
            std::string field;
            bool open = false;
            const bool quoted = text[i] == '"';
            if (quoted) {
                ++i;
                for (;;) {
                    if (i >= n) {
                        open = true;
                        break;
                    }
                    if (text[i] == '"') {
                        if (i + 1 < n && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (text[i] == '\n') ++lines;
                    field += text[i++];
                }
            }
            while (!open && i < n && text[i] != delimiter && !atLineEnd(i)) field += text[i++];
            record.push_back((quoted ? "Q" : "U") + field);
            if (open) {
                record.push_back("OPEN");
                break;
            }
            if (i < n && text[i] == delimiter) {
                ++i;
                if (i >= n) {
                    record.push_back("U");
                    break;
                }
                continue;
            }
            if (i < n) takeLineEnd();
            break;
        }
        records.push_back(record);
    }
    return records;
}

const char DELIMITERS[] = {',', ';', '\t', '|', '"' + 1};

}  // namespace

int fuzzCsvStandard(const std::uint8_t* data, std::size_t size) {
    FuzzBytes bytes(data, size);
    const char delimiter = DELIMITERS[bytes.byte() % sizeof DELIMITERS];
    const std::uint8_t sizeByte = bytes.byte();
    const int blockSize = sizeByte < 16 ? 1 + sizeByte : sizeByte < 32 ? 4096 : 1 + sizeByte % 64;
    const std::string input = bytes.rest();
    const std::string path = scratchFile("standard.csv");
    writeFile(path, input);

    // The splitter's records against those of the rule written a second way.
    TextFile file;
    if (!file.open(path.c_str(), TextFile::Mode::Read)) {
        fail("the scratch file does not open");
        return 0;
    }
    delimited::BlockReader reader(file, blockSize);
    delimited::CsvSplitter splitter(delimiter);
    auto record = std::make_unique<delimited::CsvRecord>();
    std::vector<Record> split;
    bool tooLong = false;
    for (;;) {
        const delimited::RecordEnd end = splitter.read(reader, *record);
        if (end == delimited::RecordEnd::Ended) break;
        tooLong = tooLong || record->tooLong();
        Record fields;
        for (int i = 0; i < record->fieldCount() && i < delimited::CsvRecord::MAX_FIELDS; ++i) {
            fields.push_back((record->quoted(i) ? "Q" : "U") + std::string(record->text(i)));
        }
        if (end == delimited::RecordEnd::Blank) fields = {"BLANK"};
        if (end == delimited::RecordEnd::OpenQuote) fields.push_back("OPEN");
        split.push_back(fields);
    }
    std::int64_t lineEnds = 0;
    const std::vector<Record> expected = referenceRecords(textModeData(input), delimiter, lineEnds);
    if (splitter.lines() != lineEnds) fail("the splitter counted another number of line ends than the rule");
    if (!tooLong && split != expected) fail("the splitter's fields differ from the rule's");

    // The whole reading with text columns: every record that is read gives one quoted
    // literal or null per field, and none is refused but for its room or an open quote.
    testing::FakeHost f;
    delimited::CsvReading reading;
    reading.delimiter = delimiter;
    delimited::CsvRecordReader records(reading, {"@*"});
    TextFile again;
    if (!again.open(path.c_str(), TextFile::Mode::Read)) return 0;
    delimited::BlockReader reader2(again, blockSize);
    delimited::ValueList list;
    std::vector<SqlLiteral> told(delimited::CsvRecord::MAX_FIELDS);
    std::vector<SqlLiteral> checked(delimited::CsvRecord::MAX_FIELDS);
    for (;;) {
        const delimited::CsvRecordOutcome o = records.next(f.host, 0, reader2, list, told.data());
        if (o.status == delimited::CsvRecordStatus::Ended) break;
        if (o.status == delimited::CsvRecordStatus::Refused) {
            const LineProblem p = o.report.problem;
            if (p != LineProblem::ListTooLong && p != LineProblem::QuoteOpenAtEnd && p != LineProblem::HoldsNul) {
                fail("a text record was refused for another reason than its room, an open quote or a NUL");
            }
            continue;
        }
        if (list.tooLong()) continue;
        const delimited::ValueCheckOutcome check =
            delimited::checkValueList(list.data(), list.size(), list.marks(), checked.data());
        if (check.problem != LineProblem::None) fail("a record's value list fails the value check");
        // Where the reading tells the values' places, the value check reads them there.
        for (std::int32_t i = 0; o.literalsKnown && i < check.valueCount; ++i) {
            const SqlLiteral& a = told[static_cast<std::size_t>(i)];
            const SqlLiteral& b = checked[static_cast<std::size_t>(i)];
            if (a.kind != b.kind || a.start != b.start || a.length != b.length || a.doubledQuotes != b.doubledQuotes) {
                fail("the reading told a value elsewhere than the value check reads it");
            }
        }
    }
    return 0;
}

}  // namespace tabload::fuzz
