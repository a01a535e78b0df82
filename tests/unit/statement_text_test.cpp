// Where a statement text ends as SQLite and as PostgreSQL read it, and which texts are
// table names.
#include "native/sql/statement_text.hpp"

#include <gtest/gtest.h>
#include <string>

namespace tabload::native::sql {
namespace {

// The rest of `text` from where the dialect finds its second statement; "-" when none.
std::string secondOf(std::string_view text, std::size_t at) {
    return at == std::string_view::npos ? "-" : std::string(text.substr(at));
}

TEST(StatementText, SecondStatementAsEachDatabaseReadsIt) {
    struct Case {
        const char* text;
        const char* sqlite;    // the second statement as SQLite finds it; "-": none
        const char* postgres;  // as PostgreSQL finds it
    };
    const Case cases[] = {
        {"", "-", "-"},
        {"insert into t values (1, 'a') ", "-", "-"},
        {"insert into t values (1);", "-", "-"},
        {"insert into t values (1) ; ;\n -- done\n /* c */ ", "-", "-"},
        {"insert into t values ('a;b', \"c;d\")", "-", "-"},
        {"insert into t values ('it''s; x')", "-", "-"},
        {"select 1; select 2", "select 2", "select 2"},
        {"select 1;select 2", "select 2", "select 2"},
        {"T select 1,2,3,4,5; delete from victim; select 1 where 0 and 1 in",
         "delete from victim; select 1 where 0 and 1 in", "delete from victim; select 1 where 0 and 1 in"},
        {"select 1 -- ; drop\n; drop", "drop", "drop"},
        {"select 1 -- ; only a comment", "-", "-"},
        {"select 'unterminated; drop", "-", "-"},
        // Comments nest for PostgreSQL only.
        {"select 1 /* /* */ ; drop */", "drop */", "-"},
        {"select 1 /* /* */ 'a */ ; drop t; --'", "-", "drop t; --'"},
        // A backslash escapes in E'' for PostgreSQL only, where the E begins a word.
        {"select E'\\'; drop t; --'", "drop t; --'", "-"},
        {"select e'\\\\'; drop t", "drop t", "drop t"},
        {"select xE'\\'; drop t; --'", "drop t; --'", "drop t; --'"},
        // Dollar quotes are PostgreSQL's; backticks and brackets SQLite's.
        {"select $$;$$; drop", "$$; drop", "drop"},
        {"select $tag$ $$; $tag$; x", "$tag$; x", "x"},
        {"select a$b$; drop", "drop", "drop"},
        {"select `a;b`; x", "x", "b`; x"},
        {"select [a;b]; x", "x", "b]; x"},
    };
    for (const Case& c : cases) {
        const std::size_t sqlite = secondStatementAt(c.text, SqlDialect::Sqlite);
        const std::size_t postgres = secondStatementAt(c.text, SqlDialect::Postgres);
        EXPECT_EQ(secondOf(c.text, sqlite), c.sqlite) << "SQLite: " << c.text;
        EXPECT_EQ(secondOf(c.text, postgres), c.postgres) << "PostgreSQL: " << c.text;
        EXPECT_EQ(secondStatementAtAny(c.text), std::min(sqlite, postgres)) << c.text;
    }
}

TEST(StatementText, TableNames) {
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {"sales", true},
        {"_t1", true},
        {"shop.sales", true},
        {"db.shop.sales", true},
        {"\"Kassen Bons\"", true},
        {"shop.\"sales 2026\"", true},
        {"\"a\"\"b\"", true},
        {"Ums\xE4tze", true},
        {"t$1", true},
        {"", false},
        {"1t", false},
        {"a.b.c.d", false},
        {"shop.", false},
        {".sales", false},
        {"a..b", false},
        {"\"\"", false},
        {"\"open", false},
        {"\"a\"b", false},
        {"sales ", false},
        {"sales(a, b)", false},
        {"T select 1,2,3,4,5; delete from victim; select 1 where 0 and 1 in", false},
        {"t;", false},
        {"t--", false},
        {"[t]", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isTableName(c.name), c.ok) << c.name;
    EXPECT_FALSE(isTableName(std::string_view("\"a\0b\"", 5))) << "a NUL inside quotes";
}

}  // namespace
}  // namespace tabload::native::sql
