#include "delimited/csv_import.hpp"

#include <cstring>
#include <memory>

#include "delimited/csv_line.hpp"
#include "delimited/csv_standard.hpp"
#include "delimited/value_check.hpp"
#include "delimited/value_list.hpp"
#include "host/db_state.hpp"
#include "import/import_session.hpp"
#include "import/notices.hpp"
#include "text/bounded.hpp"
#include "text/decimal.hpp"
#include "text/text_file.hpp"
#include "text/utf8.hpp"

namespace tabload::delimited {

using import::ImportOutcome;
using import::ImportStatus;

namespace {

const char CONNECT_FAILED[] = "Fehler beim Connect!";
const char CONNECT_CAPTION[] = "CSV-Import";
const char ROLLBACK[] = "rollback";
const char NOT_UTF8[] = "not valid UTF-8";

// The text, or an empty one for a null pointer.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// At the start of the input: drops a UTF-8 byte order mark when the input is UTF-8, or
// tells the observer when input read as Windows-1252 looks like UTF-8.
void startOfInput(BlockReader& reader, const import::ImportOptions& options) {
    if (!reader.look()) return;
    int count = 0;
    const char* text = reader.rest(count);
    if (options.utf8) {
        if (count >= UTF8_BOM_LENGTH && std::memcmp(text, UTF8_BOM, UTF8_BOM_LENGTH) == 0) {
            reader.skip(UTF8_BOM_LENGTH);
        }
    } else if (options.sniffUtf8 && options.observer != nullptr && looksLikeUtf8(text, count)) {
        options.observer->inputLooksUtf8();
    }
}

// The line the recorder holds, without its line feed; empty without a recorder.
std::string_view lineAsRead(const LineRecorder* recorder) {
    if (recorder == nullptr) return {};
    return std::string_view(recorder->data(), static_cast<std::size_t>(recorder->size()));
}

// The reason of a refused line, with the line as the reader took it.
LineReport refusalReport(const LineRecorder* recorder, LineProblem problem) {
    LineReport report;
    report.refused = true;
    report.problem = problem;
    report.lineText = lineAsRead(recorder);
    report.lineTextCut = recorder != nullptr && recorder->cut();
    return report;
}

// Appends `value` in signed decimal.
void appendNumber(BoundedText<import::STATEMENT_ROOM>& text, std::int64_t value) {
    char digits[DECIMAL_ROOM];
    text.append(digits, formatDecimal(digits, value));
}

}  // namespace

ImportOutcome runCsvImport(const Host& host, const CsvImportRequest& request) {
    import::ImportOutcome outcome;
    const HostWindow hostWindow = request.hostWindow;
    const import::ImportOptions& options = request.options;
    const HostHandle columnFormats = request.columnFormats;
    const std::int32_t lastFormatIndex = request.lastFormatIndex;
    const char delimiter = request.delimiter != nullptr ? request.delimiter[0] : '\0';
    const StandardCsvImport* standard = request.standard;

    TextFile input;
    if (request.fileName == nullptr || !input.open(request.fileName, TextFile::Mode::Read)) {
        outcome.fileError = input.error();
        outcome.note(ImportStatus::InputNotOpened);
        return outcome;
    }

    import::ImportSession session(host, import::CommitCount::Lines, request.commitInterval);
    if (const std::int16_t code = session.connect(request.connectString); code != 0) {
        import::showErrorBox(host, code, CONNECT_FAILED, CONNECT_CAPTION);
        input.close();
        outcome.note(ImportStatus::NotConnected);
        return outcome;
    }
    std::int32_t recordCount = 0;

    // The head "insert into TABLE values (firstValue, " is the same for every line.
    BoundedText<import::STATEMENT_ROOM> head;
    head.append("insert into ");
    head.append(orEmpty(request.tableName));
    head.append(" values (");
    const auto valuesAt = static_cast<std::uint32_t>(head.size());
    appendNumber(head, request.firstValue);
    const SqlLiteral firstLiteral{SqlLiteralKind::Integer, valuesAt, static_cast<std::uint32_t>(head.size()) - valuesAt,
                                  false, false};
    head.append(", ");
    BoundedText<import::STATEMENT_ROOM> statement;
    // Where the values stand in the statement, for a client that binds them.
    auto values = std::make_unique<import::InsertValues>();

    BlockReader reader(input, request.blockSize);
    startOfInput(reader, options);
    // The standard reading converts each field alone (csv_standard.hpp); without it, the
    // host's line converter reads the lines.
    std::unique_ptr<CsvRecordReader> records;
    if (standard != nullptr) records = std::make_unique<CsvRecordReader>(standard->reading, standard->formats);
    while (outcome.linesSkipped < options.skipLines && reader.look()) {
        skipRestOfLine(reader);
        ++outcome.linesSkipped;
        if (records) records->countLine();
    }
    std::vector<std::string> names;  // the header's names
    if (records && standard->header) {
        records->readNames(reader, names);
        outcome.linesSkipped = records->lines();
        if (standard->names != nullptr) *standard->names = names;
    }
    // A table made from the header and the formats comes before the setup statements.
    std::string create;
    std::vector<const char*> setup;
    import::ImportOptions setupOptions = options;
    if (records && standard->createTable != nullptr) {
        create = createStatementOf(*standard, names, *records);
        setup.push_back(create.c_str());
        for (const char* const* s = options.setupStatements; s != nullptr && *s != nullptr; ++s) setup.push_back(*s);
        setup.push_back(nullptr);
        setupOptions.setupStatements = setup.data();
    }
    const bool setupFailed = !import::runSetupStatements(host, setupOptions);
    bool commitFailed = false;    // a commit failed, which ended the import
    bool endedAtRefusal = false;  // a refused line ended the import
    bool interrupted = false;     // the observer asked to stop
    // Kept only when someone reads it: the exports neither record nor check their lines.
    std::unique_ptr<LineRecorder> recorder;
    if (options.utf8 || options.observer != nullptr) recorder = std::make_unique<LineRecorder>(options.utf8);
    // Tells the observer about line `line` (from 0) of the loaded ones.
    // The line on which each record in flight begins, by its number: a record of the
    // standard reading may hold several lines.
    std::vector<std::int64_t> firstLines;
    auto fileLineOf = [&](std::int64_t line) {
        if (!records || firstLines.empty()) return outcome.linesSkipped + line + 1;
        return firstLines[static_cast<std::size_t>(line) % firstLines.size()];
    };
    auto handled = [&](std::int64_t line, bool refused) {
        if (options.observer == nullptr) return;
        options.observer->lineHandled(fileLineOf(line), recorder->data(), recorder->size(), recorder->cut(), refused);
    };

    ValueList valueList;
    session.beginRecords();
    if (records) firstLines.assign(session.windowSize() + 1, 0);
    const Host& reporting = session.reporting();

    // A commit that failed after line `recordCount` (from 1) ends the import: the rows
    // since the last commit that succeeded are lost, and reading on would only lose more.
    auto failedCommit = [&](const import::CommitStep& step) {
        if (!step.committed || step.code == 0) return false;
        session.reportCommitFailure(hostWindow, recordCount, 'F', outcome.databaseReason);
        commitFailed = true;
        outcome.commitFailedAfter = outcome.recordsRead;
        return true;
    };

    // The refused line ends the import: its notice, the commit due after it and its
    // progress count. `line` counts from 0; a refusal that the database gives late names
    // an earlier line than the one read last.
    auto endAt = [&](std::int64_t line, const char* notice, bool byDatabase, const LineReport& report) {
        import::postNotice(reporting, hostWindow, 0, 'F', notice, report);
        outcome.refusal = report.problem;
        ++outcome.refusedBy[static_cast<std::size_t>(report.problem)];
        // Past 2^31 - 1 lines the count wraps as the host's 32-bit count does.
        recordCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(line) + 1u);
        outcome.recordsRead = line + 1;
        outcome.refusedRecord = line + 1;
        ++outcome.recordsRefused;
        outcome.refusedByDatabase = byDatabase;
        failedCommit(session.commitIfDueAt(recordCount));
        import::sendProgress(reporting, hostWindow, recordCount);
    };
    auto endAtRefusal = [&] {
        LineReport report;
        report.refused = true;
        report.problem = LineProblem::RefusedByDatabase;
        report.lineText = session.refusal().line;
        if (records) report.fileLine = fileLineOf(session.refusal().record);
        endAt(session.refusal().record, session.refusal().statement, true, report);
    };

    while (!setupFailed) {
        reader.beginLine(recorder.get());
        int warnings = 0;
        std::int32_t converted = 0;
        CsvRecordOutcome record;  // what the standard reading made of the record
        if (records) {
            record = records->next(reporting, hostWindow, reader, valueList);
            converted = record.status == CsvRecordStatus::Ended ? 0 : 1;
            warnings = record.warnings;
            firstLines[static_cast<std::size_t>(outcome.recordsRead) % firstLines.size()] = record.fileLine;
        } else {
            converted = convertCSVLine(reporting, reader, valueList, columnFormats, lastFormatIndex, hostWindow,
                                       delimiter, options.dates, &warnings);
        }
        // A check run goes on after a line too long for its room, so it reads past it.
        if (!records && converted != 0 && valueList.tooLong() && options.goOnPastRefusal) skipRestOfLine(reader);
        reader.endLine();
        if (converted == 0) {
            if (session.settle() != 0) {
                endAtRefusal();
                endedAtRefusal = true;
            }
            break;
        }
        if (!valueList.empty() && valueList.back() == ',') valueList.append("null", 4);

        statement.clear();
        statement.append(head.c_str(), head.size());
        appendNumber(statement, recordCount);
        const auto lineEnd = static_cast<std::uint32_t>(statement.size());
        statement.append(", ");
        statement.append(valueList.data(), valueList.size());
        statement.append(") ");
        const bool readerRefused = record.status == CsvRecordStatus::Refused;
        const bool tooLong = !readerRefused && (head.wasCut() || valueList.tooLong() || statement.wasCut());
        const bool notUtf8 = !readerRefused && !tooLong && recorder != nullptr && !recorder->utf8Complete();
        values->begin(valuesAt);
        const ValueCheckOutcome check =
            tooLong || notUtf8 || readerRefused
                ? ValueCheckOutcome{}
                : checkValueList(valueList.data(), valueList.size(), valueList.marks(), values->literals + 2);
        if (check.problem == LineProblem::None && !readerRefused && !tooLong && !notUtf8) {
            values->literals[0] = firstLiteral;
            values->literals[1] = SqlLiteral{SqlLiteralKind::Integer, static_cast<std::uint32_t>(head.size()),
                                             lineEnd - static_cast<std::uint32_t>(head.size()), false, false};
            values->count = static_cast<std::uint32_t>(check.valueCount) + 2;
            for (std::uint32_t i = 2; i < values->count; ++i) values->literals[i].start += lineEnd + 2;
        }
        if (readerRefused || tooLong || notUtf8 || check.problem != LineProblem::None) {
            // A line this import refuses itself comes after every statement in flight.
            if (session.settle() != 0) {
                endAtRefusal();
                endedAtRefusal = true;
                break;
            }
            const std::int64_t line = outcome.recordsRead;
            LineReport report = refusalReport(recorder.get(), check.problem);
            const char* notice = statement.c_str();
            if (readerRefused) {
                // The standard reading's own reason; the notice has no statement to show.
                report = record.report;
                report.lineText = lineAsRead(recorder.get());
                report.lineTextCut = recorder != nullptr && recorder->cut();
                notice = "";
            } else if (tooLong) {
                report.problem = valueList.tooLong() ? LineProblem::ListTooLong : LineProblem::StatementTooLong;
            } else if (notUtf8) {
                report.problem = LineProblem::NotUtf8;
            } else {
                report.item = check.valueNumber;
                report.itemText =
                    std::string_view(valueList.data() + check.valueStart, static_cast<std::size_t>(check.valueLength));
            }
            if (tooLong) notice = import::RECORD_TOO_LONG;
            if (notUtf8) notice = NOT_UTF8;
            if (records) report.fileLine = record.fileLine;
            endAt(line, notice, false, report);
            handled(line, true);
            if (options.goOnPastRefusal) continue;
            endedAtRefusal = true;
            break;
        }
        if (session.insert(statement.c_str(), outcome.recordsRead, lineAsRead(recorder.get()), values.get()) != 0) {
            endAtRefusal();
            endedAtRefusal = true;
            handled(outcome.recordsRead - 1, true);
            break;
        }
        handled(outcome.recordsRead, false);
        if (warnings > 0) ++outcome.recordsWithWarnings;

        // Past 2^31 - 1 lines the count wraps as the host's 32-bit count does.
        recordCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(recordCount) + 1u);
        ++outcome.recordsRead;
        const import::CommitStep step = session.countStep();
        if (step.refused != 0) {
            endAtRefusal();
            endedAtRefusal = true;
            break;
        }
        if (failedCommit(step)) {
            import::sendProgress(reporting, hostWindow, recordCount);
            break;
        }
        import::sendProgress(reporting, hostWindow, recordCount);
        if (options.observer != nullptr && options.observer->stopRequested()) {
            // A refusal still in flight comes first: the import then ends at that line.
            if (session.settle() != 0) {
                endAtRefusal();
                endedAtRefusal = true;
            } else {
                interrupted = true;
            }
            break;
        }
    }
    outcome.recordsInserted = session.inserted();
    outcome.recordsCommitted = session.committed();
    input.close();
    // A read that failed part way ended the data early: the lines behind it are not loaded.
    outcome.fileError = input.error();
    if (commitFailed) outcome.note(ImportStatus::CommitFailed);
    if (interrupted) outcome.note(ImportStatus::Interrupted);
    if (outcome.fileError != FileError::None) outcome.note(ImportStatus::InputNotRead);
    if (setupFailed) outcome.note(ImportStatus::SetupRefused);
    if (endedAtRefusal) outcome.note(ImportStatus::RecordRefused);
    if (outcome.recordsRefused > 0) outcome.note(ImportStatus::RecordsRefused);
    if ((options.atomic || interrupted) && outcome.status != ImportStatus::Done) {
        outcome.rolledBack = returnCodeOf(host.sql->dbExecute(dbCursor, ROLLBACK, 0)) == 0;
    }
    if (session.disconnect() != 0) outcome.note(ImportStatus::DisconnectFailed);
    return outcome;
}

std::int32_t importCSVTableDelim(const Host& host, HostWindow hostWindow, std::int32_t firstValue,
                                 const char* connectString, const char* tableName, const char* fileName,
                                 HostHandle columnFormats, std::int32_t lastFormatIndex, const char* delimiter,
                                 std::int32_t commitInterval) {
    CsvImportRequest request;
    request.hostWindow = hostWindow;
    request.firstValue = firstValue;
    request.connectString = connectString;
    request.tableName = tableName;
    request.fileName = fileName;
    request.columnFormats = columnFormats;
    request.lastFormatIndex = lastFormatIndex;
    request.delimiter = delimiter;
    request.commitInterval = commitInterval;
    return runCsvImport(host, request).result();
}

std::int32_t importCSVTable(const Host& host, HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                            const char* tableName, const char* fileName, HostHandle columnFormats,
                            std::int32_t lastFormatIndex) {
    return importCSVTableDelim(host, hostWindow, firstValue, connectString, tableName, fileName, columnFormats,
                               lastFormatIndex, ",", 0);
}

}  // namespace tabload::delimited
