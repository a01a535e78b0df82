// Shell completion scripts for tabload, made from the subcommands' option rows, so that
// they complete exactly the subcommands and options that the command takes.
#pragma once

#include <string>

namespace tabload::native::cli {

// The bash completion script: sourced, it completes the subcommands, each one's options,
// the values of choice options and file names where a file is asked for.
std::string bashCompletion();

// The same for zsh, as a "#compdef tabload" function file with the options' help.
std::string zshCompletion();

}  // namespace tabload::native::cli
