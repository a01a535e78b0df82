// How a transfer export ended. The exports answer 1 for `Started` and 0 for every other
// outcome; the native command turns the outcome into its one-line reason.
#pragma once

#include <cstdint>

namespace tabload {

// Room of every composed text of a transfer: 511 characters and the NUL.
inline constexpr int TRANSFER_TEXT_ROOM = 512;

// Name of the working script that the started program reads, in the current directory.
inline constexpr const char* TRANSFER_SCRIPT_NAME = "ads.tmp";

enum class TransferOutcome {
    Started,             // the program was started (the start returned more than 32)
    MissingArgument,     // a text argument was null, or no program starter is at hand
    NoPassword,          // no FTP password is configured
    TextTooLong,         // a composed text would not fit its room of 511 characters
    LineBreakInText,     // a text argument holds a CR or LF, which would add lines to the script
    SelectorNotCreated,  // the selector file could not be created or written
    ScriptNotCreated,    // "ads.tmp" could not be created
    ScriptNotWritten,    // "ads.tmp" was created but writing or closing it failed
    ProgramNotFound,     // the program cannot be found; "ads.tmp" is removed again, nothing else
    StartFailed,         // the start returned 32 or less
};

// Whether a text holds a CR or an LF. A line break in a text that a script line is made of
// would end that line and start one of the text's own choosing.
bool holdsLineBreak(const char* text);

// The export result for an outcome: 1 when the program was started, else 0.
inline std::int32_t exportResult(TransferOutcome outcome) { return outcome == TransferOutcome::Started ? 1 : 0; }

}  // namespace tabload
