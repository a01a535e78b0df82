// Fakes of the seams for the unit tests: a host runtime with arrays, an SQL client that
// keeps a journal of every call and can be told to fail any of them, a host window that
// records messages and boxes (notices decoded back into their text), and a file system
// and a clock that can be told to fail the n-th call of each operation.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/file_system.hpp"
#include "host/seams.hpp"

namespace tabload::testing {

class FakeRuntime : public HostRuntime {
public:
    std::int32_t hostStringInit(HostHandle* handle, std::int32_t size) override {
        strings.emplace_back(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        *handle = static_cast<HostHandle>(strings.size());
        ++stringInits;
        return 1;
    }
    char* hostStringLock(HostHandle handle, std::int32_t* length) override {
        if (handle == 0 || handle > strings.size()) {
            if (length) *length = 0;
            return empty;
        }
        std::vector<char>& s = strings[handle - 1];
        if (length) *length = static_cast<std::int32_t>(std::strlen(s.data()));
        return s.data();
    }
    std::int32_t hostStringToNumber(HostHandle handle) override { return static_cast<std::int32_t>(handle) + 1000; }
    std::int32_t hostArrayGetString(HostHandle array, HostHandle* element, std::int32_t index) override {
        ++arrayStringReads;
        *element = 0;
        auto it = stringArrays.find(array);
        if (it == stringArrays.end() || index < 0 || static_cast<std::size_t>(index) >= it->second.size()) return 0;
        const std::string& text = it->second[static_cast<std::size_t>(index)];
        strings.emplace_back(text.begin(), text.end());
        strings.back().push_back('\0');
        *element = static_cast<HostHandle>(strings.size());
        return 1;
    }
    std::int32_t hostArrayGetNumber(HostHandle array, HostNumber* number, std::int32_t index) override {
        ++arrayNumberReads;
        std::int32_t value = 0;
        auto it = numberArrays.find(array);
        if (it != numberArrays.end() && index >= 0 && static_cast<std::size_t>(index) < it->second.size()) {
            value = it->second[static_cast<std::size_t>(index)];
        }
        std::memset(number->storage, 0xA5, sizeof number->storage);
        std::memcpy(number->storage, &value, sizeof value);
        return 1;
    }
    std::int32_t hostNumberToInt(HostNumber* number, std::int32_t* value) override {
        std::memcpy(value, number->storage, sizeof *value);
        return 1;
    }

    // A host array of strings or numbers, with a handle of its own.
    HostHandle addStrings(std::vector<std::string> items) {
        HostHandle h = nextArray++;
        stringArrays[h] = std::move(items);
        return h;
    }
    HostHandle addNumbers(std::vector<std::int32_t> items) {
        HostHandle h = nextArray++;
        numberArrays[h] = std::move(items);
        return h;
    }
    // The text of the host string that hostStringToNumber gave `number` for.
    std::string textOf(std::int32_t number) const {
        std::size_t handle = static_cast<std::size_t>(number - 1000);
        if (handle == 0 || handle > strings.size()) return "<no such string>";
        return std::string(strings[handle - 1].data());
    }

    std::deque<std::vector<char>> strings;  // handle h is strings[h - 1]
    std::map<HostHandle, std::vector<std::string>> stringArrays;
    std::map<HostHandle, std::vector<std::int32_t>> numberArrays;
    HostHandle nextArray = 0x7000;
    int stringInits = 0;       // strings made by hostStringInit
    int arrayStringReads = 0;  // hostArrayGetString calls
    int arrayNumberReads = 0;  // hostArrayGetNumber calls
    char empty[1] = {0};
};

// One call to the SQL client, as it was made.
struct SqlCall {
    std::string
        op;  // "connect", "execute", "errorCode", "errorText", "disconnect", "setMode", "setParameter", "complete"
    std::string text;        // the connect string or the statement
    std::int64_t value = 0;  // the mode, the parameter, the code asked about
    bool operator==(const SqlCall&) const = default;
};

class FakeSql : public SqlClient {
public:
    std::int32_t dbConnect(std::uint16_t* cursor, const char* connectString, std::int32_t zero) override {
        journal.push_back({"connect", connectString ? connectString : "", zero});
        std::int32_t rc = answer("connect", connectString ? connectString : "");
        if (rc == 0) *cursor = cursorValue;
        return rc;
    }
    std::int32_t dbExecute(std::uint32_t cursor, const char* statement, std::int32_t zero) override {
        cursors.push_back(cursor);
        journal.push_back({"execute", statement, zero});
        return answer("execute", statement);
    }
    std::int32_t dbGetErrorCode(std::uint32_t cursor, std::int32_t* code) override {
        cursors.push_back(cursor);
        journal.push_back({"errorCode", "", 0});
        *code = errorCode;
        return 0;
    }
    std::int32_t dbGetErrorText(std::int32_t code, char* buffer) override {
        journal.push_back({"errorText", "", code});
        std::strncpy(buffer, errorText.c_str(), 255);
        buffer[255] = '\0';
        return 0;
    }
    std::int32_t dbDisconnect(std::uint32_t cursor) override {
        cursors.push_back(cursor);
        journal.push_back({"disconnect", "", 0});
        return answer("disconnect", "");
    }
    std::int32_t dbSetMode(std::uint32_t cursor, std::int32_t mode) override {
        cursors.push_back(cursor);
        journal.push_back({"setMode", "", mode});
        return answer("setMode", std::to_string(mode));
    }
    std::int32_t dbSetParameter(std::uint32_t cursor, std::int32_t value) override {
        cursors.push_back(cursor);
        journal.push_back({"setParameter", "", value});
        return answer("setParameter", std::to_string(value));
    }
    std::int32_t dbComplete(std::uint32_t cursor) override {
        cursors.push_back(cursor);
        journal.push_back({"complete", "", 0});
        return answer("complete", "");
    }

    // Makes the n-th (from 1) call of `op` return `rc`; n = 0: every call of `op`.
    void failAt(const std::string& op, int n, std::int32_t rc) { failures.push_back({op, n, rc, ""}); }
    // Makes every call of `op` whose text equals `text` return `rc`.
    void failOnText(const std::string& op, const std::string& text, std::int32_t rc) {
        failures.push_back({op, 0, rc, text});
    }
    // The statements executed, in order.
    std::vector<std::string> statements() const {
        std::vector<std::string> out;
        for (const SqlCall& c : journal) {
            if (c.op == "execute") out.push_back(c.text);
        }
        return out;
    }
    // The operations called, in order.
    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const SqlCall& c : journal) out.push_back(c.op);
        return out;
    }

    std::vector<SqlCall> journal;                         // every call, in order
    std::vector<std::uint32_t> cursors;                   // the cursor passed to each call that takes one
    std::uint16_t cursorValue = 0xBEEF;                   // what dbConnect gives
    std::int32_t errorCode = 904;                         // what dbGetErrorCode gives
    std::string errorText = "ORA-00904: invalid column";  // what dbGetErrorText gives

private:
    struct Failure {
        std::string op;
        int n;
        std::int32_t rc;
        std::string text;
    };
    std::int32_t answer(const std::string& op, const std::string& text) {
        int seen = ++counts[op];
        for (const Failure& f : failures) {
            if (f.op != op) continue;
            if (!f.text.empty() ? f.text == text : (f.n == 0 || f.n == seen)) return f.rc;
        }
        return 0;
    }
    std::vector<Failure> failures;
    std::map<std::string, int> counts;
};

// What the host window received, in order.
struct UiEvent {
    std::string kind;        // "progress", "notice", "box", "message"
    std::int32_t value = 0;  // the progress count, or the message number of another message
    std::string text;        // the notice text ("%ld@%c@%s"), or the box piece
    std::string caption;     // the box caption
    bool operator==(const UiEvent&) const = default;
};

class FakeUi : public HostUi {
public:
    explicit FakeUi(FakeRuntime& runtime) : runtime_(runtime) {}
    void sendMessage(HostWindow window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) override {
        windows.push_back(window);
        wParams.push_back(wParam);
        if (message == MSG_IMPORT_PROGRESS) {
            events.push_back({"progress", lParam, "", ""});
        } else if (message == MSG_IMPORT_NOTICE) {
            events.push_back({"notice", 0, runtime_.textOf(lParam), ""});
        } else {
            events.push_back({"message", static_cast<std::int32_t>(message), "", ""});
        }
    }
    void messageBox(const char* text, const char* caption) override { events.push_back({"box", 0, text, caption}); }
    std::vector<std::string> notices() const { return texts("notice"); }
    std::vector<std::string> boxes() const { return texts("box"); }
    std::vector<std::int32_t> progress() const {
        std::vector<std::int32_t> out;
        for (const UiEvent& e : events) {
            if (e.kind == "progress") out.push_back(e.value);
        }
        return out;
    }

    std::vector<UiEvent> events;
    std::vector<HostWindow> windows;     // the window of every message
    std::vector<std::uint32_t> wParams;  // the wParam of every message

private:
    std::vector<std::string> texts(const std::string& kind) const {
        std::vector<std::string> out;
        for (const UiEvent& e : events) {
            if (e.kind == kind) out.push_back(e.text);
        }
        return out;
    }
    FakeRuntime& runtime_;
};

// A Host wired to the three fakes.
struct FakeHost {
    FakeRuntime runtime;
    FakeSql sql;
    FakeUi ui{runtime};
    Host host{&runtime, &sql, &ui, nullptr, nullptr};
};

// One call to the file system, as it was made.
struct FileCall {
    std::string op;         // "open", "read", "write", "close", "commit", "remove", "sameFile", "isDirectory"
    std::string path;       // the file named or the open file's name (sameFile: both, joined by '|')
    std::size_t bytes = 0;  // write: the bytes asked to be written
    bool operator==(const FileCall&) const = default;
};

// The platform's file system with a journal of every call, any of which can be made to
// fail. It is the process's file system from its construction to its destruction.
class FakeFileSystem final : public FileSystem {
public:
    FakeFileSystem() : previous_(installFileSystem(this)) {}
    ~FakeFileSystem() override { installFileSystem(previous_); }
    FakeFileSystem(const FakeFileSystem&) = delete;
    FakeFileSystem& operator=(const FakeFileSystem&) = delete;

    // Makes the n-th (from 1) call of `op` fail with `error`; n = 0: every call of `op`. A
    // failed open opens nothing, a failed read gives nothing, a failed write writes
    // nothing, a failed close still closes, a failed commit drops the file it would have
    // put in place of its name, a failed remove removes nothing; sameFile and
    // isDirectory fail by answering false.
    void failAt(const std::string& op, int n, FileError error) { failures_.push_back({op, n, error}); }
    // Lets only `bytes` more bytes be written, as a disk that fills up: the write that
    // passes the limit writes the bytes that still fit and fails with `error`, and so
    // does every write after it.
    void failAfterBytes(std::size_t bytes, FileError error) {
        byteBudget_ = bytes;
        budgetError_ = error;
        budgetSet_ = true;
    }
    // The number of calls of `op` so far.
    int calls(const std::string& op) const {
        auto it = counts_.find(op);
        return it == counts_.end() ? 0 : it->second;
    }
    // The calls of `op` so far, in order.
    std::vector<FileCall> callsOf(const std::string& op) const {
        std::vector<FileCall> out;
        for (const FileCall& c : journal) {
            if (c.op == op) out.push_back(c);
        }
        return out;
    }

    std::unique_ptr<File> open(const char* path, FileMode mode, FileError& error) override {
        const std::string name = path != nullptr ? path : "";
        const FileError planted = answer("open", name);
        if (planted != FileError::None) {
            error = planted;
            return nullptr;
        }
        std::unique_ptr<File> real = platformFileSystem().open(path, mode, error);
        if (!real) return nullptr;
        return std::make_unique<FakeFile>(*this, name, std::move(real));
    }
    FileError remove(const char* path) override {
        const FileError planted = answer("remove", path != nullptr ? path : "");
        return planted != FileError::None ? planted : platformFileSystem().remove(path);
    }
    bool sameFile(const char* first, const char* second) override {
        const std::string both = std::string(first != nullptr ? first : "") + "|" + (second != nullptr ? second : "");
        return answer("sameFile", both) == FileError::None && platformFileSystem().sameFile(first, second);
    }
    bool isDirectory(const char* path) override {
        return answer("isDirectory", path != nullptr ? path : "") == FileError::None &&
               platformFileSystem().isDirectory(path);
    }

    std::vector<FileCall> journal;  // every call, in order

private:
    // An open file of the platform's, its calls journaled and failed as planted.
    class FakeFile final : public File {
    public:
        FakeFile(FakeFileSystem& owner, std::string path, std::unique_ptr<File> real)
            : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}
        std::size_t read(char* buffer, std::size_t size, FileError& error) override {
            const FileError planted = owner_.answer("read", path_);
            if (planted != FileError::None) {
                error = planted;
                return 0;
            }
            return real_->read(buffer, size, error);
        }
        FileError write(const char* data, std::size_t size) override {
            const FileError planted = owner_.answer("write", path_, size);
            if (planted != FileError::None) return planted;
            if (owner_.budgetSet_ && size > owner_.byteBudget_) {
                const std::size_t fits = owner_.byteBudget_;
                owner_.byteBudget_ = 0;
                if (fits > 0) static_cast<void>(real_->write(data, fits));
                return owner_.budgetError_;
            }
            if (owner_.budgetSet_) owner_.byteBudget_ -= size;
            return real_->write(data, size);
        }
        FileError close() override {
            const FileError planted = owner_.answer("close", path_);
            const FileError closed = real_->close();
            return planted != FileError::None ? planted : closed;
        }
        // A planted failure drops the file, as a failed sync or rename does.
        FileError commit() override {
            const FileError planted = owner_.answer("commit", path_);
            if (planted == FileError::None) return real_->commit();
            static_cast<void>(real_->close());
            return planted;
        }

    private:
        FakeFileSystem& owner_;       // keeps the journal and the failures
        std::string path_;            // the name the file was opened by
        std::unique_ptr<File> real_;  // the platform's open file
    };

    struct Failure {
        std::string op;   // the operation
        int n;            // the call that fails, from 1; 0: every call
        FileError error;  // what it fails with
    };
    // Journals one call; the planted failure for it, else None.
    FileError answer(const std::string& op, const std::string& path, std::size_t bytes = 0) {
        journal.push_back({op, path, bytes});
        const int seen = ++counts_[op];
        for (const Failure& f : failures_) {
            if (f.op == op && (f.n == 0 || f.n == seen)) return f.error;
        }
        return FileError::None;
    }

    FileSystem* previous_;                        // the file system installed before this one
    std::vector<Failure> failures_;               // the planted failures
    std::map<std::string, int> counts_;           // calls made of each operation
    bool budgetSet_ = false;                      // writes are limited to byteBudget_
    std::size_t byteBudget_ = 0;                  // bytes that can still be written
    FileError budgetError_ = FileError::NoSpace;  // what a write past the budget fails with
};

// A clock that shows a set time, or fails the n-th reading. It is the process's clock
// from its construction to its destruction.
class FakeClock final : public Clock {
public:
    explicit FakeClock(const std::tm& now) : now_(now), previous_(installClock(this)) {}
    ~FakeClock() override { installClock(previous_); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // Makes the n-th (from 1) reading fail; n = 0: every reading.
    void failAt(int n) { failAt_ = n; }
    bool localTime(std::tm& now) override {
        ++readings;
        if (failAt_ == 0 || failAt_ == readings) return false;
        now = now_;
        return true;
    }

    int readings = 0;  // readings so far

private:
    std::tm now_;      // the time shown
    int failAt_ = -1;  // the reading that fails; 0: every one; -1: none
    Clock* previous_;  // the clock installed before this one
};

}  // namespace tabload::testing
