// PostgreSQL connect strings as messages show them: "pg:" followed by libpq's KEY=VALUE
// pairs, or a "postgresql://" / "postgres://" URI. Passwords are hidden where libpq finds
// them, and a text that libpq cannot read is not shown at all.
#pragma once

#include <string>

namespace tabload::native::sql {

// Whether `connectString` (Windows-1252) names the PostgreSQL back end.
bool isPostgresConnect(const std::string& connectString);

// `connectString` (a PostgreSQL one, Windows-1252) with the value of every password that
// libpq reads replaced by "***": the KEY=VALUE pair whose keyword is "password" in any case,
// with or without blanks around "=", quoted or not; the password of a URI's user
// information; a query parameter whose name, percent-decoded, is "password" in any case.
// A text that libpq cannot read is shown as its scheme and "\x85" only ("pg:\x85",
// "postgresql://\x85"), since no reading of it can say where its password lies.
std::string maskPostgresConnect(const std::string& connectString);

// libpq's reason why the connection text `conninfo` (UTF-8, as libpq is given it) cannot
// be read, its first line, with every piece of the text it quotes replaced by "\x85"; empty
// when it can be read.
std::string postgresConnectProblem(const std::string& conninfo);

}  // namespace tabload::native::sql
