// Starting a program from a Windows-style command line on a POSIX system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tabload::native::host {

// Splits a command line into arguments as the Microsoft C runtime builds argv:
//   - the program name (first item) runs to the first blank or tab outside double quotes;
//     its quotes are dropped and backslashes are plain characters;
//   - every further argument is separated by blanks and tabs; double quotes group;
//     2n backslashes before a quote give n backslashes and the quote opens or closes a
//     group; 2n+1 backslashes before a quote give n backslashes and a literal quote;
//     backslashes not before a quote are literal;
//   - inside a group, "" gives one literal quote and the group stays open (the rule of
//     the runtimes since 2008; older ones closed the group).
// Leading blanks and tabs are skipped; an empty or blank line gives no arguments.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// Whether `program` names an executable regular file: as a path when it holds a '/',
// else in a folder of PATH (the current folder for an empty PATH entry).
bool findsProgram(const std::string& program);

// The entries of `environment` (NUL-terminated, "NAME=VALUE") but those of the FTP
// password variable.
std::vector<char*> environmentWithoutPassword(char** environment);

}  // namespace tabload::native::host
