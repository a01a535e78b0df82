/*
 * Turns delimited records into SQL value lists, one record per call, and can tell the caller where
 * each literal stands in the list. The splitter cuts the input into a record, the column's kind
 * picks the conversion of each field, and the result is appended to the caller's list. Reading
 * names and reading records share one splitter and one record buffer, so a header has to be taken
 * before the first data record, and line numbers run on across both. A bad number refuses the
 * record, while a bad date or time becomes null with a notice. The table's column types come from
 * the same kinds that steer the conversion.
 */
#include "delimited/csv_standard.hpp"

#include <cstdio>
#include <cstring>
#include <utility>

#include "delimited/csv_date_time.hpp"
#include "import/create_auto.hpp"
#include "import/notices.hpp"

namespace tabload::delimited {

namespace {

// Lives as long as the program, because formatOf returns a reference to it.
const std::string NO_FORMAT;  // the format of a column that has none

// Appends `text` as a quoted SQL literal, every single quote doubled; true when it held a quote.
bool appendQuoted(ValueList& list, std::string_view text) {
    bool doubled = false;
    list.push('\'');
    // Copies whole runs between quotes: O'Neil goes in as the run O, two quotes, then the run
    // Neil. A text ending in a quote leaves nothing over, and the loop stops at its condition.
    while (!text.empty()) {
        const void* quote = std::memchr(text.data(), '\'', text.size());
        const std::size_t run = quote == nullptr ? text.size() : static_cast<const char*>(quote) - text.data();
        list.append(text.data(), static_cast<int>(run));
        if (quote == nullptr) break;
        list.append("''", 2);
        doubled = true;
        text.remove_prefix(run + 1);
    }
    list.push('\'');
    return doubled;
}

// The literal of `kind` that runs from `at` to the end of `list`.
SqlLiteral written(const ValueList& list, int at, SqlLiteralKind kind, bool doubled = false) {
    // A text literal's span leaves out its enclosing quotes. With 'abc' written from 10 and a list
    // size of 15, the start is 11 and the length 15 - 10 - 2 = 3. Doubled quotes inside count as
    // the two characters they are in the list.
    const bool text = kind == SqlLiteralKind::Text;
    const int start = text ? at + 1 : at;
    const int length = list.size() - at - (text ? 2 : 0);
    return SqlLiteral{kind, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length), false, doubled};
}

// The literal that runs from `at` to the end of `list`, as the value check reads it; a Null
// of length 0 (not told) when it reads no literal there, or one that ends elsewhere.
SqlLiteral readWritten(const ValueList& list, int at) {
    SqlLiteral literal;
    std::size_t end = 0;
    const std::string_view whole(list.data(), static_cast<std::size_t>(list.size()));
    if (readSqlLiteral(whole, static_cast<std::size_t>(at), literal, end, NEGATION_NOWHERE) != SqlLiteralRead::Read ||
        end != whole.size()) {
        return SqlLiteral{SqlLiteralKind::Null, 0, 0, false, false};
    }
    return literal;
}

// `text` without the blanks at its ends.
inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

CsvRecordReader::CsvRecordReader(CsvReading reading, const std::vector<std::string>& formats)
    : reading_(std::move(reading)), formats_(formats), splitter_(reading_.delimiter) {
    // A star ending the last format is no part of it: it makes that format serve all later columns
    // too. It is taken off before the cut below and before the kinds are worked out, so "#*" is
    // classed as "#".
    if (!formats_.empty() && !formats_.back().empty() && formats_.back().back() == '*') {
        formats_.back().pop_back();
        repeatLast_ = true;
    }
    for (std::string& format : formats_) {
        // 63 characters and the NUL fill the 64. The kind is taken from the cut text, and kinds_
        // stays parallel to formats_, which kindOf relies on.
        if (format.size() >= static_cast<std::size_t>(64)) format.resize(63);  // the room of a format text
        kinds_.push_back(columnKindOf(format.c_str()));
    }
}

const std::string& CsvRecordReader::formatOf(std::int32_t index) const {
    if (index < formatCount()) return formats_[static_cast<std::size_t>(index)];
    return repeatLast_ ? formats_.back() : NO_FORMAT;
}

ColumnKind CsvRecordReader::kindOf(std::int32_t index) const {
    if (index < formatCount()) return kinds_[static_cast<std::size_t>(index)];
    return repeatLast_ ? kinds_.back() : ColumnKind::Plain;
}

bool CsvRecordReader::isNullMarker(std::string_view text) const {
    // Only the field is trimmed, not the marker, so a marker with blanks at its ends matches
    // nothing. The comparison is exact, letter case included.
    const std::string_view t = trimmed(text);
    for (const std::string& marker : reading_.nullMarkers) {
        if (t == marker) return true;
    }
    return false;
}

// Appends exactly one value when it returns None. On a problem nothing has been appended for the
// field, and the caller gives up the record. The order of the tests matters: emptiness and null
// markers are settled before the column's kind gets to judge the text.
LineProblem CsvRecordReader::convertField(const Host& host, HostWindow hostWindow, int index, ValueList& list,
                                          CsvRecordOutcome& outcome, SqlLiteral& literal) {
    const std::string_view text = record_.text(index);
    const bool quoted = record_.quoted(index);
    const ColumnKind kind = kindOf(index);
    const int at = list.size();
    if (text.empty()) {
        // "" is the empty text in a text column; an empty field is null everywhere else.
        const bool emptyText = quoted && kind == ColumnKind::Text;
        list.append(emptyText ? "''" : "null");
        literal = written(list, at, emptyText ? SqlLiteralKind::Text : SqlLiteralKind::Null);
        return LineProblem::None;
    }
    // Applies to text columns and to quoted fields as well: a marker in quotes still gives null.
    if (!reading_.nullMarkers.empty() && isNullMarker(text)) {
        list.append("null", 4);
        literal = written(list, at, SqlLiteralKind::Null);
        return LineProblem::None;
    }
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) return LineProblem::HoldsNul;
    // Text goes in untrimmed, so a text field of blanks stays blanks, while in the kinds below it
    // becomes null.
    if (kind == ColumnKind::Text) {
        const bool doubled = appendQuoted(list, text);
        literal = written(list, at, SqlLiteralKind::Text, doubled);
        return LineProblem::None;
    }
    // A field of blanks holds no number, date or time.
    const std::string_view number = trimmed(text);
    if (number.empty()) {
        list.append("null", 4);
        literal = written(list, at, SqlLiteralKind::Null);
        return LineProblem::None;
    }
    if (kind == ColumnKind::Plain) {
        bool point = false;
        // The field's own characters go into the statement without quotes, so nothing but a plain
        // number may pass here.
        if (!isPlainNumber(number, &point)) return LineProblem::NotANumber;
        list.append(number.data(), static_cast<int>(number.size()));
        literal = written(list, at, point ? SqlLiteralKind::Decimal : SqlLiteralKind::Integer);
        return LineProblem::None;
    }
    if (kind == ColumnKind::Number) {
        char digits[CsvRecord::ROOM + 2];
        int length = 0;
        const LineProblem problem = readNumberField(text, reading_.thousands, digits, length);
        if (problem == LineProblem::None) {
            list.append(digits, length);
            // The literal is read back from the list, since its kind depends on what the
            // conversion wrote.
            literal = readWritten(list, at);
        }
        return problem;
    }
    const LineProblem problem = convertPatternField(host, hostWindow, index, list, outcome);
    literal = readWritten(list, at);
    return problem;
}

// Returns None in every case: a value that can't be read costs the field, not the record. Each
// wrong group of the pattern posts its own notice, and an unreadable value adds one more. Two
// wrong groups and a text that does not fit give three warnings and a null.
LineProblem CsvRecordReader::convertPatternField(const Host& host, HostWindow hostWindow, int index, ValueList& list,
                                                 CsvRecordOutcome& outcome) {
    const std::string_view text = record_.text(index);
    const std::string& pattern = formatOf(index);
    const DateTimeRead read = readDateTimeField(text, pattern.c_str(), reading_.dates);
    if (read.problem == LineProblem::None && read.wrongGroups == 0) {
        list.append(read.literal, read.length);
        return LineProblem::None;
    }
    LineReport report;
    report.item = index + 1;
    report.itemIsField = true;
    report.itemText = text;
    report.pattern = pattern;
    report.fileLine = outcome.fileLine;
    report.problem = LineProblem::WrongPatternChar;
    for (int i = 0; i < read.wrongGroups; ++i) {
        import::postNotice(host, hostWindow, 0, 'F', WRONG_FORMAT_CHARACTER, report);
        ++outcome.warnings;
    }
    if (read.problem == LineProblem::None) {
        list.append(read.literal, read.length);
        return LineProblem::None;
    }
    list.append("null", 4);
    if (read.problem == LineProblem::WrongPatternChar) return LineProblem::None;  // told by its notices
    char notice[96];
    // A misfit alone does not say whether a date or a time was meant, so the pattern's letters
    // decide. "hh:mm" has none of the listed ones, as the small m is not among them, and gets the
    // time notice.
    if (read.problem == LineProblem::NoValidTime ||
        (read.problem == LineProblem::DoesNotFitPattern && std::strpbrk(pattern.c_str(), "DdMYy") == nullptr)) {
        std::snprintf(notice, sizeof notice, "%s", NO_VALID_TIME);
    } else {
        std::snprintf(notice, sizeof notice, NO_VALID_DATE, static_cast<int>(read.day), static_cast<int>(read.month),
                      static_cast<int>(read.year));
        report.message = NO_VALID_DATE_WORDS;
    }
    // Replaces the WrongPatternChar set for the notices of the loop above.
    report.problem = read.problem;
    import::postNotice(host, hostWindow, 0, 'F', notice, report);
    ++outcome.warnings;
    return LineProblem::None;
}

CsvRecordOutcome CsvRecordReader::next(const Host& host, HostWindow hostWindow, BlockReader& reader, ValueList& list,
                                       SqlLiteral* literals) {
    CsvRecordOutcome outcome;
    list.clear();
    RecordEnd end = RecordEnd::Blank;
    while (end == RecordEnd::Blank) {
        // Set anew before each read, so that after skipped blank records it names the line where
        // the returned record begins, even if quoted line feeds carry that record over several
        // lines.
        outcome.fileLine = splitter_.lines() + 1;
        end = splitter_.read(reader, record_);
    }
    if (end == RecordEnd::Ended) return outcome;

    // A refused record's report; a record read has none.
    LineReport& report = outcome.report;
    // Details of the item or the counts are put into the report before this is called. After a
    // refusal the list may still hold the values of earlier fields, so the caller must go by the
    // status.
    auto refuse = [&](LineProblem problem) {
        report.refused = true;
        report.fileLine = outcome.fileLine;
        report.problem = problem;
        outcome.status = CsvRecordStatus::Refused;
        return outcome;
    };
    const std::int32_t fields = record_.fieldCount();
    if (end == RecordEnd::OpenQuote) {
        report.item = fields;
        report.itemIsField = true;
        // The field left open is the last one; its text can be fetched only while the count is
        // within MAX_FIELDS.
        if (fields <= CsvRecord::MAX_FIELDS) report.itemText = record_.text(fields - 1);
        return refuse(LineProblem::QuoteOpenAtEnd);
    }
    if (record_.tooLong()) return refuse(LineProblem::ListTooLong);
    const std::int32_t named = formatCount();
    // Three formats demand exactly three fields; if the last repeats, three or more, so five
    // fields pass and two are refused. Without formats any count passes.
    if (named > 0 && (repeatLast_ ? fields < named : fields != named)) {
        report.fieldCount = fields;
        report.formatCount = named;
        report.formatsRepeat = repeatLast_;
        return refuse(LineProblem::FieldCount);
    }
    // Once false it stays false, and later entries of the array are not written: the array counts
    // only when literalsKnown is set.
    bool told = literals != nullptr;
    for (int i = 0; i < fields; ++i) {
        if (i > 0) list.push(',');
        SqlLiteral literal;
        const LineProblem problem = convertField(host, hostWindow, i, list, outcome, literal);
        // Only a literal of its own is told: a null of length 0 is one not told.
        told = told && (literal.kind != SqlLiteralKind::Null || literal.length == 4);
        if (told) literals[i] = literal;
        if (problem != LineProblem::None) {
            report.item = i + 1;
            report.itemIsField = true;
            report.itemText = record_.text(i);
            return refuse(problem);
        }
    }
    // Checked again for the list, which can outgrow the record: a text of ten single quotes takes
    // 22 characters here. Notices for its date fields have been posted by then.
    if (list.tooLong()) return refuse(LineProblem::ListTooLong);
    outcome.status = CsvRecordStatus::Read;
    outcome.literalsKnown = told;
    return outcome;
}

bool CsvRecordReader::readNames(BlockReader& reader, std::vector<std::string>& names) {
    names.clear();
    RecordEnd end = RecordEnd::Blank;
    while (end == RecordEnd::Blank) end = splitter_.read(reader, record_);
    if (end == RecordEnd::Ended) return false;
    const int kept = record_.fieldCount() < CsvRecord::MAX_FIELDS ? record_.fieldCount() : CsvRecord::MAX_FIELDS;
    // Copies the texts, because the next read reuses record_.
    for (int i = 0; i < kept; ++i) names.emplace_back(record_.text(i));
    return true;
}

std::string createStatementOf(const StandardCsvImport& standard, const std::vector<std::string>& names,
                              const CsvRecordReader& records) {
    // With a header the names set the number of columns, even past the formats. Four names and two
    // formats without a repeat make columns three and four Plain, hence Numeric.
    const std::size_t columns = standard.header ? names.size() : static_cast<std::size_t>(records.formatCount());
    std::vector<import::ColumnType> types;
    for (std::size_t i = 0; i < columns; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        switch (records.kindOf(index)) {
            case ColumnKind::Text: types.push_back(import::ColumnType::Text); break;
            case ColumnKind::Pattern: types.push_back(import::patternType(records.formatOf(index).c_str())); break;
            case ColumnKind::Plain:
            case ColumnKind::Number: types.push_back(import::ColumnType::Numeric); break;
        }
    }
    return import::createTableStatement(standard.createTable, standard.header ? names : std::vector<std::string>{},
                                        types);
}

}  // namespace tabload::delimited
