#include "delimited/csv_import.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "delimited/csv_line.hpp"
#include "delimited/csv_standard.hpp"
#include "delimited/value_check.hpp"
#include "delimited/value_list.hpp"
#include "import/record_loop.hpp"
#include "import/record_reader.hpp"
#include "text/text_file.hpp"

namespace tabload::delimited {

using import::ImportOutcome;
using import::ImportRules;
using import::InsertValues;
using import::RecordContext;
using import::RecordRead;
using import::RecordReader;
using import::RecordRefusal;
using import::RecordsStart;
using import::RecordText;
using import::RecordValues;
using import::ValueVerdict;

namespace {

const char CONNECT_FAILED[] = "Fehler beim Connect!";
const char CONNECT_CAPTION[] = "CSV-Import";

// How the delimited import reports and counts: the commit interval counts lines, a refused
// line ends the import after the commit due after it and its progress count, and its
// notice carries 0 and the statement. In the standard reading a record may span lines, so
// its reasons name the line on which it begins.
ImportRules csvRules(bool standard) {
    ImportRules rules;
    rules.openMode = TextFile::Mode::Read;
    rules.connectFailedBox = CONNECT_FAILED;
    rules.connectCaption = CONNECT_CAPTION;
    rules.commits = import::CommitCount::Lines;
    rules.numberedNotices = false;
    rules.ownRefusalEnds = true;
    rules.endingRecordCounted = true;
    rules.commitFailedKind = 'F';
    rules.statementTail = ") ";
    rules.fileLineInReports = standard;
    return rules;
}

// The delimited reading, through the block reader: the host's (one line a record, made
// into its value list by the line converter), or the standard one (a record split into
// its fields first, each field converted alone; a record may span lines).
class CsvLineReader final : public RecordReader {
public:
    explicit CsvLineReader(const CsvImportRequest& request)
        : request_(request), delimiter_(request.delimiter != nullptr ? request.delimiter[0] : '\0') {
        const import::ImportOptions& options = request.options;
        // Kept only when someone reads it: the exports neither record nor check their lines.
        if (options.utf8 || options.observer != nullptr) recorder_ = std::make_unique<LineRecorder>(options.utf8);
        if (request.standard != nullptr) {
            records_ = std::make_unique<CsvRecordReader>(request.standard->reading, request.standard->formats);
        }
    }

    void begin(TextFile& input) override {
        reader_.emplace(input, request_.blockSize);
        if (!reader_->look()) return;
        int count = 0;
        const char* text = reader_->rest(count);
        reader_->skip(import::startOfInput(text, count, request_.options));
    }

    bool skipLine() override {
        if (!reader_->look()) return false;
        skipRestOfLine(*reader_);
        ++lines_;
        if (records_) records_->countLine();
        return true;
    }

    // The standard reading's header line, and the table made from its names.
    RecordsStart beforeRecords() override {
        RecordsStart start;
        const StandardCsvImport* standard = request_.standard;
        if (!records_) return start;
        std::vector<std::string> names;
        if (standard->header) {
            records_->readNames(*reader_, names);
            start.lines = records_->lines() - lines_;
            lines_ = records_->lines();
            if (standard->names != nullptr) *standard->names = names;
        }
        if (standard->createTable != nullptr) {
            create_ = createStatementOf(*standard, names, *records_);
            start.setupFirst = create_.c_str();
        }
        return start;
    }

    RecordRead read(const RecordContext& context, RecordText& text, RecordValues& values,
                    RecordRefusal& refusal) override {
        literalsKnown_ = false;
        if (records_) return readStandard(context, text, values, refusal);
        reader_->beginLine(recorder_.get());
        int warnings = 0;
        if (!formats_) formats_.emplace(request_.columnFormats, context.host.arraysFixed);
        const std::int32_t converted =
            convertCSVLine(context.host, *reader_, valueList_, *formats_, request_.lastFormatIndex, context.hostWindow,
                           delimiter_, request_.options.dates, &warnings);
        // A check run goes on after a line too long for its room, so it reads past it.
        if (converted != 0 && valueList_.tooLong() && request_.options.goOnPastRefusal) skipRestOfLine(*reader_);
        reader_->endLine();
        if (converted == 0) return RecordRead::Ended;
        if (!valueList_.empty() && valueList_.back() == ',') valueList_.append("null", 4);
        ++lines_;
        text.firstLine = text.lastLine = lines_;
        return delivered(text, values, warnings);
    }

    // A line of a UTF-8 input that is not UTF-8 is refused, and so is a value list that is
    // not a plain list of SQL literals; the notice of the latter is the statement.
    ValueVerdict check(std::string_view list) override {
        ValueVerdict verdict;
        if (recorder_ != nullptr && !recorder_->utf8Complete()) {
            verdict.problem = LineProblem::NotUtf8;
            verdict.notice = import::NOT_UTF8;
            return verdict;
        }
        literals_->begin(0);
        if (literalsKnown_) {
            // The standard reading wrote each literal itself and told where it stands.
            literals_->count = static_cast<std::uint32_t>(knownCount_);
            return verdict;
        }
        const ValueCheckOutcome check =
            checkValueList(list.data(), static_cast<int>(list.size()), valueList_.marks(), literals_->literals);
        if (check.problem == LineProblem::None) literals_->count = static_cast<std::uint32_t>(check.valueCount);
        verdict.problem = check.problem;
        verdict.item = check.valueNumber;
        if (check.problem != LineProblem::None) {
            verdict.itemText =
                std::string_view(list.data() + check.valueStart, static_cast<std::size_t>(check.valueLength));
        }
        return verdict;
    }

private:
    // read() in the standard reading: the record as the splitter took it, refused with the
    // reading's own reason (its notice has no statement to show) or made into its values.
    RecordRead readStandard(const RecordContext& context, RecordText& text, RecordValues& values,
                            RecordRefusal& refusal) {
        reader_->beginLine(recorder_.get());
        const CsvRecordOutcome record =
            records_->next(context.host, context.hostWindow, *reader_, valueList_, literals_->literals);
        reader_->endLine();
        literalsKnown_ = record.status == CsvRecordStatus::Read && record.literalsKnown;
        knownCount_ = records_->fieldsRead();
        if (record.status == CsvRecordStatus::Ended) return RecordRead::Ended;
        lines_ = records_->lines();
        text.firstLine = record.fileLine;
        text.lastLine = lines_;
        const RecordRead got = delivered(text, values, record.warnings);
        if (record.status != CsvRecordStatus::Refused) return got;
        refusal.notice = "";
        refusal.report = record.report;
        refusal.report.lineText = text.shown;
        refusal.report.lineTextCut = text.shownCut;
        refusal.report.fileLine = record.fileLine;
        return RecordRead::Refused;
    }

    // The line in hand as the recorder kept it, and its value list.
    RecordRead delivered(RecordText& text, RecordValues& values, int warnings) {
        if (recorder_ != nullptr) {
            text.raw = std::string_view(recorder_->data(), static_cast<std::size_t>(recorder_->size()));
            text.rawCut = recorder_->cut();
            text.shown = text.raw;
            text.shownCut = text.rawCut;
        }
        values.list = std::string_view(valueList_.data(), static_cast<std::size_t>(valueList_.size()));
        values.tooLong = valueList_.tooLong();
        values.warnings = warnings;
        values.literals = literals_.get();  // filled by check
        return RecordRead::Values;
    }

    const CsvImportRequest& request_;         // what the import was asked
    char delimiter_;                          // the field delimiter
    std::optional<BlockReader> reader_;       // the input in blocks, from begin on
    std::unique_ptr<LineRecorder> recorder_;  // the line as read, where someone reads it
    ValueList valueList_;                     // the values of the line in hand
    std::unique_ptr<InsertValues> literals_ = std::make_unique<InsertValues>();  // where they stand
    std::unique_ptr<CsvRecordReader> records_;  // the standard reading; null: the host's
    std::optional<ColumnFormats> formats_;      // the host's reading: the column formats, from the first line on
    bool literalsKnown_ = false;                // the standard reading told where each value of the list stands
    std::int32_t knownCount_ = 0;               // how many values it told
    std::string create_;                        // the statement that makes the table from the header
    std::int64_t lines_ = 0;                    // lines taken, the skipped ones included
};

}  // namespace

ImportOutcome runCsvImport(const Host& host, const CsvImportRequest& request) {
    CsvLineReader reader(request);
    const ImportRules rules = csvRules(request.standard != nullptr);
    return import::runRecordLoop(host, request, request.tableName, rules, reader);
}

CsvImportRequest csvImportRequest(HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                                  const char* tableName, const char* fileName, HostHandle columnFormats,
                                  std::int32_t lastFormatIndex, const char* delimiter, std::int32_t commitInterval) {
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
    return request;
}

std::int32_t importCSVTableDelim(const Host& host, HostWindow hostWindow, std::int32_t firstValue,
                                 const char* connectString, const char* tableName, const char* fileName,
                                 HostHandle columnFormats, std::int32_t lastFormatIndex, const char* delimiter,
                                 std::int32_t commitInterval) {
    return runCsvImport(host, csvImportRequest(hostWindow, firstValue, connectString, tableName, fileName,
                                               columnFormats, lastFormatIndex, delimiter, commitInterval))
        .result();
}

std::int32_t importCSVTable(const Host& host, HostWindow hostWindow, std::int32_t firstValue, const char* connectString,
                            const char* tableName, const char* fileName, HostHandle columnFormats,
                            std::int32_t lastFormatIndex) {
    return importCSVTableDelim(host, hostWindow, firstValue, connectString, tableName, fileName, columnFormats,
                               lastFormatIndex, ",", 0);
}

}  // namespace tabload::delimited
