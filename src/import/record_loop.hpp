// The one record loop of every import: the input opened, the connection made, the lines
// skipped, then record after record read by the format's reader, made into its INSERT,
// checked, handed to the database (at once or in flight), committed at the interval,
// counted, shown in progress and told to the observer; then the rollback where asked, the
// disconnect, and the outcome. What differs between the formats is a table of rules, and
// the reader.
#pragma once

#include <cstdint>

#include "import/import_outcome.hpp"
#include "import/import_session.hpp"
#include "import/record_reader.hpp"
#include "text/text_file.hpp"

namespace tabload::import {

// How one format reports and counts, where the formats differ.
struct ImportRules {
    TextFile::Mode openMode = TextFile::Mode::Read;  // how the input is opened
    const char* notOpenedSuffix = nullptr;           // notice NAME + this when the input cannot be opened; null: none
    const char* connectFailedBox = nullptr;          // box text of a failed connect (with connectCaption); null: the
        // notice "CONNECT + connectFailedSuffix" instead, CONNECT cut at '/'
    const char* connectCaption = nullptr;       // caption of that box
    const char* connectFailedSuffix = nullptr;  // end of the notice of a failed connect
    bool cursorSetUp = false;                  // dbSetMode 1 and dbSetParameter 5000 before the records, released after
    CommitCount commits = CommitCount::Lines;  // what the commit interval counts
    bool numberedNotices = false;              // notices carry the record's number; false: they carry 0
    bool ownRefusalEnds = false;       // a record the import refuses itself ends the import (after the statements in
                                       // flight are answered), unless the options ask to go on; false: it goes on
    bool endingRecordCounted = false;  // the record that ends the import (refused, or followed by a failed commit)
                                       // gets the commit due after it and its progress count
    const char* insertFailedHead = nullptr;  // notice of a refused INSERT, kind W: HEAD + the database's text + " ("
                                             // + statement + ")."; null: the statement alone, kind F
    char commitFailedKind = 'F';             // kind letter of the notice of a failed commit
    bool disconnectNotice = false;           // a failed disconnect is told by a notice too, besides its box
    const char* statementTail = ")";         // what closes every INSERT after its values
    bool fileLineInReports = false;          // the reason of a refusal names the line its record begins on
                                             // (records may span lines); false: the host counts the lines
};

// Runs one import of `request` by `rules`, its records read by `reader`, and tells how it
// went. Every INSERT is "insert into TABLE values (firstValue, LINE, VALUES" + the tail,
// LINE the number of records read before it (from 0, wrapping past 2^31 - 1 as the host's
// 32-bit count does); a statement or value list beyond its room refuses its record with
// "Datensatz zu lang". `table` names the table of a record whose reader names none.
ImportOutcome runRecordLoop(const Host& host, const ImportRequest& request, const char* table, const ImportRules& rules,
                            RecordReader& reader);

}  // namespace tabload::import
