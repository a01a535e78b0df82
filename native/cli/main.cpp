#include "cli/commands.hpp"

int main(int argc, char** argv) { return tabload::cli::runTabload(argc, argv); }
