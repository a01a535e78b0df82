// What a caller of either import may ask for beyond the exports' fixed behaviour. The
// exports always pass the defaults, which give exactly the behaviour of the exports: every
// line loaded, Windows-1252 input, the first refused line ends the import, dates written
// 'DD.MM.YYYY'.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/line_report.hpp"
#include "host/seams.hpp"

namespace tabload::import {

// What the imports tell about the input while they read it, line by line.
class ImportObserver {
public:
    virtual ~ImportObserver() = default;

    // The input is read as Windows-1252 but begins with a UTF-8 byte order mark or its
    // first block is UTF-8 with characters beyond ASCII. Told at most once, before the
    // first line is loaded.
    virtual void inputLooksUtf8() {}

    // One line of the file has been handled: `fileLine` is its number in the file (from
    // 1, the skipped lines counted), `raw` its bytes as read (`rawLength` of them, the
    // line feed not included, cut to the recorder's room when `rawCut`), `refused` whether
    // it was refused. With a client that answers late, the line of a database refusal
    // is told with the raw text of the line read last.
    virtual void lineHandled(std::int64_t fileLine, const char* raw, int rawLength, bool rawCut, bool refused) {
        (void)fileLine, (void)raw, (void)rawLength, (void)rawCut, (void)refused;
    }

    // Asked after every line that went to the database: true ends the import there, as the
    // user asked (an interrupt). Nothing more is read, the statements in flight are settled,
    // and what no commit has made durable is rolled back, as when the process is killed.
    virtual bool stopRequested() { return false; }

    // With ImportOptions::rejects: a record refused (by the import or the database) and
    // passed over, told after its notices. `firstLine` is the line it begins on, `raw` its
    // bytes as read without its last line end (cut to the reader's room when `rawCut`; a
    // line end inside it is an LF), `lineEnd` the input's line end ("\r\n" or "\n"),
    // `reason` why it was refused (problem None: a date or time field gave no value).
    virtual void recordRejected(std::int64_t firstLine, std::string_view raw, bool rawCut, const char* lineEnd,
                                const LineReport& reason) {
        (void)firstLine, (void)raw, (void)rawCut, (void)lineEnd, (void)reason;
    }
};

// How the imports write date literals.
enum class DateStyle {
    German,  // 'DD.MM.YYYY', no calendar test
    Iso,     // 'YYYY-MM-DD', a date that the calendar does not hold is invalid
};

struct ImportOptions {
    std::int64_t skipLines = 0;  // lines at the start of the file read and not loaded
    bool utf8 =
        false;  // the input is UTF-8: a byte order mark is dropped, a line that is not UTF-8 is refused, fixed positions count characters
    bool sniffUtf8 = false;  // without `utf8`: tell the observer when the input looks like UTF-8
    const char* const* setupStatements =
        nullptr;  // run in order after the connect, before the first line, up to a null; a failure ends the import
    bool atomic = false;  // a refused line or a failure sends "rollback" before the disconnect
    bool goOnPastRefusal =
        false;  // a line that the import itself refuses does not end it (a check of the file); a refusal by the database still does
    DateStyle dates = DateStyle::German;  // how date literals are written
    ImportObserver* observer = nullptr;   // told about every line; may be null
    bool rejects = false;         // a refused record is passed over and told to the observer, and the import goes on;
                                  // a refusal by the database keeps every row before and after it, as when each
                                  // INSERT is answered before the next (a client that answers later has the records
                                  // after a refusal loaded again, and a line refused so is told once more as refused)
    std::int64_t maxRejects = 0;  // with rejects: the import ends at the record that makes this many; 0: no limit
};

// Runs the setup statements of `options` on the open connection (dbCursor), in order,
// and commits them, so that the tables they make stand whatever becomes of the load;
// false at the first one the database refuses, which ends the list.
bool runSetupStatements(const Host& host, const ImportOptions& options);

}  // namespace tabload::import
