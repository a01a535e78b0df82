// A way to make an SQLite commit fail on demand, for the tests of the native client.
#pragma once

#include <sqlite3.h>

namespace tabload::testing {

// Every connection opened while it lives gets a commit hook that turns the next commit,
// once armed, into a rollback, as a commit that fails on a full disk does.
class CommitRefusal {
public:
    CommitRefusal() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    ~CommitRefusal() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    CommitRefusal(const CommitRefusal&) = delete;
    CommitRefusal& operator=(const CommitRefusal&) = delete;
    void armOnce() { armed = true; }

private:
    static int install(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_commit_hook(db, &refuse, nullptr);
        return SQLITE_OK;
    }
    static int refuse(void*) {
        const bool refused = armed;
        armed = false;
        return refused ? 1 : 0;
    }
    static inline bool armed = false;  // the next commit is refused
};

}  // namespace tabload::testing
