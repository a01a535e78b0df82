// What a reader of one input format gives the record loop: the input in records, each with
// its line numbers and its bytes as read, and each made into a value list or refused with
// its reason. The loop does everything else (the statement, commits, statements in
// flight, skipping, progress, the outcome); a reader knows only its format.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/line_report.hpp"
#include "host/seams.hpp"
#include "import/import_options.hpp"
#include "import/insert_values.hpp"
#include "text/text_file.hpp"

namespace tabload::import {

inline constexpr char NOT_UTF8[] = "not valid UTF-8";  // notice of a record of a UTF-8 input that is not

// The text, or an empty one for a null pointer (the host may pass either).
inline const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// Where a reader posts the notices about the fields of the record in hand.
struct RecordContext {
    const Host& host;           // the seams the notices go through (they wait for statements in flight)
    HostWindow hostWindow;      // receives the notices
    std::int32_t noticeNumber;  // the number the notices about this record carry (0 where the format says so)
};

// One record as the reader took it from the input.
struct RecordText {
    std::int64_t firstLine = 0;  // the file's line on which it begins, from 1, skipped lines counted
    std::int64_t lastLine = 0;   // the line on which it ends (later than firstLine for a line break in quotes)
    std::string_view raw;        // its bytes as read, without its last line end; valid until the next read
    bool rawCut = false;         // the record went on beyond raw (raw holds the reader's room)
    std::string_view shown;      // the text the reasons of its notices quote (raw, or raw up to a NUL)
    bool shownCut = false;       // the record went on beyond shown
};

// The values of one record, for the loop's statement.
struct RecordValues {
    const char* table = nullptr;             // the table of the record; null: the request's table
    std::string_view list;                   // the value list, values joined by commas; valid until the next read
    bool tooLong = false;                    // the values did not fit their room; list holds what fit
    int warnings = 0;                        // notices posted about fields of a record that is still loaded
    const InsertValues* literals = nullptr;  // where each value of the list stands in it (starts count from the
                                             // list's first character), filled by read or by check at the latest;
                                             // null: the statement goes as text only
};

// Why a reader refused a record.
struct RecordRefusal {
    const char* notice = nullptr;  // the notice the loop posts (kind F); null: the reader posted its notices
    LineReport report;             // the reason with that notice; report.problem is the record's problem
    bool leftOut = false;          // the format leaves the record out without spoiling the import's result
};

// What the check of a value list found.
struct ValueVerdict {
    LineProblem problem = LineProblem::None;  // None: the values may go to the database
    const char* notice = nullptr;             // the notice's text; null: the statement itself
    std::int32_t item = 0;                    // the value the problem concerns, from 1; 0: the whole list
    std::string_view itemText;                // that value's text
};

// What a reader read before its first record, after the skipped lines.
struct RecordsStart {
    std::int64_t lines = 0;            // lines it took (a header line); they count as skipped
    const char* setupFirst = nullptr;  // a statement to run before the setup statements (a table made from the
                                       // header); null: none. Valid until the records are read.
};

// How reading one record ended.
enum class RecordRead {
    Values,   // the record's values were read (RecordValues)
    Refused,  // the reader refused the record (RecordRefusal)
    Ended,    // the input ended before the record's first byte
};

// The reader of one input format. The loop calls begin once, then skipLine for each line
// to skip, then read until it answers Ended (or the loop ends first).
class RecordReader {
public:
    virtual ~RecordReader() = default;

    // Starts on `input`, opened and connected: from here on the reader takes its bytes.
    virtual void begin(TextFile& input) = 0;

    // Reads past one line at the start of the input without loading it; false when the
    // input has ended.
    virtual bool skipLine() = 0;

    // Reads what stands between the skipped lines and the first record (a header line).
    // By default nothing.
    virtual RecordsStart beforeRecords() { return {}; }

    // Reads the next record into `text` and makes it into `values`, or refuses it into
    // `refusal`; posts the notices about its fields to `context`.
    virtual RecordRead read(const RecordContext& context, RecordText& text, RecordValues& values,
                            RecordRefusal& refusal) = 0;

    // Checks a value list that fits its room before it goes to the database; by default
    // every list passes.
    virtual ValueVerdict check(std::string_view list) {
        (void)list;
        return {};
    }
};

// At the start of the input, `count` bytes at `text` of its first block or line: the
// number of bytes of a UTF-8 byte order mark to drop when the input is read as UTF-8;
// else 0, after telling the observer when input read as Windows-1252 looks like UTF-8.
int startOfInput(const char* text, int count, const ImportOptions& options);

}  // namespace tabload::import
