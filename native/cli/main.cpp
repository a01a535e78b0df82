/*
 * Hands the process arguments to runTabload and returns its exit status.
 */
#include "native/cli/commands.hpp"

int main(int argc, char** argv) { return tabload::native::cli::runTabload(argc, argv); }
