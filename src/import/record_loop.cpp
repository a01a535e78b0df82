#include "import/record_loop.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/db_state.hpp"
#include "import/notices.hpp"
#include "text/bounded.hpp"
#include "text/decimal.hpp"
#include "text/utf8.hpp"

namespace tabload::import {

namespace {

const char ROLLBACK[] = "rollback";

// Longest head a notice puts before its text: "%ld@%c@" with a ten-digit number and a sign.
constexpr int NOTICE_HEAD_ROOM = 14;

using NoticeText = BoundedText<NOTICE_ROOM - NOTICE_HEAD_ROOM>;

// A count as the host's 32-bit numbers carry it: past 2^31 - 1 it wraps.
std::int32_t wrapped(std::int64_t count) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(count)); }

// `name` (its first `nameLength` characters) followed by `suffix`; the name is shortened
// when both would not fit a notice, so the suffix always arrives whole.
void nameWithSuffix(NoticeText& out, const char* name, int nameLength, const char* suffix) {
    const int suffixLength = static_cast<int>(std::strlen(suffix));
    const int nameRoom = NoticeText::capacity() - suffixLength;
    out.append(name, nameLength < nameRoom ? nameLength : nameRoom);
    out.append(suffix);
}

// The counts of the outcome that a record can change, as they stood at one moment.
struct Tally {
    std::int64_t read = 0;                        // records read
    std::int64_t refused = 0;                     // records not inserted, for whatever reason
    std::int64_t leftOut = 0;                     // of those, the ones the format leaves out
    std::int64_t warned = 0;                      // records inserted with notices about their fields
    std::int64_t rejected = 0;                    // records refused and passed over (options.rejects)
    std::int64_t spoiling = 0;                    // records refused that make the import's result 0
    std::array<std::int64_t, 32> refusedBy = {};  // refused records by problem, left-out ones not among them
    LineProblem lastProblem = LineProblem::None;  // why the last refused record was refused
};

// A message that a reader sent about the record in hand, caught to be sent once every
// answer before that record is in.
struct CaughtMessage {
    enum class Kind : std::uint8_t { Message, Notice, Box };
    Kind kind = Kind::Message;  // which call it came by
    HostWindow window = 0;      // the window it goes to
    std::uint32_t message = 0;  // its number
    std::uint32_t wParam = 0;   // its first value
    std::int32_t lParam = 0;    // its second value (a notice's text)
    LineReport report;          // a notice's report; its views bound to the copies when it is sent
    std::string itemText;       // copy of report.itemText; a box's text
    std::string pattern;        // copy of report.pattern; a box's caption
    std::string lineText;       // copy of report.lineText
    std::string detail;         // copy of report.detail
    std::string words;          // copy of report.message
};

// The host window while a reader reads a record that may have to wait for the answers to
// the INSERTs before it: keeps what the reader sends, in order, until it is released.
class CatchingUi final : public HostUi {
public:
    void sendMessage(HostWindow window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) override {
        caught_.push_back(
            CaughtMessage{CaughtMessage::Kind::Message, window, message, wParam, lParam, {}, {}, {}, {}, {}, {}});
    }
    void messageBox(const char* text, const char* caption) override {
        CaughtMessage& m = caught_.emplace_back();
        m.kind = CaughtMessage::Kind::Box;
        m.itemText = orEmpty(text);
        m.pattern = orEmpty(caption);
    }
    void sendNotice(HostWindow window, std::int32_t notice, const LineReport& report) override {
        CaughtMessage& m = caught_.emplace_back();
        m.kind = CaughtMessage::Kind::Notice;
        m.window = window;
        m.lParam = notice;
        m.report = report;
        m.itemText = report.itemText;
        m.pattern = report.pattern;
        m.lineText = report.lineText;
        m.detail = report.detail;
        m.words = report.message;
    }

    // Whether the reader sent anything since the last release.
    bool empty() const { return caught_.empty(); }

    // Sends what was caught to `ui` in order, and forgets it.
    void release(HostUi& ui) {
        for (CaughtMessage& m : caught_) {
            switch (m.kind) {
                case CaughtMessage::Kind::Message: ui.sendMessage(m.window, m.message, m.wParam, m.lParam); break;
                case CaughtMessage::Kind::Box: ui.messageBox(m.itemText.c_str(), m.pattern.c_str()); break;
                case CaughtMessage::Kind::Notice:
                    m.report.itemText = m.itemText;
                    m.report.pattern = m.pattern;
                    m.report.lineText = m.lineText;
                    m.report.detail = m.detail;
                    m.report.message = m.words;
                    ui.sendNotice(m.window, m.lParam, m.report);
                    break;
            }
        }
        caught_.clear();
    }

private:
    std::vector<CaughtMessage> caught_;  // what was sent, in order
};

// A record whose INSERT went on without its answer, kept as read to load it once more
// should a record before it be refused late.
struct KeptRecord {
    std::int64_t index = 0;            // the record, from 0
    Tally tally;                       // the counts as its INSERT was handed on, the record read
    ImportSession::CountState count;   // the commit rule's count then
    std::int64_t firstLine = 0;        // RecordText::firstLine
    std::int64_t lastLine = 0;         // RecordText::lastLine
    std::string raw;                   // RecordText::raw
    bool rawCut = false;               // RecordText::rawCut
    std::string shown;                 // RecordText::shown
    bool shownCut = false;             // RecordText::shownCut
    bool ownTable = false;             // the reader named the record's table
    std::string table;                 // that table
    std::string list;                  // RecordValues::list
    int warnings = 0;                  // RecordValues::warnings
    bool placed = false;               // the reader told where the values stand
    bool complete = true;              // InsertValues::complete
    std::vector<SqlLiteral> literals;  // InsertValues::literals, as many as it held
};

// The records of one import, from the first one read to the end of the loop.
class Loop {
public:
    Loop(const ImportRequest& request, const char* table, const ImportRules& rules, RecordReader& reader,
         ImportSession& session, const TextFile& input)
        : request_(request),
          options_(request.options),
          rules_(rules),
          reader_(reader),
          session_(session),
          reporting_(session.reporting()),
          table_(orEmpty(table)),
          handedOn_(session.windowSize() + 1),
          input_(input),
          speculative_(request.options.rejects && session.windowSize() > 1),
          catching_(session.reporting()) {
        catching_.ui = &catchingUi_;
    }

    // Reads and loads records until the input ends or a record, the database or the
    // observer ends the import; every statement in flight is answered when it returns.
    // With rejects and a client that answers later, the INSERTs go on without waiting for
    // their answers (speculative_): a record refused late is passed over as an import that
    // waits passes it over, and the records after it are loaded once more from what was
    // kept of them, so that their LINE values, counts, commits, notices and rejects are
    // those of the import that waits. A record that the import refuses itself, or that
    // its reader has notices about, waits for every answer before it.
    void run() {
        for (;;) {
            RecordRead got = RecordRead::Values;
            RecordValues values;
            RecordRefusal refusal;
            const std::int32_t number = wrapped(tally_.read + 1);
            const Step next = nextRecord(number, got, values, refusal);
            if (next == Step::Ended) return;
            if (next == Step::Again) continue;
            ++tally_.read;
            if (handle(number, got, values, refusal) == Step::Ended) return;
        }
    }

    // Puts the counts and the way the loop ended into `outcome`.
    void finish(ImportOutcome& outcome) const {
        outcome.recordsRead = tally_.read;
        outcome.recordsRefused = tally_.refused;
        outcome.recordsLeftOut = tally_.leftOut;
        outcome.recordsWithWarnings = tally_.warned;
        outcome.recordsRejected = tally_.rejected;
        outcome.refusedBy = tally_.refusedBy;
        outcome.refusal = tally_.lastProblem;
        outcome.refusedByDatabase = refusedByDatabase_;
        outcome.refusedRecord = refusedRecord_;
        outcome.wouldStopAt = wouldStopAt_;
        outcome.insertedBeforeStop = insertedBeforeStop_;
        if (commitFailed_) {
            outcome.commitFailedAfter = commitFailedAfter_;
            std::memcpy(outcome.databaseReason, commitReason_, sizeof commitReason_);
            outcome.note(ImportStatus::CommitFailed);
        }
        if (interrupted_) outcome.note(ImportStatus::Interrupted);
        if (refusedRecord_ != 0) outcome.note(ImportStatus::RecordRefused);
        if (tally_.spoiling > 0) outcome.note(ImportStatus::RecordsRefused);
    }

    // The number of the last record read (0 before the first); after a refusal by the
    // database, the refused record's.
    std::int32_t recordNumber() const { return wrapped(tally_.read); }

private:
    // What became of a record handed to the database.
    enum class Handed {
        Inserted,  // the database took it (or will: it is in flight)
        Rejected,  // the database refused it and the import passed it over
        Again,     // a record before it was refused late and passed over: it is loaded once more
        Ended,     // the import ends here
    };

    // One INSERT handed to the session, with the counts as they stood then.
    struct HandedOn {
        std::int64_t index = -1;  // its record, from 0
        Tally tally;              // the counts, that record included
        std::int64_t line = 0;    // the file line on which the record begins
    };

    // "insert into TABLE values (firstValue, LINE, VALUES" and the tail, in statement_;
    // where the first two values stand, in literals_.
    void compose(const RecordValues& values, std::int32_t line) {
        const char* table = values.table != nullptr ? values.table : table_;
        // The head up to LINE is the same for every record of a table; a reader may give
        // each record another table in the same buffer, so the name itself is compared.
        if (head_.empty() || std::strcmp(table, headTable_.c_str()) != 0) {
            char number[DECIMAL_ROOM];
            headTable_.assign(table);
            head_.assign("insert into ");
            head_.append(table);
            head_.append(" values (");
            valuesAt_ = static_cast<std::uint32_t>(head_.size());
            head_.append(number, static_cast<std::size_t>(formatDecimal(number, request_.firstValue)));
            head_.append(", ");
        }
        char number[DECIMAL_ROOM];
        statement_.clear();
        statement_.append(head_.data(), static_cast<int>(head_.size()));
        const std::uint32_t valuesAt = valuesAt_;
        const auto lineAt = static_cast<std::uint32_t>(head_.size());
        statement_.append(number, formatDecimal(number, line));
        listAt_ = static_cast<std::uint32_t>(statement_.size()) + 2;
        statement_.append(", ");
        statement_.append(values.list.data(), static_cast<int>(values.list.size()));
        statement_.append(rules_.statementTail);
        literals_->begin(valuesAt);
        literals_->literals[0] = SqlLiteral{SqlLiteralKind::Integer, valuesAt, lineAt - 2 - valuesAt, false, false};
        literals_->literals[1] = SqlLiteral{SqlLiteralKind::Integer, lineAt, listAt_ - 2 - lineAt, false, false};
        literals_->count = 2;
    }

    // Where the values of the statement stand, from what the reader told (after its
    // check); null when it does not tell, or not for every value.
    const InsertValues* literals(const RecordValues& values) {
        const InsertValues* told = values.literals;
        if (told == nullptr || !told->complete || told->count > InsertValues::MAX - 2) return nullptr;
        const SqlLiteral* from = told->literals;
        SqlLiteral* to = literals_->literals + 2;
        std::memcpy(to, from, told->count * sizeof(SqlLiteral));
        for (std::uint32_t i = 0; i < told->count; ++i) to[i].start += listAt_;
        literals_->count = 2 + told->count;
        return literals_.get();
    }

    // The reason of a refusal of the record in hand, with its text as read.
    LineReport lineReport(LineProblem problem) const {
        LineReport report;
        report.refused = true;
        report.problem = problem;
        report.lineText = text_.shown;
        report.lineTextCut = text_.shownCut;
        if (rules_.fileLineInReports) report.fileLine = text_.firstLine;
        return report;
    }

    // Tells the observer about the record in hand.
    void handled(bool refused) const {
        if (options_.observer == nullptr) return;
        options_.observer->lineHandled(text_.firstLine, text_.raw.data(), static_cast<int>(text_.raw.size()),
                                       text_.rawCut, refused);
    }

    // A record the import refuses itself: its notice, its counts, the commit due after it
    // where the format counts it, its progress. False when it ends the import.
    bool refuseOwn(const RecordRefusal& refusal) {
        // Where such a refusal ends the import, it comes after every statement in flight.
        if (rules_.ownRefusalEnds && session_.settle() != 0) {
            endAtDatabaseRefusal();
            return false;
        }
        const std::int32_t number = wrapped(tally_.read);
        if (refusal.notice != nullptr) {
            LineReport report = refusal.report;
            if (rules_.fileLineInReports && report.fileLine == 0) report.fileLine = text_.firstLine;
            postNotice(reporting_, request_.hostWindow, rules_.numberedNotices ? number : 0, 'F', refusal.notice,
                       report);
        }
        ++tally_.refused;
        if (refusal.leftOut) {
            ++tally_.leftOut;
        } else {
            ++tally_.refusedBy[static_cast<std::size_t>(refusal.report.problem)];
            tally_.lastProblem = refusal.report.problem;
        }
        if (options_.rejects) {
            ++tally_.rejected;
        } else if (!refusal.leftOut) {
            ++tally_.spoiling;
        }
        if (rules_.endingRecordCounted) commitIfDueAt(number);
        sendProgress(reporting_, request_.hostWindow, number);
        handled(true);
        if (options_.rejects) return reject(refusal.report);
        if (rules_.ownRefusalEnds && options_.goOnPastRefusal && wouldStopAt_ == 0) {
            // Where an import that does not read on would have stopped, and what it would keep.
            wouldStopAt_ = tally_.read;
            insertedBeforeStop_ = tally_.read - tally_.refused;
        }
        if (!rules_.ownRefusalEnds || options_.goOnPastRefusal) return true;
        refusedRecord_ = tally_.read;
        return false;
    }

    // Tells the observer that the record in hand was refused and passed over. False when
    // it makes the rejects the import may pass over: the import ends at it.
    bool reject(const LineReport& reason) {
        if (options_.observer != nullptr) {
            options_.observer->recordRejected(text_.firstLine, text_.raw, text_.rawCut,
                                              input_.crLfSeen() ? "\r\n" : "\n", reason);
        }
        if (options_.maxRejects <= 0 || tally_.rejected < options_.maxRejects) return true;
        refusedRecord_ = tally_.read;
        return false;
    }

    // A refusal by the database of the record in hand, passed over (options.rejects): its
    // notice and counts, the commit due after it where the format counts lines, its
    // progress. Ended when it makes the rejects the import may pass over.
    Handed rejectByDatabase(std::int32_t number) {
        ++tally_.refused;
        ++tally_.rejected;
        ++tally_.refusedBy[static_cast<std::size_t>(LineProblem::RefusedByDatabase)];
        tally_.lastProblem = LineProblem::RefusedByDatabase;
        refusedByDatabase_ = true;
        LineReport report = postDatabaseRefusal(number);
        // The rejects' log gives the database's reason, where the format's notice does not.
        if (report.detail.empty()) {
            session_.errorText(refusalText_);
            report.detail = refusalText_;
        }
        if (rules_.commits == CommitCount::Lines) commitIfDueAt(number);
        sendProgress(reporting_, request_.hostWindow, number);
        handled(true);
        return reject(report) ? Handed::Rejected : Handed::Ended;
    }

    // How a step of the loop ended.
    enum class Step {
        On,     // the loop goes on with the record (or with the next)
        Again,  // the loop goes on from its start
        Ended,  // the import ends here
    };

    // The next record: a record kept to load once more, the record held until those are
    // loaded, or the next one the reader reads. At the end of the input (or at a stop) every
    // answer comes first: Ended, or Again when a late refusal has records loaded once more.
    Step nextRecord(std::int32_t number, RecordRead& got, RecordValues& values, RecordRefusal& refusal) {
        if (end_ == End::Stop) againAt_ = againTo_;  // a stop leaves the records not yet loaded again
        replaying_ = againAt_ < againTo_;
        if (replaying_) {
            loadKept(again_[againAt_++], values);
            return Step::On;
        }
        if (held_.active) {
            held_.active = false;
            got = held_.got;
            values = held_.values;
            refusal = held_.refusal;
            text_ = held_.text;
            return Step::On;
        }
        if (end_ != End::None) {
            if (session_.settle() != 0) {
                if (speculative_) return passOver() ? Step::Again : Step::Ended;
                endAtDatabaseRefusal();
                return Step::Ended;
            }
            if (end_ == End::Stop) interrupted_ = true;
            return Step::Ended;
        }
        const RecordContext context{speculative_ ? catching_ : reporting_, request_.hostWindow,
                                    rules_.numberedNotices ? number : 0};
        text_ = RecordText{};
        got = reader_.read(context, text_, values, refusal);
        if (got != RecordRead::Ended) return Step::On;
        end_ = End::Input;
        return Step::Again;
    }

    // The record in hand, read: refused by the import itself, or made into its INSERT,
    // checked and handed to the database, with its progress and the observer's stop.
    Step handle(std::int32_t number, RecordRead got, const RecordValues& values, const RecordRefusal& refusal) {
        const bool own = got == RecordRead::Refused;
        bool tooLong = false;
        ValueVerdict verdict;
        if (!own) {
            // LINE counts the records read before this one, those passed over as rejects not among them.
            compose(values, wrapped(tally_.read - 1 - tally_.rejected));
            tooLong = values.tooLong || statement_.wasCut();
            // A record loaded once more passed its check the first time.
            if (!tooLong && !replaying_) verdict = reader_.check(values.list);
        }
        if (speculative_ && !replaying_ &&
            (own || tooLong || verdict.problem != LineProblem::None || !catchingUi_.empty())) {
            if (session_.settle() != 0) {
                held_ = Held{true, got, text_, values, refusal};
                return passOver() ? Step::Again : Step::Ended;
            }
            catchingUi_.release(*reporting_.ui);
        }
        if (own) return refuseOwn(refusal) ? Step::On : Step::Ended;
        if (tooLong) {
            RecordRefusal refused;
            refused.notice = RECORD_TOO_LONG;
            refused.report = lineReport(values.tooLong ? LineProblem::ListTooLong : LineProblem::StatementTooLong);
            return refuseOwn(refused) ? Step::On : Step::Ended;
        }
        if (verdict.problem != LineProblem::None) {
            RecordRefusal refused;
            refused.notice = verdict.notice != nullptr ? verdict.notice : statement_.c_str();
            refused.report = lineReport(verdict.problem);
            refused.report.item = verdict.item;
            refused.report.itemText = verdict.itemText;
            return refuseOwn(refused) ? Step::On : Step::Ended;
        }
        const Handed handed = insert(values, number);
        if (handed == Handed::Ended) return Step::Ended;
        if (handed == Handed::Again) return Step::Again;
        if (handed == Handed::Inserted) sendProgress(reporting_, request_.hostWindow, number);
        // A refusal still in flight comes first: the import may then end at that record.
        if (options_.observer != nullptr && options_.observer->stopRequested()) end_ = End::Stop;
        return Step::On;
    }

    // Hands the record's INSERT to the session and counts it towards the next commit.
    // Ended when that ended the import: the database refused it (or one in flight before
    // it), or the commit after it failed. With options.rejects the answer is waited for,
    // and a refusal passes the record over.
    Handed insert(const RecordValues& values, std::int32_t number) {
        const std::int64_t index = tally_.read - 1;
        HandedOn& kept = handedOn_[handed_ % handedOn_.size()];
        kept.index = index;
        kept.tally = tally_;
        kept.line = text_.firstLine;
        ++handed_;
        const InsertValues* places = literals(values);
        if (speculative_) keep(values, index);
        std::int32_t rc = session_.insert(statement_.c_str(), index, text_.shown, places);
        if (rc != 0 && speculative_) return passOver() ? Handed::Again : Handed::Ended;
        if (rc == 0 && options_.rejects && !speculative_) rc = session_.settle();
        if (rc != 0 && options_.rejects) return rejectByDatabase(number);
        if (rc != 0) {
            const bool late = session_.refusal().record != index;
            endAtDatabaseRefusal();
            if (late) {
                text_.raw = session_.refusal().line;
                text_.rawCut = false;
            }
            handled(true);
            return Handed::Ended;
        }
        if (!replaying_) handled(false);  // a record loaded once more was told of the first time
        if (values.warnings > 0) ++tally_.warned;
        const CommitStep step = session_.countStep();
        if (step.refused != 0) {
            if (speculative_) return passOver() ? Handed::Again : Handed::Ended;
            endAtDatabaseRefusal();
            return Handed::Ended;
        }
        if (failedCommit(step, number)) {
            if (rules_.endingRecordCounted) sendProgress(reporting_, request_.hostWindow, number);
            return Handed::Ended;
        }
        return Handed::Inserted;
    }

    // Keeps the record in hand, whose INSERT goes on without its answer (speculative_),
    // and forgets the kept records whose INSERTs have been answered since.
    void keep(const RecordValues& values, std::int64_t index) {
        // The last records kept are the INSERTs in flight; those before them were taken.
        const std::size_t unanswered = session_.unanswered();
        if (keptTo_ - keptFrom_ > unanswered) keptFrom_ = keptTo_ - unanswered;
        if (keptFrom_ == keptTo_) {
            keptFrom_ = keptTo_ = 0;
        } else if (keptFrom_ > 0 && keptTo_ == kept_.size()) {
            for (std::size_t i = keptFrom_; i < keptTo_; ++i) std::swap(kept_[i - keptFrom_], kept_[i]);
            keptTo_ -= keptFrom_;
            keptFrom_ = 0;
        }
        if (keptTo_ == kept_.size()) kept_.emplace_back();
        KeptRecord& k = kept_[keptTo_++];
        k.index = index;
        k.tally = tally_;
        k.count = session_.count();
        k.firstLine = text_.firstLine;
        k.lastLine = text_.lastLine;
        k.raw.assign(text_.raw);
        k.rawCut = text_.rawCut;
        k.shown.assign(text_.shown);
        k.shownCut = text_.shownCut;
        k.ownTable = values.table != nullptr;
        k.table.assign(orEmpty(values.table));
        k.list.assign(values.list);
        k.warnings = values.warnings;
        k.placed = values.literals != nullptr;
        k.literals.clear();
        if (k.placed) {
            k.complete = values.literals->complete;
            k.literals.assign(values.literals->literals, values.literals->literals + values.literals->count);
        }
    }

    // The record kept as `k` as the record in hand, read once more.
    void loadKept(const KeptRecord& k, RecordValues& values) {
        text_ = RecordText{k.firstLine, k.lastLine, k.raw, k.rawCut, k.shown, k.shownCut};
        values.table = k.ownTable ? k.table.c_str() : nullptr;
        values.list = k.list;
        values.warnings = k.warnings;
        values.literals = nullptr;
        if (k.placed) {
            againLiterals_->begin(0);
            againLiterals_->complete = k.complete;
            againLiterals_->count = static_cast<std::uint32_t>(k.literals.size());
            std::copy(k.literals.begin(), k.literals.end(), againLiterals_->literals);
            values.literals = againLiterals_.get();
        }
    }

    // The database refused, late, the INSERT of a record kept since (speculative_): the
    // counts and the commit rule's count go back to where they stood at that record,
    // which is passed over as an import that waits passes it over, and the records kept
    // after it are loaded once more before anything else is read. False when the import
    // ends at it.
    bool passOver() {
        const std::int64_t refused = session_.refusal().record;
        std::size_t at = keptFrom_;
        while (at < keptTo_ && kept_[at].index != refused) ++at;
        if (at == keptTo_) {
            // Every INSERT in flight was kept: the refused one cannot be missing.
            endAtDatabaseRefusal();
            return false;
        }
        // The records are swapped, not copied: each keeps the room of its texts.
        const std::size_t count = (keptTo_ - at - 1) + (againTo_ - againAt_);
        if (spare_.size() < count) spare_.resize(count);
        std::size_t to = 0;
        for (std::size_t i = at + 1; i < keptTo_; ++i) std::swap(spare_[to++], kept_[i]);
        for (std::size_t i = againAt_; i < againTo_; ++i) std::swap(spare_[to++], again_[i]);
        again_.swap(spare_);
        againAt_ = 0;
        againTo_ = count;
        const KeptRecord& k = kept_[at];
        tally_ = k.tally;
        session_.countBackTo(k.count);
        text_ = RecordText{k.firstLine, k.lastLine, k.raw, k.rawCut, k.shown, k.shownCut};
        const Handed handed = rejectByDatabase(wrapped(tally_.read));
        keptFrom_ = keptTo_ = 0;
        return handed != Handed::Ended;
    }

    // The commit due after record `number` (from 1) where a refused record ends the
    // import: nothing is counted, the statements in flight are answered already.
    void commitIfDueAt(std::int32_t number) { failedCommit(session_.commitIfDueAt(number), number); }

    // Whether `step` was a commit that failed: then its notice, numbered with the record
    // after which it came. A failed commit has lost the rows since the last one that
    // succeeded, so the import ends after it as after a refused record.
    bool failedCommit(const CommitStep& step, std::int32_t number) {
        if (!step.committed || step.code == 0) return false;
        session_.reportCommitFailure(request_.hostWindow, number, rules_.commitFailedKind, commitReason_);
        commitFailed_ = true;
        commitFailedAfter_ = tally_.read;
        return true;
    }

    // Ends the loop at the INSERT the database refused: the counts as they stood when it
    // was handed on, its notice, and where the format counts it the commit due after it
    // and its progress.
    void endAtDatabaseRefusal() {
        const StatementsInFlight::Refusal& refusal = session_.refusal();
        for (const HandedOn& kept : handedOn_) {
            if (kept.index != refusal.record) continue;
            tally_ = kept.tally;
            text_.firstLine = kept.line;
        }
        tally_.read = refusal.record + 1;
        ++tally_.refused;
        ++tally_.refusedBy[static_cast<std::size_t>(LineProblem::RefusedByDatabase)];
        tally_.lastProblem = LineProblem::RefusedByDatabase;
        refusedByDatabase_ = true;
        refusedRecord_ = tally_.read;
        const std::int32_t number = wrapped(tally_.read);
        postDatabaseRefusal(number);
        if (rules_.endingRecordCounted) {
            commitIfDueAt(number);
            sendProgress(reporting_, request_.hostWindow, number);
        }
    }

    // The notice of the INSERT the database refused, numbered `number` where the format
    // numbers its notices; the reason it went with.
    LineReport postDatabaseRefusal(std::int32_t number) {
        const StatementsInFlight::Refusal& refusal = session_.refusal();
        LineReport report;
        report.refused = true;
        report.problem = LineProblem::RefusedByDatabase;
        report.lineText = refusal.line;
        if (rules_.fileLineInReports) report.fileLine = text_.firstLine;
        if (rules_.insertFailedHead != nullptr) {
            session_.errorText(refusalText_);
            NoticeText notice;
            notice.append(rules_.insertFailedHead);
            notice.append(refusalText_);
            notice.append(" (");
            notice.append(refusal.statement);
            notice.append(").");
            report.detail = refusalText_;
            postNotice(reporting_, request_.hostWindow, rules_.numberedNotices ? number : 0, 'W', notice.c_str(),
                       report);
        } else {
            postNotice(reporting_, request_.hostWindow, rules_.numberedNotices ? number : 0, 'F', refusal.statement,
                       report);
        }
        return report;
    }

    const ImportRequest& request_;           // what the import was asked
    const ImportOptions& options_;           // what it was asked beyond the exports
    const ImportRules& rules_;               // how its format reports and counts
    RecordReader& reader_;                   // the format's reader
    ImportSession& session_;                 // the connection
    const Host& reporting_;                  // the seams the loop reports through
    const char* table_;                      // the table of a record whose reader names none
    std::vector<HandedOn> handedOn_;         // the last INSERTs handed on: those in flight and the newest
    std::size_t handed_ = 0;                 // INSERTs handed on so far
    Tally tally_;                            // the counts so far
    RecordText text_;                        // the record in hand as read
    BoundedText<STATEMENT_ROOM> statement_;  // its statement
    std::unique_ptr<InsertValues> literals_ = std::make_unique<InsertValues>();  // where its values stand
    std::uint32_t listAt_ = 0;                 // where the value list begins in the statement
    std::string headTable_;                    // the table that head_ was made for
    std::string head_;                         // "insert into TABLE values (firstValue, " for that table
    std::uint32_t valuesAt_ = 0;               // where the first value begins in head_
    bool refusedByDatabase_ = false;           // the database refused an INSERT
    std::int64_t refusedRecord_ = 0;           // the record (from 1) whose refusal ended the import
    std::int64_t wouldStopAt_ = 0;             // reading on past refusals: the first that would have ended it
    std::int64_t insertedBeforeStop_ = 0;      // the records handed on before that one
    bool commitFailed_ = false;                // a commit failed
    std::int64_t commitFailedAfter_ = 0;       // the record (from 1) after which it came
    char commitReason_[ERROR_TEXT_ROOM] = {};  // the database's text for it
    char refusalText_[ERROR_TEXT_ROOM] = {};   // the database's text for the last INSERT it refused
    bool interrupted_ = false;                 // the observer asked to stop
    const TextFile& input_;                    // the input, for its line ends

    // A record read whose handling waits until the records before it are loaded again.
    struct Held {
        bool active = false;    // one is held
        RecordRead got{};       // how its reading ended
        RecordText text;        // as read (the reader's views stay valid: it reads nothing meanwhile)
        RecordValues values;    // its values
        RecordRefusal refusal;  // or the reader's refusal
    };
    // Why no more records are read.
    enum class End { None, Input, Stop };

    const bool speculative_;         // rejects with a client that answers later: INSERTs go on unanswered
    CatchingUi catchingUi_;          // catches what the reader sends about the record in hand (speculative_)
    Host catching_;                  // the seams the reader reports through then
    std::vector<KeptRecord> kept_;   // the records handed on since the last answers; [keptFrom_, keptTo_)
    std::size_t keptFrom_ = 0;       // the first of them not known to be taken
    std::size_t keptTo_ = 0;         // past the last
    std::vector<KeptRecord> again_;  // records to load once more after a late refusal; [againAt_, againTo_)
    std::size_t againAt_ = 0;        // the next of them
    std::size_t againTo_ = 0;        // past the last
    std::vector<KeptRecord> spare_;  // room for the next list of again_
    std::unique_ptr<InsertValues> againLiterals_ = std::make_unique<InsertValues>();  // a kept record's places
    bool replaying_ = false;  // the record in hand is one loaded once more
    Held held_;               // the record waiting for those
    End end_ = End::None;     // why reading stopped
};

// Opens the input as the format says; on failure tells the outcome and, where the format
// posts one, the notice "NAME" + its suffix.
bool openInput(const Host& host, const ImportRequest& request, const ImportRules& rules, TextFile& input,
               ImportOutcome& outcome) {
    const char* file = request.fileName;
    // A format without a notice for a missing input takes no name for none.
    if ((file != nullptr || rules.notOpenedSuffix != nullptr) && input.open(orEmpty(file), rules.openMode)) {
        return true;
    }
    outcome.fileError = input.error();
    outcome.note(ImportStatus::InputNotOpened);
    if (rules.notOpenedSuffix != nullptr) {
        NoticeText notice;
        nameWithSuffix(notice, orEmpty(file), static_cast<int>(std::strlen(orEmpty(file))), rules.notOpenedSuffix);
        postNotice(host, request.hostWindow, 0, 'F', notice.c_str());
    }
    return false;
}

// Connects, and where the format says so sets the cursor up for loading; on failure
// tells the outcome, shows the format's box or posts its notice, and closes the input.
bool connect(const Host& host, const ImportRequest& request, const ImportRules& rules, ImportSession& session,
             TextFile& input, ImportOutcome& outcome) {
    if (const std::int16_t code = session.connect(request.connectString); code != 0) {
        if (rules.connectFailedBox != nullptr) {
            showErrorBox(host, code, rules.connectFailedBox, rules.connectCaption);
        } else {
            // The connect text up to its first '/': the user and password follow it.
            const char* connect = orEmpty(request.connectString);
            const char* slash = std::strchr(connect, '/');
            const int shown =
                slash != nullptr ? static_cast<int>(slash - connect) : static_cast<int>(std::strlen(connect));
            NoticeText notice;
            nameWithSuffix(notice, connect, shown, orEmpty(rules.connectFailedSuffix));
            postNotice(host, request.hostWindow, 0, 'F', notice.c_str());
        }
        input.close();
        outcome.note(ImportStatus::NotConnected);
        return false;
    }
    if (rules.cursorSetUp && session.setUpCursor() != 0) {
        session.abandon();
        input.close();
        outcome.note(ImportStatus::CursorNotSetUp);
        return false;
    }
    return true;
}

}  // namespace

int startOfInput(const char* text, int count, const ImportOptions& options) {
    if (options.utf8) {
        return count >= UTF8_BOM_LENGTH && std::memcmp(text, UTF8_BOM, UTF8_BOM_LENGTH) == 0 ? UTF8_BOM_LENGTH : 0;
    }
    if (options.sniffUtf8 && options.observer != nullptr && looksLikeUtf8(text, count)) {
        options.observer->inputLooksUtf8();
    }
    return 0;
}

ImportOutcome runRecordLoop(const Host& host, const ImportRequest& request, const char* table, const ImportRules& rules,
                            RecordReader& reader) {
    ImportOutcome outcome;
    const ImportOptions& options = request.options;
    TextFile input;
    if (!openInput(host, request, rules, input, outcome)) return outcome;
    ImportSession session(host, rules.commits, request.commitInterval);
    if (!connect(host, request, rules, session, input, outcome)) return outcome;

    reader.begin(input);
    while (outcome.linesSkipped < options.skipLines && reader.skipLine()) ++outcome.linesSkipped;
    const RecordsStart start = reader.beforeRecords();
    outcome.linesSkipped += start.lines;
    // A statement of the reader's own comes before those the caller gave.
    ImportOptions setupOptions = options;
    std::vector<const char*> setup;
    if (start.setupFirst != nullptr) {
        setup.push_back(start.setupFirst);
        for (const char* const* s = options.setupStatements; s != nullptr && *s != nullptr; ++s) setup.push_back(*s);
        setup.push_back(nullptr);
        setupOptions.setupStatements = setup.data();
    }
    const bool setupFailed = !runSetupStatements(host, setupOptions);
    session.beginRecords();
    Loop loop(request, table, rules, reader, session, input);
    if (!setupFailed) loop.run();
    loop.finish(outcome);
    outcome.recordsInserted = session.inserted();
    outcome.recordsCommitted = session.committed();

    input.close();
    // A read that failed part way ended the data early: the records behind it are not loaded.
    outcome.fileError = input.error();
    if (outcome.fileError != FileError::None) outcome.note(ImportStatus::InputNotRead);
    if (setupFailed) outcome.note(ImportStatus::SetupRefused);
    if ((options.atomic || outcome.status == ImportStatus::Interrupted) && outcome.status != ImportStatus::Done) {
        outcome.rolledBack = returnCodeOf(host.sql->dbExecute(static_cast<std::uint32_t>(dbCursor), ROLLBACK, 0)) == 0;
    }
    if (rules.cursorSetUp) session.releaseCursor();
    if (session.disconnect() != 0) {
        outcome.note(ImportStatus::DisconnectFailed);
        if (rules.disconnectNotice) postNotice(host, request.hostWindow, loop.recordNumber(), 'W', DISCONNECT_FAILED);
    }
    return outcome;
}

}  // namespace tabload::import
