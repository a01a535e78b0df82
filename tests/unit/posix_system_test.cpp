// The command interpreter and code pages of the native face, through the utility exports.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "util/utilities.hpp"

#include "native/host/native_host.hpp"

namespace tabload::native::host {
namespace {

// Runs shell commands and code page conversions through the tl functions, with a PosixSystem set
// in the Host before the first call.
TEST(PosixSystem, RunCommandGivesTheInterpretersResult) {
    PosixSystem system;
    Host host;
    host.system = &system;
    struct Case {
        const char* command;
        std::int32_t result;
    };
    // A normal exit gives its own status, up to 255; a shell killed by signal 9 gives 128 + 9 =
    // 137, and an unknown command the shell's 127.
    const Case cases[] = {
        {"true", 0},
        {"exit 7", 7},
        {"exit 255", 255},
        {"kill -KILL $$", 128 + 9},
        {"no-such-program-anywhere 2>/dev/null", 127},
    };
    for (const Case& c : cases) EXPECT_EQ(tlSyscommand(host, c.command), c.result) << c.command;
    EXPECT_EQ(tlSyscommand(host, nullptr), 1) << "a shell is available here";
}

TEST(PosixSystem, CodePagesConvertUpToTheNulInPlaceOrNot) {
    PosixSystem system;
    Host host;
    host.system = &system;
    // The literal is split because "e" is a hex digit and would be read into \xDF.
    const char ansi[] = "Gr\xFC\xDF"
                        "e \xC4\xD6\xDC";
    const char oem[] = "Gr\x81\xE1"
                       "e \x8E\x99\x9A";
    char out[sizeof ansi + 2];
    std::memset(out, '#', sizeof out);
    tlAnsiToOem(host, ansi, out);
    EXPECT_STREQ(out, oem);
    // sizeof ansi counts the NUL, so this is the first byte after it.
    EXPECT_EQ(out[sizeof ansi], '#') << "nothing written past the NUL";
    char inPlace[sizeof oem];
    std::memcpy(inPlace, oem, sizeof oem);
    tlOemToAnsi(host, inPlace, inPlace);
    EXPECT_STREQ(inPlace, ansi);
}

}  // namespace
}  // namespace tabload::native::host
