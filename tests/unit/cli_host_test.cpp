// The native host: options, terminal encoding, the in-memory host runtime and the
// terminal host window.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "import/notices.hpp"

#include "native/cli/args.hpp"
#include "native/host/native_host.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::cli {
namespace {

using host::MemoryRuntime;
using host::TerminalUi;
using text::cp1252ToTerminal;
using text::cp1252ToUtf8;
using text::utf8ToCp1252;

// Runs the parser on words as a shell would pass them (the first word is the subcommand).
struct Parsed {
    // False for a usage error and also for --help, so a test that expects a clean command line
    // prints the message when this fails.
    bool ok;
    std::string message;
    ArgParser parser;
};

// The argv pointers lead into the strings of words, which die when this returns, while the tests
// go on querying the returned parser. It therefore has to hold its own copies of names and values.
// Of the four options declared here, framed is the one that takes no value.
Parsed parse(std::vector<std::string> words) {
    ArgParser p("tabload demo", "usage\n", {{"db"}, {"format"}, {"commit-every"}, {"framed", false}});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    bool ok = p.parse(static_cast<int>(argv.size()), argv.data());
    // Runs after p.parse, so the message and the copied parser both carry the state that the call
    // left behind.
    return {ok, p.message(), p};
}

TEST(ArgParser, ValuesInBothFormsNegativeAndEmpty) {
    // A value may follow "=" or be the next word. "--format=" gives an empty value rather than
    // taking the next word, and "--format -x" takes "-x" as its value although it starts with a
    // dash. A repeated option keeps its values in command-line order, here "" and then "-x".
    Parsed a = parse({"demo", "--db", "echo:", "--commit-every=-3", "--format=", "--format", "-x", "file.csv"});
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.parser.value("db"), "echo:");
    EXPECT_EQ(a.parser.values("format"), (std::vector<std::string>{"", "-x"}));
    long n = 0;
    EXPECT_TRUE(a.parser.intValue("commit-every", 0, n));
    EXPECT_EQ(n, -3);
    EXPECT_EQ(a.parser.positional(), std::vector<std::string>{"file.csv"});

    // The bare "--" ends the options and is dropped itself, so the word after it becomes
    // positional instead of an unknown option. "-7" is still read as the value of --commit-every.
    Parsed b = parse({"demo", "--commit-every", "-7", "--framed", "--", "--not-an-option"});
    ASSERT_TRUE(b.ok) << b.message;
    EXPECT_TRUE(b.parser.intValue("commit-every", 0, n));
    EXPECT_EQ(n, -7);
    EXPECT_TRUE(b.parser.has("framed"));
    EXPECT_FALSE(b.parser.has("db"));
    EXPECT_EQ(b.parser.value("db", "sqlite:tabload.db"), "sqlite:tabload.db");
    EXPECT_EQ(b.parser.positional(), std::vector<std::string>{"--not-an-option"});
}

TEST(ArgParser, UsageErrors) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"demo", "--bogus"}, "unknown option --bogus"},
        {{"demo", "--db"}, "option --db needs a value"},
        {{"demo", "--framed=yes"}, "option --framed takes no value"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.words);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.message, c.message);
    }
    // Parsing accepts any word as a value; the number is checked only when intValue asks for it.
    // That is why ok is true here although "3x" is no number.
    Parsed bad = parse({"demo", "--commit-every", "3x"});
    ASSERT_TRUE(bad.ok);
    long n = 0;
    EXPECT_FALSE(bad.parser.intValue("commit-every", 0, n));
    // One more than the largest 32-bit value. A long may be 64 bits wide and hold it, so the
    // refusal has to come from a 32-bit check and not from the type of n.
    Parsed big = parse({"demo", "--commit-every", "2147483648"});
    EXPECT_FALSE(big.parser.intValue("commit-every", 0, n));
    // Help stops the parse with false just as an error does; helpAsked is what tells the two
    // apart.
    Parsed help = parse({"demo", "--db", "x", "--help"});
    EXPECT_FALSE(help.ok);
    EXPECT_TRUE(help.parser.helpAsked());
}

TEST(ArgParser, TextValuesComeAsWindows1252OrAsAUsageErrorNamingTheOption) {
    struct Case {
        std::vector<std::string> words;  // the command line
        std::string fallback;            // what textValue falls back to
        bool ok;                         // the text can be written in Windows-1252
        std::string text;                // then: its Windows-1252 bytes
    };
    const std::vector<Case> cases = {
        {{"demo", "--db", "sqlite:d\xC3\xBC.db"}, "", true, "sqlite:d\xFC.db"},
        {{"demo", "--db", "\xE2\x82\xAC 5"}, "", true, "\x80 5"},       // the euro sign's byte
        {{"demo"}, "sqlite:tabload.db", true, "sqlite:tabload.db"},     // not given: the fallback
        {{"demo"}, "\xC3\xA4", true, "\xE4"},                           // the fallback is UTF-8 too
        {{"demo", "--db", "x", "--db", "\xC3\x84"}, "", true, "\xC4"},  // the last one given
        {{"demo", "--db", "\xE4\xB8\xAD"}, "", false, ""},              // no Windows-1252 byte for it
        {{"demo", "--db", "d\xFC"}, "", false, ""},                     // a raw 8-bit byte is not UTF-8
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.words);
        ASSERT_TRUE(p.ok) << p.message;
        // The marker shows that a successful call really wrote its result. After a refusal the
        // content of out is not checked, only the message.
        std::string out = "untouched";
        EXPECT_EQ(p.parser.textValue("db", c.fallback, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.text);
        } else {
            EXPECT_EQ(p.parser.message(), "--db cannot be written in Windows-1252");
        }
    }
    // textOf converts the text handed to it and uses the option name only for the message. So
    // "D\xC3\xA4" converts although the command line holds something else, which lets a caller
    // check single parts of a list value.
    Parsed list = parse({"demo", "--format", "@,\xE2\x98\x83"});
    std::string item;
    EXPECT_TRUE(list.parser.textOf("format", "D\xC3\xA4", item));
    EXPECT_EQ(item, "D\xE4");
    EXPECT_FALSE(list.parser.textOf("format", "\xE2\x98\x83", item));
    EXPECT_EQ(list.parser.message(), "--format cannot be written in Windows-1252");
}

TEST(ArgParser, WholeNumbersInThirtyTwoBits) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;  // when ok
    };
    // The smallest value is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // an int. Leading zeros stay decimal ("007" is 7), while blanks, hex and exponents are refused
    // instead of being read up to the first odd character.
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"+7", true, 7},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"\t5", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"--5", false, 0},
    };
    for (const Case& c : cases) {
        // A refused text must leave the caller's value alone: the 12345 set here has to survive
        // each failing row.
        std::int32_t value = 12345;
        EXPECT_EQ(parseInt32(c.text, value), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(value, c.ok ? c.value : 12345) << "'" << c.text << "'";

        Parsed p = parse({"demo", "--commit-every", c.text});
        // Holds for the refused rows too: "", "-" and even "--5" are taken as the word after
        // --commit-every, and only intValue then turns them down.
        ASSERT_TRUE(p.ok) << p.message;
        long n = 0;
        EXPECT_EQ(p.parser.intValue("commit-every", 0, n), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(n, c.value) << "'" << c.text << "'";
        }
    }
}

TEST(Encoding, EveryWindows1252ByteRoundTrips) {
    std::string all;
    // Starts at 1, so NUL is left out. The five bytes to which Windows-1252 gives no character
    // (81, 8D, 8F, 90, 9D) are included and must also survive both directions.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string utf8 = cp1252ToUtf8(all);
    auto back = utf8ToCp1252(utf8);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(Encoding, KnownCharacters) {
    // The literal is split before the "e" because a hex escape takes all hex digits that follow;
    // "\xDFe" would be read as one escape that is too large.
    EXPECT_EQ(cp1252ToUtf8("Gr\xFC\xDF"
                           "e \x80"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC");
    EXPECT_EQ(utf8ToCp1252("\xC3\x84\xC3\xB6\xE2\x80\x9E"), std::optional<std::string>("\xC4\xF6\x84"));
    EXPECT_FALSE(utf8ToCp1252("\xE4\xB8\xAD").has_value());  // a character 1252 cannot write
    EXPECT_FALSE(utf8ToCp1252("\xC3").has_value());          // cut short
    // These two bytes would decode to 0x2F, a plain slash, if the decoder did not insist on the
    // shortest form.
    EXPECT_FALSE(utf8ToCp1252("\xC0\xAF").has_value());      // overlong
    EXPECT_FALSE(utf8ToCp1252("\xFC").has_value());          // a raw 8-bit byte is not UTF-8
}

TEST(Encoding, TerminalTextShowsControlBytesEscaped) {
    // Tab is the one control byte passed through; even a line feed is escaped, so a text cannot
    // start a new terminal line. The NUL row gives its length of 7 explicitly, since a string
    // built from the bare literal would end at the NUL.
    const struct {
        std::string text;
        const char* shown;
    } cases[] = {
        {"plain \xFC\x80 and\ttab", "plain \xC3\xBC\xE2\x82\xAC and\ttab"},
        {"\x1b[2K\rall fine\a", "\\x1b[2K\\x0dall fine\\x07"},
        {std::string("nul\0lf\n", 7), "nul\\x00lf\\x0a"},
        {"del\x7F", "del\\x7f"},
        {"osc\x9D"
         "dcs\x90"
         "\x81\x8D\x8F",
         "osc\\x9ddcs\\x90\\x81\\x8d\\x8f"},       // C1 controls in UTF-8
        {"\x9B\x85", "\xE2\x80\xBA\xE2\x80\xA6"},  // defined letters of 0x80-0x9F stay letters
    };
    for (const auto& c : cases) EXPECT_EQ(cp1252ToTerminal(c.text), c.shown) << c.shown;
}

// A file name from the command line keeps its UTF-8 letters; control bytes, C1 controls
// and bytes outside UTF-8 are shown as escapes, never handed to the terminal.
TEST(Encoding, FileNamesReachTheTerminalAsBytesItShows) {
    // Unlike cp1252ToTerminal, the input here is already UTF-8. C2 9B is well-formed but encodes
    // the control U+009B, so both of its bytes are escaped; a lone FC or a sequence cut after E2
    // 82 is escaped byte by byte.
    const struct {
        std::string name;
        const char* shown;
    } cases[] = {
        {"/tmp/Gr\xC3\xBC\xC3\x9F"
         "e.txt",
         "/tmp/Gr\xC3\xBC\xC3\x9F"
         "e.txt"},
        {"a\x1b]0;owned\x07"
         "b",
         "a\\x1b]0;owned\\x07b"},
        {"x\x1b[2J\ry", "x\\x1b[2J\\x0dy"},
        {"c1\xC2\x9B"
         "31m",
         "c1\\xc2\\x9b31m"},
        {"latin1 \xFC", "latin1 \\xfc"},
        {"cut \xE2\x82", "cut \\xe2\\x82"},
        {"tab\tkept", "tab\tkept"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::nameToTerminal(c.name), c.shown) << c.shown;
}

TEST(MemoryRuntime, ArraysHaveStableElementsAndBoundedStrings) {
    MemoryRuntime rt;
    HostHandle formats = rt.newStringArray({"@", "#", ""});
    HostHandle first = 0, again = 0, outside = 99;
    rt.hostArrayGetString(formats, &first, 1);
    // Asking twice for the same element must give the same handle, not a fresh string each time.
    rt.hostArrayGetString(formats, &again, 1);
    EXPECT_EQ(first, again);
    std::int32_t length = -1;
    EXPECT_STREQ(rt.hostStringLock(first, &length), "#");
    EXPECT_EQ(length, 1);
    // Index 3 is one past the last of the three elements; it reads as an empty string and not as
    // an error.
    rt.hostArrayGetString(formats, &outside, 3);
    EXPECT_STREQ(rt.hostStringLock(outside, &length), "");

    HostHandle numbers = rt.newNumberArray({5, -2, 2147483647});
    HostNumber n{};
    std::int32_t value = 0;
    // The last pair lies past the end. value still holds 2147483647 from the round before, so the
    // expected 0 proves that it was written.
    for (auto [index, expected] : std::vector<std::pair<int, int>>{{0, 5}, {1, -2}, {2, 2147483647}, {3, 0}}) {
        rt.hostArrayGetNumber(numbers, &n, index);
        rt.hostNumberToInt(&n, &value);
        EXPECT_EQ(value, expected) << index;
    }

    // Notices' strings are released once shown: the count of live strings stays flat.
    std::size_t before = rt.liveStrings();
    // Each round creates one string and releases it through its number form, so a single missed
    // release per round would leave the count 1000 higher.
    for (int i = 0; i < 1000; ++i) {
        HostHandle s = 0;
        rt.hostStringInit(&s, 4096);
        rt.release(rt.hostStringToNumber(s));
    }
    EXPECT_EQ(rt.liveStrings(), before);
}

// Captures what the terminal host window writes.
struct Captured {
    Captured() : file(std::tmpfile()) {}
    ~Captured() { std::fclose(file); }
    // The stream was last written to, so it must be flushed and repositioned before it may be
    // read. Reading starts at the beginning and returns everything written so far.
    std::string text() {
        std::fflush(file);
        std::rewind(file);
        std::string out;
        char buf[512];
        // Appends by count and not as a C string, so a NUL in the output would show up in the
        // comparison. The loop ends when fread delivers nothing more.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) out.append(buf, n);
        return out;
    }
    std::FILE* file;
};

TEST(TerminalUi, NoticesAndBoxesInUtf8WithLineNumbers) {
    MemoryRuntime rt;
    Captured err;
    TerminalUi ui(rt, err.file);
    // Keeps progress out of the captured text; the window still records it, as lastProgress shows
    // at the end.
    ui.setShowProgress(false);
    Host host{&rt, nullptr, &ui, nullptr, nullptr};

    import::postNotice(host, 0, 7, 'F', "Datensatz zu kurz");
    import::postNotice(host, 0, 0, 'F', "x.txt: FIXED-File nicht gefunden");
    ui.setLineFromProgress(true);
    import::sendProgress(host, 0, 4);
    import::postNotice(host, 0, 0, 'F',
                       "Kein g\xFC"
                       "ltiges Datumsformat @x");
    import::postNotice(host, 0, 9, 'W', "Fehler beim Disconnect");
    import::showErrorBox(host, 401, "Fehler beim Disconnect", "Import DBASE");

    EXPECT_EQ(err.text(), "tabload: line 7: error: Datensatz zu kurz\n"
                          "tabload: error: x.txt: FIXED-File nicht gefunden\n"
                          "tabload: line 5: error: Kein g\xC3\xBCltiges Datumsformat @x\n"
                          "tabload: line 9: warning: Fehler beim Disconnect\n"
                          "tabload: Import DBASE: Fehler beim Disconnect (401)\n");
    // Notices and boxes are counted apart: four notices were posted, and the error box is not
    // among them.
    EXPECT_EQ(ui.notices(), 4);
    EXPECT_EQ(ui.boxes(), 1);
    EXPECT_EQ(ui.lastProgress(), 4);
    // Showing notices and boxes must release the strings that carried their texts.
    EXPECT_EQ(rt.liveStrings(), 0u);
}

// A refused line's bytes reach the terminal in its notice: a raw ESC, CR or BEL there
// could erase the error line or print "all fine" over it.
TEST(TerminalUi, FileTextInNoticesAndBoxesCannotDriveTheTerminal) {
    MemoryRuntime rt;
    Captured err;
    TerminalUi ui(rt, err.file);
    ui.setShowProgress(false);
    Host host{&rt, nullptr, &ui, nullptr, nullptr};
    import::postNotice(host, 0, 3, 'F', "insert into T values (1, 2, '\x1b[1A\x1b[2K\r\aok')");
    import::showErrorBox(host, 1, "near \"\x1b]0;x\x07\"", "CSV-Import\r");
    // The only raw line feeds are those the window adds itself, one per message. The box title is
    // escaped like the text, as its trailing "\x0d" shows.
    EXPECT_EQ(err.text(), "tabload: line 3: error: insert into T values (1, 2, '\\x1b[1A\\x1b[2K\\x0d\\x07ok')\n"
                          "tabload: CSV-Import\\x0d: near \"\\x1b]0;x\\x07\" (1)\n");
}

}  // namespace
}  // namespace tabload::native::cli
