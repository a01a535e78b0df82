// The one driver of both import commands: it checks the connect string, sets up the
// terminal host, the SQL client, Ctrl-C and the clock, runs the command's import and
// reports its outcome, so that the same failure gives the same words and the same exit
// status whichever format was read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/seams.hpp"
#include "import/import_outcome.hpp"

#include "native/cli/args.hpp"
#include "native/cli/import_common.hpp"
#include "native/host/native_host.hpp"

namespace tabload::native::cli {

// What an import command asks the driver for, besides its own request.
struct ImportRun {
    std::string command;              // the prefix of its messages: "tabload import-csv"
    const char* unit = "line";        // what its summary counts: "line" or "record"
    ImportFlags flags;                // the shared options
    std::int32_t firstValue = 0;      // --first-value
    std::int32_t commitInterval = 0;  // --commit-every, as the command's format counts it
    std::string connect;              // --db, Windows-1252
    std::string file;                 // FILE as given ("-" for standard input)
    std::vector<std::string> setup;   // statements run once the input is open, in order
    std::string createdTables;        // the tables those statements create, for their failure
    bool lineFromProgress = false;    // notices take their line number from the progress count
    std::int32_t recordLength = 0;    // above 0: FILE holds records of this many bytes without line ends
};

// Reads what both imports take from their command line: --first-value, --commit-every,
// the shared options, --db and the one FILE, into `run`. False once a usage error has been
// printed (its exit status is EXIT_USAGE).
bool readImportRun(ArgParser& args, ImportRun& run);

// The command's own part of an import: given the host the driver set up, the runtime
// that holds its arrays and the request every import shares (filled in by the driver),
// it runs the core's import of its format.
using ImportJob = std::function<import::ImportOutcome(const Host& host, host::MemoryRuntime& runtime,
                                                      const import::ImportRequest& common)>;

// Runs `job` as `run` says and reports how it went; returns the exit status: 0 when every
// record was loaded (in a check run: would load cleanly), 1 for a failure or a refused
// record, 2 for a connect string of no known scheme (a usage error, reported by `args`),
// 128 + SIGINT after Ctrl-C.
int runImport(ArgParser& args, const ImportRun& run, const ImportJob& job);

// What the SQL client knows at the end of an import that its outcome does not say.
struct ClientState {
    std::string reason;          // the database's last error text, Windows-1252
    bool cancelled = false;      // a statement was cancelled by the user's stop
    bool commitInDoubt = false;  // the last commit went unanswered: its rows may or may not be stored
};

// The lines of the report of `outcome` on stderr, and the exit status they give. `warned`
// counts the records inserted with warnings, `seconds` the time the import took.
int reportImport(host::TerminalUi& ui, const ImportRun& run, const import::ImportOutcome& outcome,
                 const ClientState& client, std::int64_t warned, double seconds);

}  // namespace tabload::native::cli
