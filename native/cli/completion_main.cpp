// Writes the shell completion scripts of tabload at build time: completion_main bash|zsh.
#include <cstdio>
#include <cstring>
#include <string>

#include "native/cli/completion.hpp"

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "bash") != 0 && std::strcmp(argv[1], "zsh") != 0)) {
        std::fprintf(stderr, "usage: tabload_completion bash|zsh\n");
        return 2;
    }
    // The check above leaves only two words, so whatever is not bash is zsh here.
    const std::string script = std::strcmp(argv[1], "bash") == 0 ? tabload::native::cli::bashCompletion()
                                                                 : tabload::native::cli::zshCompletion();
    // Flushing is part of the result: a full disk may show only when buffered text is written out.
    return std::fputs(script.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
