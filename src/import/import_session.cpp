/*
 * Carries one database connection from the connect through cursor set-up, INSERTs and commits to
 * the disconnect. INSERTs pass through an in-flight object that takes dbCursor as it stands when
 * the object is made, so the connect has to come first. The commit count runs apart from the
 * INSERTs: the import calls the counting step itself, and a due commit first waits for outstanding
 * answers.
 */
#include "import/import_session.hpp"

#include <cstring>

#include "host/db_state.hpp"
#include "import/notices.hpp"
#include "text/bounded.hpp"

namespace tabload::import {

namespace {

// The cursor as every database operation after the connect receives it.
std::uint32_t cursor() { return static_cast<std::uint32_t>(dbCursor); }

}  // namespace

ImportSession::ImportSession(const Host& host, CommitCount counting, std::int32_t commitInterval)
    : host_(host), counting_(counting), interval_(commitInterval), countdown_(commitInterval) {}

std::int16_t ImportSession::connect(const char* connectString) {
    lastReturnCode = returnCodeOf(host_.sql->dbConnect(&dbCursor, connectString != nullptr ? connectString : "", 0));
    return lastReturnCode;
}

std::int16_t ImportSession::setUpCursor() {
    std::int16_t code = returnCodeOf(host_.sql->dbSetMode(cursor(), 1));
    if (code == 0) code = returnCodeOf(host_.sql->dbSetParameter(cursor(), CURSOR_PARAMETER));
    return code;
}

void ImportSession::beginRecords() {
    // Made once only: a second object would start its own count of executed INSERTs, which
    // inserted() and committed_ rest on.
    if (!inFlight_) inFlight_.emplace(host_, cursor());
}

std::int32_t ImportSession::insert(const char* statement, std::int64_t record, std::string_view line,
                                   const InsertValues* values) {
    beginRecords();
    const std::int32_t rc = inFlight_->execute(statement, record, line, values);
    lastReturnCode = returnCodeOf(rc);
    return rc;
}

std::int32_t ImportSession::settle() {
    if (!inFlight_) return 0;
    const std::int32_t rc = inFlight_->settle();
    // Unlike insert, a wait without a refusal leaves lastReturnCode as it was.
    if (rc != 0) lastReturnCode = returnCodeOf(rc);
    return rc;
}

void ImportSession::errorText(char (&text)[ERROR_TEXT_ROOM]) {
    std::int32_t code = 0;
    host_.sql->dbGetErrorCode(cursor(), &code);
    // Cleared first, so that a client that writes nothing leaves an empty text.
    std::memset(text, 0, ERROR_TEXT_ROOM);
    host_.sql->dbGetErrorText(code, text);
    text[ERROR_TEXT_ROOM - 1] = '\0';
}

CommitStep ImportSession::countStep() {
    if (interval_ == 0) return {};
    if (counting_ == CommitCount::Lines) {
        // Past 2^31 - 1 lines the count wraps as the host's 32-bit line count does.
        steps_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(steps_) + 1u);
        if (static_cast<std::int64_t>(steps_) % interval_ != 0) return {};
    } else if (--countdown_ > 0) {
        // Interval 3 counts down 2, 1, 0 and commits at the third INSERT; a negative interval is
        // below zero after every decrement, so each INSERT commits.
        return {};
    } else {
        countdown_ = interval_;
    }
    CommitStep step;
    // The step stays counted even when a refusal found here stops the commit.
    step.refused = settle();
    if (step.refused != 0) return step;
    return commit();
}

CommitStep ImportSession::commitIfDueAt(std::int32_t lines) {
    if (interval_ == 0 || static_cast<std::int64_t>(lines) % interval_ != 0) return {};
    return commit();
}

CommitStep ImportSession::commit() {
    CommitStep step;
    step.committed = true;
    step.code = returnCodeOf(host_.sql->dbExecute(cursor(), COMMIT_STATEMENT, 0));
    if (counting_ == CommitCount::Inserts) lastReturnCode = step.code;
    // Rows still unanswered are not in inserted(), so both callers come here only once the
    // statements in flight are settled.
    if (step.code == 0) committed_ = inserted();
    return step;
}

void ImportSession::reportCommitFailure(HostWindow hostWindow, std::int32_t recordNumber, char kind,
                                        char (&reason)[ERROR_TEXT_ROOM]) {
    errorText(reason);
    BoundedText<NOTICE_ROOM> notice;
    notice.append(COMMIT_FAILED);
    notice.append(reason);
    notice.append(".");
    postNotice(reporting(), hostWindow, recordNumber, kind, notice.c_str());
}

void ImportSession::releaseCursor() {
    host_.sql->dbComplete(cursor());
    host_.sql->dbSetMode(cursor(), 0);
    host_.sql->dbSetParameter(cursor(), 0);
}

std::int16_t ImportSession::disconnect() {
    lastReturnCode = returnCodeOf(host_.sql->dbDisconnect(cursor()));
    if (lastReturnCode != 0) showErrorBox(host_, lastReturnCode, DISCONNECT_FAILED, DISCONNECT_CAPTION);
    return lastReturnCode;
}

void ImportSession::abandon() { host_.sql->dbDisconnect(cursor()); }

}  // namespace tabload::import
