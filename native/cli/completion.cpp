/*
 * Builds the bash and zsh completion scripts as plain strings. bashCompletion and zshCompletion
 * write the fixed shell text themselves and go through subcommands() twice, first for the list of
 * names, then for one case branch per subcommand made from its option rows. The branches lean on
 * shell helpers that the same script defines in its head, so the names used in both must agree.
 * The text is quoted at two levels, for C++ and for the shell, and help texts in zsh pass through
 * escaping for _arguments as well.
 */
#include "native/cli/completion.hpp"

#include <string_view>

#include "native/cli/commands.hpp"
#include "native/cli/options.hpp"

namespace tabload::native::cli {

namespace {

// Lists the words it is given, then the character sets that `iconv -l` lists (nothing when
// iconv is missing), in lower case, one a line, each once. iconv writes a set's names one a
// line or, on a terminal, an alias group a line between commas, each group ending in "//".
constexpr std::string_view CHARSETS_PIPELINE =
    "{ printf '%s\\n' \"$@\"; iconv -l 2>/dev/null | tr 'A-Z,' 'a-z\\n'; } |\n"
    "        awk '{ gsub(/[ \\t]/, \"\"); sub(/\\/\\/$/, \"\") } $0 != \"\" && !seen[$0]++'";

// Whether the subcommand's operands are files (FILE, INPUT OUTPUT).
bool operandsAreFiles(const CommandLine& line) {
    // A search in the operand text, so "INPUT OUTPUT" matches at INPUT. Operands described with
    // other words get no file names in either shell.
    return line.operands.find("FILE") != std::string_view::npos ||
           line.operands.find("INPUT") != std::string_view::npos;
}

// The names of the rows whose values are `kind`, as "--a|--b", or empty.
std::string namesOfKind(const CommandLine& line, ValueKind kind) {
    std::string names;
    for (const OptionRow* row : line.options()) {
        if (row->kind != kind) continue;
        // The bar goes only between names, as the result is used as a pattern of a shell case:
        // skip and max-rejects give "--skip|--max-rejects".
        if (!names.empty()) names += '|';
        names += "--" + std::string(row->name);
    }
    return names;
}

// `text` inside single quotes for a shell.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the string is closed, an escaped
            // quote added and the string opened again: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// The first line of an option's help, for zsh: brackets escaped, as _arguments reads them.
std::string zshHelp(std::string_view help) {
    std::string out;
    // Without a newline find gives npos, and substr then takes the whole help.
    for (char c : help.substr(0, help.find('\n'))) {
        if (c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// `text` with its colons escaped, for a message or an item of _describe.
std::string zshEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        // A bare colon would end the field. The backslash is escaped too, or it would act on the
        // character after it.
        if (c == ':' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Writes the branch that sets the shell variables `options` and `operands`, which the tail of
// _tabload reads after its case. When the previous word is an option that takes a value, the
// branch returns before that tail.
void appendBashSubcommand(std::string& out, const Subcommand& s) {
    const CommandLine& line = s.line();
    std::string options = "--help";
    for (const OptionRow* row : line.options()) options += " --" + std::string(row->name);
    out += "        " + std::string(s.name) + ")\n";
    out += "            options=" + quoted(options) + "\n";
    out += "            operands=" + std::string(operandsAreFiles(line) ? "files" : "none") + "\n";
    std::string cases;
    for (const OptionRow* row : line.options()) {
        if (row->kind != ValueKind::Choice) continue;
        // The character sets are listed when the user completes, so the call stands in double
        // quotes: it is expanded, yet stays the single argument that _tabload_words reads as $1.
        // The choices inside it are left unquoted to be split into separate words.
        const std::string words =
            row->charsets ? "\"$(_tabload_charsets " + std::string(row->choices) + ")\"" : quoted(row->choices);
        cases += "                --" + std::string(row->name) + ") _tabload_words " + words + "; return ;;\n";
    }
    if (const std::string files = namesOfKind(line, ValueKind::File); !files.empty()) {
        cases += "                " + files + ") _tabload_files; return ;;\n";
    }
    // Free text and numbers have nothing to suggest. Their branch returns with COMPREPLY empty, or
    // the tail would offer operand files in place of the value.
    std::string free = namesOfKind(line, ValueKind::Text);
    if (const std::string numbers = namesOfKind(line, ValueKind::Number); !numbers.empty()) {
        free += (free.empty() ? "" : "|") + numbers;
    }
    if (!free.empty()) cases += "                " + free + ") return ;;\n";
    if (!cases.empty()) out += "            case $prev in\n" + cases + "            esac\n";
    out += "            ;;\n";
}

// Writes a single _arguments call over several lines. Each option line ends in a backslash; the
// help line after them does not, so whatever follows it must bring its own continuation.
void appendZshSubcommand(std::string& out, const Subcommand& s) {
    const CommandLine& line = s.line();
    out += "        " + std::string(s.name) + ")\n";
    out += "            _arguments -s \\\n";
    for (const OptionRow* row : line.options()) {
        // The star lets zsh offer the option again after it has been used.
        std::string zshArg = row->presence == Presence::Repeats ? "*--" : "--";
        zshArg += std::string(row->name);
        if (row->kind == ValueKind::Flag) {
            zshArg += "[" + zshHelp(row->help) + "]";
        } else {
            zshArg += "=[" + zshHelp(row->help) + "]:" + zshEscaped(row->value) + ":";
            // The action after the last colon: _files for file names, braces for a function to
            // run, parentheses for a fixed list, and a lone space to show the value's name without
            // completing anything.
            switch (row->kind) {
                case ValueKind::File: zshArg += "_files"; break;
                case ValueKind::Choice:
                    zshArg += row->charsets ? "{_tabload_charsets " + std::string(row->choices) + "}"
                                            : "(" + std::string(row->choices) + ")";
                    break;
                default: zshArg += " "; break;
            }
        }
        // Quoting the finished spec keeps apostrophes in the help intact, such as those around
        // 'YYYY-MM-DD'.
        out += "                " + quoted(zshArg) + " \\\n";
    }
    // The braces stand outside the quotes so that zsh expands them into two specs, -h and --help.
    // The group before them keeps other options and operands from being offered beside the help.
    out += "                '(- *)'{-h,--help}'[show the help]'";
    if (operandsAreFiles(line)) out += " \\\n                '*:" + zshEscaped(line.operands) + ":_files'";
    out += "\n            ;;\n";
}

}  // namespace

std::string bashCompletion() {
    std::string out =
        "# bash completion for tabload, made from the command's own table of options.\n"
        "\n"
        "_tabload_words() { mapfile -t COMPREPLY < <(compgen -W \"$1\" -- \"$cur\"); }\n"
        "_tabload_files() { compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"$cur\"); }\n"
        "_tabload_charsets() {\n"
        "    ";
    out += CHARSETS_PIPELINE;
    out += "\n"
           "}\n"
           "\n"
           "_tabload() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    COMPREPLY=()\n"
           "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
           "        _tabload_words '";
    // The names land inside the single quotes opened just above, so a name must hold neither a
    // quote nor a blank.
    for (const Subcommand& s : subcommands()) out += std::string(s.name) + " ";
    out += "--help --version'\n"
           "        return\n"
           "    fi\n"
           "    local options operands\n"
           "    case ${COMP_WORDS[1]} in\n";
    for (const Subcommand& s : subcommands()) appendBashSubcommand(out, s);
    // An unknown subcommand completes nothing. For a known one, options are offered only once the
    // word starts with a dash, else files if it takes them.
    out += "        *) return ;;\n"
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        _tabload_words \"$options\"\n"
           "    elif [[ $operands == files ]]; then\n"
           "        _tabload_files\n"
           "    fi\n"
           "}\n"
           "complete -F _tabload tabload\n";
    return out;
}

std::string zshCompletion() {
    // The #compdef line must stay first, as compinit looks for it there.
    std::string out = "#compdef tabload\n"
                      "# zsh completion for tabload, made from the command's own table of options.\n"
                      "\n"
                      "_tabload_charsets() {\n"
                      "    local -a sets\n"
                      "    sets=(${(f)\"$(";
    out += CHARSETS_PIPELINE;
    out += ")\"})\n"
           "    compadd \"${expl[@]}\" -a sets\n"
           "}\n"
           "\n"
           "_tabload() {\n"
           "    local -a subcommands\n"
           "    subcommands=(\n";
    for (const Subcommand& s : subcommands()) {
        out += "        " + quoted(std::string(s.name) + ":" + zshEscaped(s.summary)) + "\n";
    }
    // CURRENT is lowered together with the shift, so that it still points at the same word and
    // _arguments sees the subcommand as the command.
    out += "    )\n"
           "    if (( CURRENT == 2 )); then\n"
           "        _describe -t subcommands 'tabload subcommand' subcommands\n"
           "        return\n"
           "    fi\n"
           "    local subcommand=$words[2]\n"
           "    shift words\n"
           "    (( CURRENT-- ))\n"
           "    case $subcommand in\n";
    for (const Subcommand& s : subcommands()) appendZshSubcommand(out, s);
    // The first call of an autoloaded file runs its whole body, so the last line must call
    // _tabload for that completion to give a result.
    out += "    esac\n"
           "}\n"
           "\n"
           "_tabload \"$@\"\n";
    return out;
}

}  // namespace tabload::native::cli
