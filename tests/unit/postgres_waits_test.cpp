// The PostgreSQL back end while it waits for its server: a statement held by another
// session's lock is told of after a second, with the lock's holder, and a stop asked for
// meanwhile cancels it at once, leaving only what the commits kept; a commit whose answer
// the broken connection lost is looked up and counted as what the server did with it.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "unit/pg_test_db.hpp"
#include "unit/temp_dir.hpp"

#include "native/sql/native_sql.hpp"
#include "native/sql/postgres_backend.hpp"

namespace tabload::native::sql {
namespace {

using tabload::testing::PgRows;
using tabload::testing::pgTestConnect;
using tabload::testing::PgTestDb;
using tabload::testing::PrivateCluster;
using tabload::testing::TempDir;

// A watch that records what it is told and stops when the test says.
class RecordingWatch final : public WaitWatch {
public:
    bool stopRequested() override { return stop.load(); }
    void tell(const std::string& text) override {
        std::lock_guard<std::mutex> hold(mutex_);
        told_.push_back(text);
    }
    std::vector<std::string> told() {
        std::lock_guard<std::mutex> hold(mutex_);
        return told_;
    }
    // Waits up to `seconds` for the first text told; empty when none came.
    std::string awaitFirst(int seconds = 20) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (std::vector<std::string> t = told(); !t.empty()) return t.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    std::atomic<bool> stop{false};  // what stopRequested answers

private:
    std::mutex mutex_;               // guards told_
    std::vector<std::string> told_;  // the texts, in order
};

// Runs a statement, or a pipeline window of them, on a thread of its own.
struct Running {
    std::thread thread;         // runs it
    std::int32_t code = 0;      // the code it returned
    std::int32_t refused = -2;  // a window's refused index
};

TEST(PostgresWaits, AStatementHeldByALockIsToldOfAndAStopCancelsItAtOnce) {
    TABLOAD_NEED_PG();
    struct Case {
        const char* name;
        const char* hold;  // what the other session runs on T and keeps open
        bool tableNamed;   // the message names T
        bool pipelined;    // the statements go through the server's pipeline
    };
    const Case cases[] = {
        {"a lock on the table", "lock table %T in access exclusive mode", true, false},
        {"a key that another session inserted", "insert into %T values (3)", false, false},
        {"a lock on the table, pipelined", "lock table %T in access exclusive mode", true, true},
        {"a key that another session inserted, pipelined", "insert into %T values (3)", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PgTestDb db;
        const std::string t = db.freshTable("held", "id integer primary key");
        const std::string u = db.freshTable("free", "id integer");
        PgTestDb holder;
        std::string hold = c.hold;
        hold.replace(hold.find("%T"), 2, t);
        ASSERT_TRUE(holder.exec("begin"));
        ASSERT_TRUE(holder.exec(hold));

        RecordingWatch watch;
        NativeSqlClient client{nullptr};
        client.setWaitWatch(&watch);
        client.setRunAhead(c.pipelined);
        std::uint16_t cursor = 0;
        ASSERT_EQ(client.dbConnect(&cursor, pgTestConnect().c_str(), 0), 0) << client.lastErrorText();
        ASSERT_EQ(client.dbExecute(cursor, ("insert into " + u + " values (1)").c_str(), 0), 0);
        ASSERT_EQ(client.dbExecute(cursor, "commit", 0), 0);
        const std::string uncommitted = "insert into " + u + " values (2)";
        const std::string blocked = "insert into " + t + " values (3)";
        Running run;
        if (c.pipelined) {
            SqlPipeline* pipeline = client.pipeline(cursor);
            ASSERT_NE(pipeline, nullptr);
            // The pointer is taken by value: its variable ends with this block, the thread not.
            run.thread = std::thread([&, pipeline] {
                pipeline->submit(uncommitted.c_str());
                pipeline->submit(blocked.c_str());
                run.refused = pipeline->flush(&run.code);
            });
        } else {
            ASSERT_EQ(client.dbExecute(cursor, uncommitted.c_str(), 0), 0);
            run.thread = std::thread([&] { run.code = client.dbExecute(cursor, blocked.c_str(), 0); });
        }
        const std::string told = watch.awaitFirst();
        EXPECT_EQ(told.rfind("the server has not answered for 1 s: waiting for a lock", 0), 0u) << told;
        EXPECT_EQ(told.find(" on " + t + " held by") != std::string::npos, c.tableNamed) << told;
        const std::string holderPid = holder.rows("select pg_backend_pid()")[0][0];
        EXPECT_NE(told.find("held by process " + holderPid + " (user "), std::string::npos) << told;
        EXPECT_NE(told.find("idle in transaction"), std::string::npos) << told;

        // The stop takes effect while the other session still holds its lock.
        watch.stop = true;
        run.thread.join();
        EXPECT_EQ(run.code, ERR_INTERRUPTED) << client.lastErrorText();
        if (c.pipelined) {
            EXPECT_EQ(run.refused, 1) << "the blocked statement is the refused one";
        }
        EXPECT_TRUE(client.statementCancelled());
        EXPECT_EQ(watch.told().size(), 1u) << "the silence is told once";
        EXPECT_EQ(client.dbExecute(cursor, ("insert into " + u + " values (4)").c_str(), 0), ERR_INTERRUPTED)
            << "nothing more runs after the stop";
        EXPECT_EQ(client.dbDisconnect(cursor), 0) << client.lastErrorText();
        ASSERT_TRUE(holder.exec("rollback"));
        EXPECT_EQ(db.rows("select id from " + u), (PgRows{{"1"}})) << "only what the commit kept";
        EXPECT_EQ(db.count(t), 0);
    }
}

// The server of a private cluster holds each COMMIT of the load's session until the
// connection breaks: waiting for a standby that never comes (the commit is then done on
// the server itself) or in a deferred trigger that sleeps (it is not).
TEST(PostgresWaits, ACommitWhoseAnswerIsLostCountsAsWhatTheServerDid) {
    TABLOAD_NEED_PG();
    TempDir dir;
    PrivateCluster cluster(dir.file("cluster"));
    ASSERT_TRUE(cluster.started());
    const std::string& connect = cluster.connect();
    enum class Hold { Standby, SleepingTrigger };
    enum class Break { TerminateSession, StopServer };
    struct Case {
        const char* name;
        Hold hold;
        Break how;
        std::int32_t code;  // what the commit returns
        bool stored;        // the row is in the table afterwards
        const char* text;   // part of what is told or the failure's text
    };
    const Case cases[] = {
        {"done on the server, session ended", Hold::Standby, Break::TerminateSession, 0, true,
         "which the server has done"},
        {"rolled back, session ended", Hold::SleepingTrigger, Break::TerminateSession, ERR_SERVER_LOST, false,
         "has not stored the rows since the last commit"},
        {"done on the server, which stopped", Hold::Standby, Break::StopServer, ERR_COMMIT_IN_DOUBT, true,
         "cannot be asked whether it was done"},
    };
    {
        PgTestDb setUp(connect);
        ASSERT_TRUE(setUp.exec("create table kept (id integer); create table slow (id integer)"));
        ASSERT_TRUE(setUp.exec("create function sleep_a_while() returns trigger language plpgsql as "
                               "$$ begin perform pg_sleep(30); return null; end $$"));
        ASSERT_TRUE(setUp.exec("create constraint trigger slow_commit after insert on slow deferrable initially "
                               "deferred for each row execute function sleep_a_while()"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string table = c.hold == Hold::Standby ? "kept" : "slow";
        {
            PgTestDb admin(connect);
            ASSERT_TRUE(admin.exec("set synchronous_commit to local; delete from kept; delete from slow"));
            ASSERT_TRUE(admin.exec(std::string("alter system set synchronous_standby_names to ") +
                                   (c.hold == Hold::Standby ? "'nobody'" : "''")));
            ASSERT_TRUE(admin.exec("select pg_reload_conf()"));
        }
        RecordingWatch watch;
        NativeSqlClient client{nullptr};
        client.setWaitWatch(&watch);
        std::uint16_t cursor = 0;
        ASSERT_EQ(client.dbConnect(&cursor, connect.c_str(), 0), 0) << client.lastErrorText();
        ASSERT_EQ(client.dbExecute(cursor, ("insert into " + table + " values (7)").c_str(), 0), 0);
        Running run;
        run.thread = std::thread([&] { run.code = client.dbExecute(cursor, "commit", 0); });
        EXPECT_EQ(watch.awaitFirst().rfind("the server has not answered for 1 s", 0), 0u);
        if (c.how == Break::TerminateSession) {
            PgTestDb admin(connect);
            admin.exec("select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'tabload' "
                       "and state = 'active' and pid <> pg_backend_pid()");
        } else {
            ASSERT_TRUE(cluster.stop());
        }
        run.thread.join();
        EXPECT_EQ(run.code, c.code) << client.lastErrorText();
        const std::vector<std::string> told = watch.told();
        const std::string said = (told.empty() ? "" : told.back()) + " | " + client.lastErrorText();
        EXPECT_NE(said.find(c.text), std::string::npos) << said;
        EXPECT_EQ(client.commitInDoubt(), c.code == ERR_COMMIT_IN_DOUBT);
        EXPECT_NE(client.dbDisconnect(cursor), 0) << "the connection is gone";
        if (c.how == Break::StopServer) {
            ASSERT_TRUE(cluster.restart());
        }
        PgTestDb after(connect);
        EXPECT_EQ(after.count(table), c.stored ? 1 : 0);
    }
    PgTestDb admin(connect);
    admin.exec("alter system reset synchronous_standby_names");
    admin.exec("select pg_reload_conf()");
}

}  // namespace
}  // namespace tabload::native::sql
