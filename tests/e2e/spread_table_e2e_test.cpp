// A table spread over servers: three private servers, the first holding a table partitioned
// by region whose partitions are foreign tables on the other two. tabload loads a file through
// the first server only; each row must then stand on the server its region sends it to, and
// nothing may be lost or doubled, also when a line in the middle is refused (by the first
// server, which has no partition for its region, or by the server that holds the partition),
// whether the rows go as the rows of a COPY or as single INSERTs.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "unit/pg_test_db.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::runTabload;
using tabload::testing::PgRows;
using tabload::testing::PgTestDb;
using tabload::testing::PrivateCluster;
using tabload::testing::TempDir;

constexpr int LINES = 3000;  // lines of the file
// The columns of the spread table and of its partitions on the other servers; a partition
// refuses a negative amount itself.
const std::string COLUMNS =
    "fv integer, line integer, region text, id integer, amount numeric(12,2), delta numeric(12,2)";
const std::string PARTITION_COLUMNS = COLUMNS + ", check (amount >= 0)";

// The regions of the file and the server (1 or 2 of the two that hold partitions) that each
// is sent to.
const std::map<std::string, int> HOLDER = {{"nord", 1}, {"ost", 1}, {"sued", 2}, {"west", 2}};
const std::array<std::string, 4> REGIONS = {"nord", "sued", "ost", "west"};

// One line of the file: its region, id (the line number from 1), amount and the size of
// its delta (written with a trailing sign in the file).
struct Line {
    std::string region;
    int id;
    std::string amount;
    std::string delta;
};

Line lineOf(int n) {  // n from 1
    return {REGIONS[static_cast<std::size_t>(n % 4)], n, std::to_string(n % 997) + "." + std::to_string(10 + n % 90),
            std::to_string(n % 50) + ".25"};
}

// Three servers; the first holds the spread table with its partitions on the other two.
class SpreadTable : public ::testing::Test {
protected:
    void SetUp() override {
        TABLOAD_NEED_PG();
        // The three start at once.
        std::vector<std::thread> starting;
        for (std::size_t s = 0; s < servers_.size(); ++s) {
            starting.emplace_back(
                [this, s] { servers_[s] = std::make_unique<PrivateCluster>(dir_.file("server" + std::to_string(s))); });
        }
        for (std::thread& t : starting) t.join();
        for (const auto& server : servers_) ASSERT_TRUE(server->started());

        for (int holder : {1, 2}) {
            PgTestDb db(servers_[static_cast<std::size_t>(holder)]->connect());
            ASSERT_TRUE(db.exec("create table spread_part (" + PARTITION_COLUMNS + ")"));
        }
        PgTestDb first(servers_[0]->connect());
        std::string error;
        ASSERT_TRUE(first.exec("create extension postgres_fdw", &error))
            << "postgres_fdw, a contrib extension of the PostgreSQL server, is needed: " << error;
        std::string sql = "create table spread (" + COLUMNS + ") partition by list (region);\n";
        for (int holder : {1, 2}) {
            const std::string server = "holder" + std::to_string(holder);
            const std::string socket = dir_.file("server" + std::to_string(holder));
            sql += "create server " + server + " foreign data wrapper postgres_fdw options (host '" + socket +
                   "', dbname 'tabload_test');\n";
            sql += "create user mapping for current_user server " + server + " options (user 'tabload');\n";
            std::string values;
            for (const auto& [region, h] : HOLDER) {
                if (h == holder) values += (values.empty() ? "'" : ", '") + region + "'";
            }
            sql += "create foreign table spread_" + std::to_string(holder) + " partition of spread for values in (" +
                   values + ") server " + server + " options (table_name 'spread_part');\n";
        }
        ASSERT_TRUE(first.exec(sql, &error)) << error;
    }

    // Empties the partitions on the servers that hold them.
    void empty() {
        for (int holder : {1, 2}) {
            PgTestDb db(servers_[static_cast<std::size_t>(holder)]->connect());
            ASSERT_TRUE(db.exec("truncate spread_part"));
        }
    }

    // The rows on server `holder` (1 or 2), read there directly: line, region, id, amount.
    PgRows rowsOn(int holder) {
        PgTestDb db(servers_[static_cast<std::size_t>(holder)]->connect());
        return db.rows("select line, region, id, amount, delta from spread_part order by id");
    }

    const std::string& first() const { return servers_[0]->connect(); }

    // What the first server has logged so far.
    std::string firstLog() const {
        std::ifstream in(dir_.file("server0") + "/server.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempDir dir_;
    std::array<std::unique_ptr<PrivateCluster>, 3> servers_;
};

TEST_F(SpreadTable, EachRowStandsOnTheServerItsRegionSendsItToAndNoneIsLostOrDoubled) {
    // How the rows travel: the back end sends a run of INSERTs of one shape as the rows of
    // a COPY, unless a literal is one that COPY would not read as the INSERT does, as the
    // host's reading writes a trailing minus of a line's last field ("3.25*(-1)"): then as
    // single INSERTs. The first server logs which it got.
    PgTestDb logging(first());
    ASSERT_TRUE(logging.exec("alter system set log_statement = 'all'"));
    ASSERT_TRUE(logging.exec("select pg_reload_conf()"));
    const struct {
        const char* name;
        char sign;                           // the trailing sign of every delta in the file
        std::vector<std::string> arguments;  // how the file is read
        bool copy;                           // the rows go as a COPY
    } ways[] = {
        {"as the rows of a COPY", '+', {}, true},
        {"as single INSERTs", '-', {"--dialect", "host"}, false},
    };
    const struct {
        const char* name;
        int badLine;            // the refused line (from 1); 0: none
        const char* badRegion;  // its region, or null to keep the region of lineOf
        const char* badAmount;  // its amount, or null to keep the amount of lineOf
        bool atomic;            // --atomic: a refusal keeps nothing
    } cases[] = {
        {"every line", 0, nullptr, nullptr, false},
        {"a region without a partition, refused by the first server", 1501, "mitte", nullptr, false},
        {"a negative amount, refused by the server that holds the partition", 1702, nullptr, "-5.00", false},
        {"a refusal in an atomic load", 1501, "mitte", nullptr, true},
    };
    for (const auto& way : ways) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ": " + c.name);
            empty();
            std::string input;
            for (int n = 1; n <= LINES; ++n) {
                Line l = lineOf(n);
                if (n == c.badLine && c.badRegion != nullptr) l.region = c.badRegion;
                if (n == c.badLine && c.badAmount != nullptr) l.amount = c.badAmount;
                input += l.region + "," + std::to_string(l.id) + "," + l.amount + "," + l.delta + way.sign + "\n";
            }
            const std::string file = dir_.write("spread.csv", input);
            std::vector<std::string> args = {"import-csv", "--db",  first(),         "--table", "spread",
                                             "--formats",  "@,,,+", "--first-value", "7"};
            args.insert(args.end(), way.arguments.begin(), way.arguments.end());
            if (c.atomic) {
                args.push_back("--atomic");
            } else {
                args.insert(args.end(), {"--commit-every", "700"});
            }
            args.push_back(file);
            const std::size_t logged = firstLog().size();
            const auto r = runTabload(args);
            const std::string log = firstLog().substr(logged);
            EXPECT_EQ(log.find("COPY spread") != std::string::npos, way.copy) << log.substr(0, 2000);
            if (!way.copy) {
                EXPECT_NE(log.find("insert into spread"), std::string::npos) << log.substr(0, 2000);
            }

            int kept = LINES;
            if (c.badLine != 0) {
                EXPECT_EQ(r.exitCode, 1) << r.err;
                EXPECT_NE(r.err.find("line " + std::to_string(c.badLine) + ":"), std::string::npos) << r.err;
                kept = c.atomic ? 0 : c.badLine - 1;
            } else {
                EXPECT_EQ(r.exitCode, 0) << r.err;
            }

            // Each server holds the rows of its regions, each as the file has it; together
            // exactly the lines before the refused one, each once.
            std::set<int> ids;
            std::size_t rows = 0;
            for (int holder : {1, 2}) {
                for (const auto& row : rowsOn(holder)) {
                    ASSERT_EQ(row.size(), 5u);
                    const int id = std::stoi(row[2]);
                    const Line l = lineOf(id);
                    EXPECT_EQ(HOLDER.at(row[1]), holder) << "line " << id << " of region " << row[1];
                    const std::string delta = (way.sign == '-' ? "-" : "") + l.delta;
                    EXPECT_EQ(row,
                              (std::vector<std::string>{std::to_string(id - 1), l.region, row[2], l.amount, delta}));
                    ids.insert(id);
                    ++rows;
                }
            }
            EXPECT_EQ(rows, static_cast<std::size_t>(kept)) << "rows on the two servers";
            EXPECT_EQ(ids.size(), rows) << "a line stands twice";
            if (kept > 0) {
                EXPECT_EQ(*ids.begin(), 1);
                EXPECT_EQ(*ids.rbegin(), kept);
            }
            // The first server sees the same rows through its partitions, with the first value.
            PgTestDb spread(first());
            EXPECT_EQ(spread.rows("select count(*), count(distinct id), coalesce(min(fv), 7), coalesce(max(fv), 7) "
                                  "from spread"),
                      (PgRows{{std::to_string(kept), std::to_string(kept), "7", "7"}}));
        }
    }
}

}  // namespace
