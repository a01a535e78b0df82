// PostgreSQL connect strings in messages: every form of password that libpq reads is
// hidden, and a text libpq cannot read shows nothing but its scheme. libpq itself is the
// judge of where the password lies: for each text that it reads, the password it finds
// must be nowhere in what a message shows.
#include "native/sql/postgres_connect.hpp"

#include <gtest/gtest.h>
#include <string>

#include "native/sql/native_sql.hpp"
#include "native/sql/postgres_backend.hpp"

namespace tabload::native::sql {
namespace {

// The text libpq is given for `connect`: what follows "pg:", or the URI with its scheme in
// lower case.
std::string libpqText(const std::string& connect) {
    if (connect.compare(0, 3, "pg:") == 0) return connect.substr(3);
    std::string uri = connect;
    for (std::size_t i = 0; i < uri.find(':'); ++i) uri[i] = static_cast<char>(uri[i] | 0x20);
    return uri;
}

struct MaskCase {
    const char* connect;  // as given to --db
    const char* shown;    // as messages show it ("\x85": the one-character ellipsis)
};

const MaskCase MASK_CASES[] = {
    // KEY=VALUE pairs, blanks around "=" as libpq allows them
    {"pg:host=h password=secret dbname=x", "pg:host=h password=*** dbname=x"},
    {"pg:host=h password = secret dbname=x", "pg:host=h password = *** dbname=x"},
    {"pg:host=h password =secret", "pg:host=h password =***"},
    {"pg:host=h password= secret", "pg:host=h password= ***"},
    {"pg:password=secret host=/s", "pg:password=*** host=/s"},
    {"pg:  password\t=\tsecret  ", "pg:  password\t=\t***  "},
    {"pg:host=h password='se cr\\'et' user=u", "pg:host=h password=*** user=u"},
    {"pg:password=se\\ cret user=u", "pg:password=*** user=u"},
    {"pg:password=a password=secret", "pg:password=*** password=***"},
    {"pg:host=h dbname=x", "pg:host=h dbname=x"},
    // URIs: user information and query parameters, percent-encoded names too
    {"postgresql://u:secret@h/db", "postgresql://u:***@h/db"},
    {"postgresql://u:p%40secret@h:5432/db?sslmode=require", "postgresql://u:***@h:5432/db?sslmode=require"},
    {"postgresql://u@h/db", "postgresql://u@h/db"},
    {"postgresql://:secret@h/db", "postgresql://:***@h/db"},
    {"POSTGRES://u:secret@h/db", "POSTGRES://u:***@h/db"},
    {"postgresql:///db?host=/s&password=secret&user=u", "postgresql:///db?host=/s&password=***&user=u"},
    {"postgres://h/db?password=secret#x", "postgres://h/db?password=***"},
    {"postgresql://h/db?user=u&password=secret", "postgresql://h/db?user=u&password=***"},
    {"postgresql://u:secret@h1,h2:5433/db?password=other", "postgresql://u:***@h1,h2:5433/db?password=***"},
    {"postgresql://h/db?%70assword=secret", "postgresql://h/db?%70assword=***"},
    {"pg:postgresql://u:secret@h/db", "pg:postgresql://u:***@h/db"},
    // texts libpq refuses: the keyword in another case, no "=", a bad URI
    {"pg:host=h PASSWORD=secret", "pg:\x85"},
    {"pg:host=h Password = secret", "pg:\x85"},
    {"postgresql://h/db?user=u&PASSWORD=secret", "postgresql://\x85"},
    {"pg:host=h password secret", "pg:\x85"},
    {"pg:password='secret", "pg:\x85"},
    {"postgresql://u:secret@[::1/db", "postgresql://\x85"},
    {"postgresql://u:secret@h/db?password=a=b", "postgresql://\x85"},
    {"postgresql://u:sec%zzret@h/db", "postgresql://\x85"},
    {"postgresql://u:secret@h/db?sslmode", "postgresql://\x85"},
    {"postgres://u:secret@h/d%zzb", "postgres://\x85"},
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.connect; }

class PostgresConnectMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(PostgresConnectMask, ShowsNoPasswordThatLibpqReads) {
    const MaskCase& c = GetParam();
    const std::string shown = redactConnectString(c.connect);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(shown.find("secret"), std::string::npos);
    const std::string password = postgresPassword(libpqText(c.connect));
    if (!password.empty()) {
        EXPECT_EQ(shown.find(password), std::string::npos) << "libpq reads '" << password << "'";
    }
    // The connect failure quotes the text as shown, and libpq's reason hides it too.
    NativeSqlClient client(stdout);
    std::uint16_t cursor = 0;
    const std::int32_t rc = client.dbConnect(&cursor, c.connect, 0);
    if (rc == 0) {
        client.dbDisconnect(cursor);
        return;
    }
    EXPECT_EQ(client.lastErrorText().find("secret"), std::string::npos) << client.lastErrorText();
    if (!password.empty()) {
        EXPECT_EQ(client.lastErrorText().find(password), std::string::npos) << client.lastErrorText();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PostgresConnectMask, ::testing::ValuesIn(MASK_CASES));

// libpq's reasons for texts it cannot read quote pieces of the text; they are hidden, and
// a quoted single sign that tells what is missing stays.
TEST(PostgresConnectProblem, LibpqsReasonQuotesNothingOfTheText) {
    const struct {
        const char* conninfo;
        const char* reason;  // the reason as shown, "" when libpq reads the text
    } cases[] = {
        {"host=h password=secret", ""},
        {"host=h password secret", "missing \"=\" after \"\x85\" in connection info string"},
        {"postgresql://u:secret@[::1/db",
         "end of string reached when looking for matching \"]\" in IPv6 host address in URI: \"\x85\""},
        {"postgresql://h/db?password=a=secret", "extra key/value separator \"=\" in URI query parameter: \"\x85\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conninfo);
        const std::string reason = postgresConnectProblem(c.conninfo);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(reason.find("secret"), std::string::npos);
    }
}

}  // namespace
}  // namespace tabload::native::sql
