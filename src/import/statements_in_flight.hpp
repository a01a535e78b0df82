// The statements of one import on their way to the database. With a client that answers
// each statement at once, a statement is executed where the import hands it on. With a
// client that answers later (SqlPipeline), the import runs ahead: the statements of the
// window are kept with their record numbers, and the window messages sent meanwhile wait
// until the answers are in, so that a late refusal ends the import at its own line with
// exactly the messages, in exactly the order, of a run that waited for every answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/line_report.hpp"
#include "host/seams.hpp"
#include "import/insert_values.hpp"

namespace tabload::import {

class StatementsInFlight {
public:
    // The statement that the database refused, with the record it belongs to.
    struct Refusal {
        const char* statement = nullptr;  // its text, valid until the next call of execute or settle
        std::int64_t record = 0;          // the record number the import gave with it
        std::int32_t code = 0;            // the client's return code
        std::string_view line;            // the input line given with it, valid as long as statement
    };

    // For the open connection `cursor` of host.sql. The import reports through host() from
    // here on.
    StatementsInFlight(const Host& host, std::uint32_t cursor);
    StatementsInFlight(const StatementsInFlight&) = delete;
    StatementsInFlight& operator=(const StatementsInFlight&) = delete;

    // The seams the import reports through: while statements are in flight, its window
    // messages wait for their answers. The host itself when the client answers at once.
    const Host& host() const { return reporting_; }

    // Executes the INSERT of `record`, or hands it on. Returns 0 when it was executed or
    // accepted; else the return code of the statement that the database refused, which is
    // this one or one handed on before it (refusal() tells which). After a refusal the
    // window is empty, the messages up to the refused statement have been delivered and
    // those sent after it are dropped; the import ends as if this had been the answer to
    // that statement.
    // `line` is the input line the statement was made of, kept with it for the report of a
    // refusal (it may be empty).
    // `values`, when not null, tells where the statement's values stand (complete ones go
    // to a client that takes rows as its row, converted as it asks).
    std::int32_t execute(const char* statement, std::int64_t record, std::string_view line = {},
                         const InsertValues* values = nullptr);

    // Waits for the answers to every statement handed on (before a commit, before the
    // import refuses a line itself, at the end of the input). Returns 0 when all were
    // executed, else the code of the refused one, as execute does.
    std::int32_t settle();

    // The refused statement after a non-zero execute or settle.
    const Refusal& refusal() const { return refusal_; }

    // INSERTs the database has executed so far (answered ones only).
    std::int64_t executed() const { return executed_; }

    // How many statements may be in flight at once; 1 when each is answered at once. The
    // refused statement is always among the last this many handed on.
    std::size_t windowSize() const { return window_ > 0 ? window_ : 1; }

    // How many statements are in flight now, handed on and not yet answered.
    std::size_t unanswered() const { return slots_.size(); }

private:
    // The host window while statements are in flight: keeps the messages, each marked with
    // the number of statements handed on before it.
    class WaitingUi final : public HostUi {
    public:
        explicit WaitingUi(StatementsInFlight& owner) : owner_(owner) {}
        void sendMessage(HostWindow window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) override;
        void messageBox(const char* text, const char* caption) override;
        void sendNotice(HostWindow window, std::int32_t notice, const LineReport& report) override;

    private:
        StatementsInFlight& owner_;  // the window of statements the messages wait for
    };

    // One window message kept back.
    struct Message {
        HostWindow window;      // the window it goes to
        std::uint32_t message;  // its number
        std::uint32_t wParam;   // its first value
        std::int32_t lParam;    // its second value
        std::int32_t after;     // statements of the window handed on before it
        std::int32_t report;    // index of the report delivered with it in reports_; -1: none
    };

    // A notice's report kept back, its texts copied.
    struct KeptReport {
        LineReport report;     // the report; its views are bound to the copies when it is delivered
        std::string itemText;  // copy of report.itemText
        std::string pattern;   // copy of report.pattern
        std::string lineText;  // copy of report.lineText
        std::string detail;    // copy of report.detail
    };

    // One statement handed on.
    struct Slot {
        std::size_t offset;      // where its text starts in texts_
        std::int64_t record;     // its record number
        std::size_t lineOffset;  // where its input line starts in texts_
        std::size_t lineLength;  // the line's length
    };

    // Waits for the window's answers and delivers or drops the messages kept back.
    // Returns 0, or the refused statement's code with refusal_ filled.
    std::int32_t flush();
    // Delivers the first `count` messages kept back and forgets all of them.
    void deliver(std::size_t count);
    // The row of the statement whose copy of `length` characters starts at `copy` in
    // texts_, its values as `values` places them; the text values converted as the client
    // asks go after it in texts_. False (and nothing added) when a value cannot go as a row.
    bool makeRow(std::size_t copy, std::size_t length, const InsertValues& values, SqlRow& row);

    const Host& host_;                 // the seams as the import was given them
    Host reporting_;                   // the seams the import reports through
    WaitingUi waitingUi_;              // reporting_.ui while the client answers later
    SqlPipeline* pipeline_ = nullptr;  // the client's pipeline; null: answered at once
    std::uint32_t cursor_;             // the open connection
    std::size_t window_ = 0;           // statements taken between two flushes
    RowText rowText_ = RowText::None;  // how the client takes rows; None: statements only
    std::unique_ptr<char[]> texts_;    // the texts of the statements in flight, each NUL-terminated, with their
                                       // input lines and their converted text values
    std::size_t textsUsed_ = 0;        // bytes of texts_ in use
    std::size_t textsRoom_ = 0;        // bytes of texts_ (TEXT_ROOM, or one statement's need where that is more)
    std::vector<SqlValue> values_;     // the values of the rows in flight
    std::vector<Slot> slots_;          // the statements in flight, in the order handed on
    std::vector<Message> messages_;    // the messages kept back, in the order sent
    std::vector<KeptReport> reports_;  // the reports of the notices kept back
    bool refusedPending_ = false;      // a flush found a refusal that the import has not been told of
    Refusal refusal_;                  // the refused statement
    std::vector<char> refusedText_;    // its text and its input line, kept past the window
    std::int64_t executed_ = 0;        // INSERTs executed
};

}  // namespace tabload::import
