// The standard CSV reading of the delimited import: each record is split into its fields
// first (see CsvSplitter), then each field becomes one SQL value by its column's format
// alone, so that no sign, quote or separator of one field reaches another. The value list
// has the shape that the host's reading gives, one literal per field joined by commas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "delimited/block_reader.hpp"
#include "delimited/csv_field_value.hpp"
#include "delimited/csv_fields.hpp"
#include "delimited/value_list.hpp"
#include "host/line_report.hpp"
#include "host/seams.hpp"
#include "import/import_options.hpp"
#include "text/sql_literal.hpp"

namespace tabload::delimited {

// The rules of one standard reading, besides the column formats.
struct CsvReading {
    char delimiter = ',';                                 // the field delimiter
    char thousands = '\0';                                // the thousands separator of "#" and "+" fields; '\0': none
    std::vector<std::string> nullMarkers;                 // field texts that stand for null
    import::DateStyle dates = import::DateStyle::German;  // how dates and timestamps are written
};

// How the reading of one record ended.
enum class CsvRecordStatus {
    Read,     // the value list holds the record's values
    Refused,  // the record cannot be loaded; the report says why
    Ended,    // the input has ended (blank lines at its end included)
};

// What the reading of one record gave.
struct CsvRecordOutcome {
    CsvRecordStatus status = CsvRecordStatus::Ended;  // how it ended
    std::int64_t fileLine = 0;                        // the line on which the record begins, counted as lines()
    int warnings = 0;                                 // notices posted about its fields
    LineReport report;                                // Refused: why; its texts point into the reader
    bool literalsKnown = false;                       // Read: the literals given to next() hold each value as
                                                      // the value check reads it, one per field
};

class CsvRecordReader {
public:
    // A reader for `formats`, column 0 first. A last format that ends in "*" stands, without
    // the "*", for its own column and every further one. No formats: every field is taken
    // as a number as written, in any number.
    CsvRecordReader(CsvReading reading, const std::vector<std::string>& formats);

    // Reads the next record through `reader` and leaves its values in `valueList`. A blank
    // line holds no record and is passed over. Notices about fields (dates and times that
    // give no value) go to `hostWindow` with record number 0 and kind F, and the record
    // goes on with null there. Refused: a field count other than the formats name, a field
    // its format cannot take, a quoted field that the input's end leaves open, a record
    // beyond the rooms.
    // `literals`, when not null (room for MAX_FIELDS), receives each value's kind and place
    // in the list as it is written, so that the value check need not read the list again;
    // outcome.literalsKnown tells whether every value was told.
    CsvRecordOutcome next(const Host& host, HostWindow hostWindow, BlockReader& reader, ValueList& valueList,
                          SqlLiteral* literals = nullptr);

    // Reads the next record as the names of the columns (a header line); false when the
    // input has ended first. Blank lines before it are passed over.
    bool readNames(BlockReader& reader, std::vector<std::string>& names);

    // Lines read so far (a record over several lines counts each), with those told by countLine().
    std::int64_t lines() const { return splitter_.lines(); }
    // The fields of the record read last.
    std::int32_t fieldsRead() const { return record_.fieldCount(); }
    // Counts a line that the caller read past itself.
    void countLine() { splitter_.countLine(); }

    // The number of formats, and whether the last one repeats.
    std::int32_t formatCount() const { return static_cast<std::int32_t>(formats_.size()); }
    bool lastFormatRepeats() const { return repeatLast_; }
    // The format text of column `index` (0 on), the repeated last one beyond the formats.
    const std::string& formatOf(std::int32_t index) const;
    ColumnKind kindOf(std::int32_t index) const;

private:
    // Appends the value of field `index` to `valueList`; the problem when the field cannot
    // be taken. Notices go to the host window.
    // `literal` receives the value as the value check reads it; its kind is left Null with
    // a length of 0 where the field's conversion does not tell it.
    LineProblem convertField(const Host& host, HostWindow hostWindow, int index, ValueList& valueList,
                             CsvRecordOutcome& outcome, SqlLiteral& literal);
    // convertField for a date, time or timestamp column: a field that gives no value is
    // null, with the notices of the host's reading.
    LineProblem convertPatternField(const Host& host, HostWindow hostWindow, int index, ValueList& valueList,
                                    CsvRecordOutcome& outcome);
    bool isNullMarker(std::string_view text) const;

    CsvReading reading_;                // the rules
    std::vector<std::string> formats_;  // column formats, the "*" of a repeated one removed
    std::vector<ColumnKind> kinds_;     // their kinds
    bool repeatLast_ = false;           // the last format stands for every further column
    CsvSplitter splitter_;              // the record splitter
    CsvRecord record_;                  // the record in hand
};

// What an import in the standard reading asks for besides the host's arguments.
struct StandardCsvImport {
    CsvReading reading;                         // the rules of the fields
    std::vector<std::string> formats;           // the column formats, column 0 first
    bool header = false;                        // the first record after the skipped lines names the columns
    std::vector<std::string>* names = nullptr;  // receives those names when not null
    const char* createTable = nullptr;          // not null: the table to create from the names and formats
};

// The "create table if not exists" statement for `standard->createTable`: the column names
// of the header, or c1, c2, ... without one, as many as the header has names or else as
// the formats name; the types by the formats.
std::string createStatementOf(const StandardCsvImport& standard, const std::vector<std::string>& names,
                              const CsvRecordReader& records);

}  // namespace tabload::delimited
