#include "import/statements_in_flight.hpp"

#include <cstdint>
#include <cstring>

#include "host/db_state.hpp"
#include "text/cp1252.hpp"

namespace tabload::import {

namespace {

// A client that sends a window's rows as one bulk copy waits at each flush for its server
// to finish them: windows as large as such a client asks keep that wait rare.
constexpr std::size_t WINDOW_LIMIT = 65536;        // statements in flight at most, whatever the client takes
constexpr std::size_t TEXT_ROOM = 16u << 20;       // bytes of statement text in flight at most
constexpr std::size_t MESSAGES_PER_STATEMENT = 4;  // messages kept back per statement before a flush is due
constexpr std::size_t MESSAGE_ROOM_EXTRA = 64;     // messages kept back beyond that
constexpr std::size_t VALUES_PER_STATEMENT = 8;    // values of the rows in flight kept room for at first
constexpr std::size_t CONVERTED_PER_BYTE = 3;      // UTF-8 bytes of one Windows-1252 byte at most

// The value of a whole number written as `digits` (an optional sign, then digits), with
// *(-1) applied when `negated`; false beyond 64 bits.
bool integerValue(std::string_view digits, bool negated, std::int64_t& value) {
    const bool negative = digits[0] == '-';
    if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
    constexpr std::size_t SAFE_DIGITS = 18;  // no number of this many digits passes 64 bits
    constexpr std::uint64_t MAX = static_cast<std::uint64_t>(INT64_MAX);
    std::uint64_t magnitude = 0;
    const std::size_t safe = digits.size() < SAFE_DIGITS ? digits.size() : SAFE_DIGITS;
    for (std::size_t i = 0; i < safe; ++i) magnitude = magnitude * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    for (std::size_t i = safe; i < digits.size(); ++i) {
        const auto digit = static_cast<std::uint64_t>(digits[i] - '0');
        if (magnitude > (MAX - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    value = static_cast<std::int64_t>(magnitude);
    if (negative != negated) value = -value;
    return true;
}

// Whether every byte of `text` is below 0x80, read eight (or four) at a time; the last word
// read overlaps the one before it rather than the bytes after the text.
bool isAscii(std::string_view text) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
    constexpr std::uint32_t HIGH_BITS_4 = 0x80808080u;
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n >= 8) {
        std::uint64_t any = 0;
        std::uint64_t word = 0;
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&word, p + i, sizeof word);
            any |= word;
        }
        std::memcpy(&word, p + n - 8, sizeof word);
        return ((any | word) & HIGH_BITS) == 0;
    }
    if (n >= 4) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, p, sizeof first);
        std::memcpy(&last, p + n - 4, sizeof last);
        return ((first | last) & HIGH_BITS_4) == 0;
    }
    unsigned char any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    return (any & 0x80) == 0;
}

// Writes the quoted text `written` to `out` with each '' made one quote, converted to UTF-8
// when `utf8`; returns the bytes written. `out` has room for three bytes per byte of `written`.
std::size_t unescapeText(std::string_view written, bool utf8, char* out) {
    std::size_t n = 0;
    if (!utf8) {
        for (std::size_t k = 0; k < written.size(); ++k) {
            out[n++] = written[k];
            if (written[k] == '\'') ++k;  // '' stands for one quote
        }
        return n;
    }
    for (std::size_t k = 0; k < written.size(); ++k) {
        const auto b = static_cast<unsigned char>(written[k]);
        // Three bytes are always written, as many count: the room holds three per byte.
        std::memcpy(out + n, CP1252_UTF8.bytes[b].data(), 3);
        n += CP1252_UTF8.length[b];
        if (b == '\'') ++k;
    }
    return n;
}

}  // namespace

StatementsInFlight::StatementsInFlight(const Host& host, std::uint32_t cursor)
    : host_(host), reporting_(host), waitingUi_(*this), cursor_(cursor) {
    pipeline_ = host.sql->pipeline(cursor);
    if (pipeline_ == nullptr) return;
    const std::int32_t taken = pipeline_->window();
    window_ = taken < 1                                        ? 1
              : static_cast<std::size_t>(taken) < WINDOW_LIMIT ? static_cast<std::size_t>(taken)
                                                               : WINDOW_LIMIT;
    slots_.reserve(window_);
    rowText_ = pipeline_->rowText();
    if (rowText_ != RowText::None) values_.reserve(window_ * VALUES_PER_STATEMENT);
    messages_.reserve(window_ * MESSAGES_PER_STATEMENT + MESSAGE_ROOM_EXTRA);
    reporting_.ui = &waitingUi_;
}

std::int32_t StatementsInFlight::execute(const char* statement, std::int64_t record, std::string_view line,
                                         const InsertValues* values) {
    if (pipeline_ == nullptr) {
        const std::int32_t rc = host_.sql->dbExecute(cursor_, statement, 0);
        if (returnCodeOf(rc) == 0) {
            ++executed_;
            return 0;
        }
        refusal_ = Refusal{statement, record, rc, line};
        return rc;
    }
    if (refusedPending_) return settle();
    const std::size_t length = std::strlen(statement) + 1;
    const bool asRow = rowText_ != RowText::None && values != nullptr && values->complete;
    // Room for the text values converted, whatever they turn out to be.
    const std::size_t converted = asRow ? CONVERTED_PER_BYTE * length : 0;
    const std::size_t needed = length + line.size() + converted;
    if (slots_.size() >= window_ || textsUsed_ + needed > textsRoom_ ||
        (asRow && values_.size() + values->count > values_.capacity())) {
        if (const std::int32_t rc = flush(); rc != 0) {
            refusedPending_ = false;
            return rc;
        }
        if (asRow && values->count > values_.capacity()) values_.reserve(values->count);
        // The window is empty now: the room may be made anew, and larger for a statement
        // that would not fit it alone.
        if (needed > textsRoom_ || !texts_) {
            textsRoom_ = needed > TEXT_ROOM ? needed : TEXT_ROOM;
            texts_ = std::make_unique_for_overwrite<char[]>(textsRoom_);
        }
    }
    const std::size_t offset = textsUsed_;
    std::memcpy(texts_.get() + offset, statement, length);
    if (!line.empty()) std::memcpy(texts_.get() + offset + length, line.data(), line.size());
    textsUsed_ += length + line.size();
    slots_.push_back(Slot{offset, record, offset + length, line.size()});
    SqlRow row;
    if (asRow && makeRow(offset, length - 1, *values, row)) {
        pipeline_->submitRow(texts_.get() + offset, row);
    } else {
        pipeline_->submit(texts_.get() + offset);
    }
    return 0;
}

bool StatementsInFlight::makeRow(std::size_t copy, std::size_t length, const InsertValues& values, SqlRow& row) {
    const char* text = texts_.get() + copy;
    const std::size_t firstValue = values_.size();
    const std::size_t firstText = textsUsed_;
    const bool utf8 = rowText_ == RowText::Utf8;
    for (std::uint32_t i = 0; i < values.count; ++i) {
        const SqlLiteral& l = values.literals[i];
        // The room for the window's values was made before: no value moves.
        SqlValue& v = values_.emplace_back();
        const std::string_view written(text + l.start, l.length);
        bool made = true;
        // A value beyond the text (cut short by a NUL) is not the statement's.
        if (static_cast<std::size_t>(l.start) + l.length > length) {
            made = false;
        } else if (l.kind == SqlLiteralKind::Text) {
            v.kind = SqlValue::Kind::Text;
            if (!l.doubledQuotes && (!utf8 || isAscii(written))) {
                v.text = written.data();
                v.length = l.length;
            } else {
                char* at = texts_.get() + textsUsed_;
                const std::size_t n = unescapeText(written, utf8, at);
                textsUsed_ += n;
                v.text = at;
                v.length = static_cast<std::uint32_t>(n);
            }
        } else if (l.kind == SqlLiteralKind::Integer) {
            v.kind = SqlValue::Kind::Integer;
            v.negated = l.negated;
            // Beyond 64 bits the database makes the number a real of its own rounding.
            made = integerValue(written, l.negated, v.integer);
        } else if (l.kind == SqlLiteralKind::Decimal) {
            v.kind = SqlValue::Kind::Decimal;
            v.negated = l.negated;
            v.text = written.data();
            v.length = l.length;
            // A negative zero keeps its sign only by the database's own reading.
            made = written[0] != '-' || written.find_first_of("123456789") != std::string_view::npos;
        }
        if (!made) {
            values_.resize(firstValue);
            textsUsed_ = firstText;
            return false;
        }
    }
    row.head = text;
    row.headLength = values.valuesAt;
    row.values = values_.data() + firstValue;
    row.count = values.count;
    return true;
}

std::int32_t StatementsInFlight::settle() {
    if (pipeline_ == nullptr) return 0;
    if (refusedPending_) {
        refusedPending_ = false;
        return refusal_.code;
    }
    const std::int32_t rc = flush();
    refusedPending_ = false;
    return rc;
}

std::int32_t StatementsInFlight::flush() {
    if (slots_.empty()) {
        deliver(messages_.size());
        return 0;
    }
    std::int32_t code = 0;
    const std::int32_t refused = pipeline_->flush(&code);
    if (refused < 0 || static_cast<std::size_t>(refused) >= slots_.size()) {
        executed_ += static_cast<std::int64_t>(slots_.size());
        slots_.clear();
        textsUsed_ = 0;
        values_.clear();
        deliver(messages_.size());
        return 0;
    }
    // The messages sent before the refused statement was handed on stand; the rest belong
    // to lines that a waiting import would never have read.
    std::size_t kept = 0;
    while (kept < messages_.size() && messages_[kept].after <= refused) ++kept;
    const Slot& slot = slots_[static_cast<std::size_t>(refused)];
    const char* text = texts_.get() + slot.offset;
    refusedText_.assign(text, text + (slot.lineOffset - slot.offset) + slot.lineLength);
    refusal_ = Refusal{refusedText_.data(), slot.record, returnCodeOf(code) != 0 ? code : -1,
                       std::string_view(refusedText_.data() + (slot.lineOffset - slot.offset), slot.lineLength)};
    executed_ += refused;
    slots_.clear();
    textsUsed_ = 0;
    values_.clear();
    deliver(kept);
    refusedPending_ = true;
    return refusal_.code;
}

void StatementsInFlight::deliver(std::size_t count) {
    // Taken out first: a message's handling may send no message back here, but the list
    // must be empty before any window procedure runs.
    std::vector<Message> due;
    due.swap(messages_);
    std::vector<KeptReport> reports;
    reports.swap(reports_);
    for (std::size_t i = 0; i < count; ++i) {
        if (due[i].report >= 0) {
            // The views are bound to the copies only now: the copies may have moved.
            const KeptReport& kept = reports[static_cast<std::size_t>(due[i].report)];
            LineReport report = kept.report;
            report.itemText = kept.itemText;
            report.pattern = kept.pattern;
            report.lineText = kept.lineText;
            report.detail = kept.detail;
            host_.ui->sendNotice(due[i].window, due[i].lParam, report);
        } else {
            host_.ui->sendMessage(due[i].window, due[i].message, due[i].wParam, due[i].lParam);
        }
    }
    due.clear();
    messages_.swap(due);
    reports.clear();
    reports_.swap(reports);
}

void StatementsInFlight::WaitingUi::sendMessage(HostWindow window, std::uint32_t message, std::uint32_t wParam,
                                                std::int32_t lParam) {
    StatementsInFlight& o = owner_;
    if (o.refusedPending_) return;  // a message of a line after the refused one
    if (o.slots_.empty()) {
        o.host_.ui->sendMessage(window, message, wParam, lParam);
        return;
    }
    if (o.messages_.size() >= o.window_ * MESSAGES_PER_STATEMENT + MESSAGE_ROOM_EXTRA) {
        if (o.flush() != 0) return;
        o.host_.ui->sendMessage(window, message, wParam, lParam);
        return;
    }
    o.messages_.push_back(Message{window, message, wParam, lParam, static_cast<std::int32_t>(o.slots_.size()), -1});
}

void StatementsInFlight::WaitingUi::sendNotice(HostWindow window, std::int32_t notice, const LineReport& report) {
    StatementsInFlight& o = owner_;
    if (o.refusedPending_) return;  // a notice of a line after the refused one
    if (o.slots_.empty()) {
        o.host_.ui->sendNotice(window, notice, report);
        return;
    }
    if (o.messages_.size() >= o.window_ * MESSAGES_PER_STATEMENT + MESSAGE_ROOM_EXTRA) {
        if (o.flush() != 0) return;
        o.host_.ui->sendNotice(window, notice, report);
        return;
    }
    KeptReport& kept = o.reports_.emplace_back();
    kept.itemText = report.itemText;
    kept.pattern = report.pattern;
    kept.lineText = report.lineText;
    kept.detail = report.detail;
    kept.report = report;
    o.messages_.push_back(Message{window, MSG_IMPORT_NOTICE, 0, notice, static_cast<std::int32_t>(o.slots_.size()),
                                  static_cast<std::int32_t>(o.reports_.size() - 1)});
}

void StatementsInFlight::WaitingUi::messageBox(const char* text, const char* caption) {
    StatementsInFlight& o = owner_;
    if (!o.refusedPending_ && !o.slots_.empty()) o.flush();
    if (o.refusedPending_) return;
    o.host_.ui->messageBox(text, caption);
}

}  // namespace tabload::import
