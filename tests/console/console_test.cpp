// Text for a person: characters for a Windows console, the UTF-8 bytes
// unchanged for everything else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "support/files.h"
#include "support/rigs.h"
#include "support/streams.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

using console::Way;

// Text with one, two, three and four-byte characters, and bytes that are no
// UTF-8 at all.
const std::string kMixedText = "frustum-sync: \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xFF\xFE\x80!\n";

std::u16string convert_whole(std::string_view utf8) {
    std::u16string units(utf8.size() * 2 + 2, u'\0');
    std::size_t written = 0;
    const std::size_t taken = console::utf8_to_utf16(utf8, units.data(), units.size(), written);
    EXPECT_EQ(taken, utf8.size());
    units.resize(written);
    return units;
}

// Piece by piece into a buffer of `room` units, as the console writer does.
std::u16string convert_in_pieces(std::string_view utf8, std::size_t room) {
    std::u16string result;
    std::u16string buffer(room, u'\0');
    while (!utf8.empty()) {
        std::size_t written = 0;
        const std::size_t taken = console::utf8_to_utf16(utf8, buffer.data(), room, written);
        if (taken == 0) {
            ADD_FAILURE() << "no progress with room for " << room << " units";
            break;
        }
        result.append(buffer, 0, written);
        utf8.remove_prefix(taken);
    }
    return result;
}

TEST(ConsoleText, Utf8BecomesUtf16AndEachBadByteOneReplacementCharacter) {
    const struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ASCII", "frustum-sync: error: x\r\n", u"frustum-sync: error: x\r\n"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         u"\u00E9\u20AC\U0001F600"},
        {"the highest and the lowest of each length",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"
         "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
        {"NUL passes", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"a sequence cut short by ASCII", "\xE2\x82z", u"\uFFFD\uFFFDz"},
        {"a sequence cut short by the end", "\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD"},
        {"an overlong form", "\xC0\xAF\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"bytes that start nothing", "\xFF\xFE\xF8", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convert_whole(c.utf8), c.utf16);
        // Small pieces never split a character, a surrogate pair included.
        for (std::size_t room : {2u, 3u, 5u})
            EXPECT_EQ(convert_in_pieces(c.utf8, room), c.utf16) << "room " << room;
    }
}

// Files, pipes and (on POSIX) terminals get the bytes exactly as written,
// whatever they are.
TEST(ConsoleOutput, StreamsThatAreNoConsoleGetTheBytesUnchanged) {
    const struct Case {
        const char* what;
        StreamKind kind;
    } cases[] = {
        {"a file", StreamKind::file},
        {"a pipe", StreamKind::pipe},
        {"a terminal", StreamKind::terminal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!CapturedStream::available(c.kind)) continue;
        CapturedStream stream(c.kind);
        EXPECT_EQ(console::way_for(stream.stream()), Way::bytes);
        EXPECT_TRUE(console::write(stream.stream(), kMixedText));
        EXPECT_TRUE(console::write(stream.stream(), ""));
        EXPECT_TRUE(console::write(stream.stream(), kMixedText));
        EXPECT_EQ(stream.finish(), kMixedText + kMixedText);
    }

    // The null device is a character device but no console.
    NullDevice null_device;
    EXPECT_EQ(console::way_for(null_device.stream()), Way::bytes);
    EXPECT_TRUE(console::write(null_device.stream(), kMixedText));
}

// A diagnostic is one line whatever the names in it hold: control characters
// go out as escapes, everything else as it is.
TEST(ConsoleOutput, ControlCharactersAreWrittenEscaped) {
    const struct Case {
        const char* what;
        std::string text;
        std::string written;
    } cases[] = {
        {"line ends and a tab", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        {"a terminal's escape sequence", "\x1B[2Jx", "\\x1B[2Jx"},
        {"NUL, DEL and the last C0 byte", std::string("\0\x7F\x1F", 3), "\\x00\\x7F\\x1F"},
        {"C1 controls as UTF-8", "n\xC2\x85\xC2\x9B\xC2\x80", "n\\u0085\\u009B\\u0080"},
        {"both ends of the C1 range", "\xC2\x9F\xC2\x80", "\\u009F\\u0080"},
        {"no control character", "C:\\rig\\data\\ \xC2\xA0\xC3\xA9\\x01 \xFF\xC2",
         "C:\\rig\\data\\ \xC2\xA0\xC3\xA9\\x01 \xFF\xC2"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedStream stream(StreamKind::file);
        EXPECT_TRUE(console::write_escaped(stream.stream(), c.text));
        EXPECT_EQ(stream.finish(), c.written);
    }
}

// A working folder whose name holds a line feed: each program's diagnostic,
// which names the data folder in full, stays one line.
TEST(ConsoleOutput, DiagnosticNamingAFolderWithALineFeedIsOneLine) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows allows no line feed in a file name";
#else
    ScratchFolder scratch;
    const std::filesystem::path rig = scratch.path() / "rig\nnext\x1B[31m";
    write_file(view_groups_file(rig), "<R><A/><ViewGroups.ViewGroupSet/></R>");
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "frustum-sync-preview" : "frustum-sync");
        const ToolResult result = preview ? run_preview(rig) : run_tool(rig);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err.rfind("frustum-sync: error: cannot list the data folder ", 0), 0u)
            << result.err;
        EXPECT_NE(result.err.find("/rig\\nnext\\x1B[31m/data/: "), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
#endif
}

// A run that fails because the folder holds no data folder, on a terminal of
// 80 columns: the guard's and the preview's diagnostics wrap at 79 columns like
// the report, the working folder's path never broken, and the guard then
// says what to do. The same failure in a pipe or a file is one line.
TEST(ConsoleOutput, DiagnosticsWrapOnATerminalOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "the pseudo-terminal of POSIX; see the package check for a console";
#else
    ScratchFolder scratch;
    const std::filesystem::path rig = scratch.path() / "left wall";
    write_file(view_groups_file(rig), kPlainFile); // no data folder
    const std::string folder = rig.string();
    const struct Program {
        std::filesystem::path exe;
        const char* diagnostic; // how the one line starts
    } programs[] = {
        {guard_executable(), "frustum-sync-guard: error: cannot list the data folder "},
        {preview_executable(), "frustum-sync: error: cannot list the data folder "},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.exe.filename().string());
        const bool guard = program.exe == guard_executable();
        const ToolResult piped = guard ? run_guard(rig) : run_preview(rig);
        EXPECT_EQ(piped.exit_status, 1);
        EXPECT_EQ(piped.err.rfind(program.diagnostic, 0), 0u) << piped.err;
        EXPECT_EQ(piped.err.find('\n'), piped.err.size() - 1) << piped.err;

        const ToolResult shown = run_on_terminal(program.exe, rig);
        EXPECT_EQ(shown.exit_status, 1);
        const std::string screen = without_cr(shown.out);
        expect_screen_fits("on the terminal", screen);
        ASSERT_NE(unwrapped(screen).find(program.diagnostic), std::string::npos) << screen;
        // The diagnostic takes more than one line there, and reads as the
        // piped line once its lines are joined again.
        EXPECT_NE(unwrapped(screen).find(without_cr(piped.err)), std::string::npos) << screen;
        EXPECT_EQ(screen.find(without_cr(piped.err)), std::string::npos) << screen;
        // The folder's path stands whole on one line.
        bool whole = false;
        for (const std::string& line : text_lines(screen))
            whole = whole || line.find(folder) != std::string::npos;
        EXPECT_TRUE(whole) << screen;
        if (guard) {
            EXPECT_NE(unwrapped(screen).find("What to do: The package belongs in the folder that "
                                             "holds data\\"),
                      std::string::npos)
                << screen;
            EXPECT_NE(piped.out.find("What to do: "), std::string::npos) << piped.out;
        }
    }
#endif
}

// The real program's diagnostic, with standard error redirected to a file:
// the UTF-8 bytes of the message and the platform's line end.
TEST(ConsoleOutput, RedirectedDiagnosticIsUtf8) {
#ifdef _WIN32
    const std::string value_bytes = "\xE9\x80"; // "é€" in windows-1252, the tests' code page
#else
    const std::string value_bytes = "\xC3\xA9\xE2\x82\xAC"; // "é€" in UTF-8
#endif
    ScratchFolder scratch;
    write_file(view_groups_file(scratch.path()), "<R><A/><ViewGroups.ViewGroupSet/></R>");
    write_file(scratch.path() / "data" / "frustum_0.csv",
               "h\n1;2;3;4;" + value_bytes + ";6;7;8;9;10\n");
    const ToolResult result = run_tool(scratch.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    const std::string quoted = "\"\xC3\xA9\xE2\x82\xAC\"";
    EXPECT_EQ(result.err.rfind("frustum-sync: error: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(quoted), std::string::npos) << result.err;
    const std::string_view line_end = console::line_end();
    ASSERT_GT(result.err.size(), line_end.size());
    EXPECT_EQ(result.err.substr(result.err.size() - line_end.size()), line_end);
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

#ifdef _WIN32
// Set in the child process that WritesCharactersToAConsole starts: the file
// the child writes its findings to.
constexpr const char* kReportVariable = "FRUSTUM_SYNC_CONSOLE_TEST_REPORT";

// What the child does inside its console: writes through console::write and
// reads the cells of the screen back. Returns what went wrong, or "".
std::string check_console_screen() {
    ConsoleScreen screen;
    if (!screen.valid()) return "the child has no console";
    if (console::way_for(screen.stream()) != Way::characters)
        return "a console handle does not get characters";

    const struct Case {
        const char* what;
        std::string utf8;
        std::u16string cells;
    } cases[] = {
        {"accents, a currency sign, Greek and Cyrillic", "\xC3\xA9\xE2\x82\xAC\xCE\xA9\xD0\xB6",
         u"\u00E9\u20AC\u03A9\u0436"},
        {"bytes that are no UTF-8",
         "a\xFF"
         "b\xE2\x82z",
         u"a\uFFFDb\uFFFD\uFFFDz"},
    };
    std::string findings;
    for (const Case& c : cases) {
        screen.mark();
        if (!console::write(screen.stream(), c.utf8))
            findings += std::string(c.what) + ": refused; ";
        if (screen.since_mark(c.cells.size()) != c.cells)
            findings += std::string(c.what) + ": other characters on the screen; ";
    }
    // More characters than the writer converts at a time.
    std::string long_utf8;
    std::u16string long_cells;
    for (int i = 0; i < 700; ++i) {
        long_utf8 += "\xC3\xA9\xE2\x82\xAC"
                     "x";
        long_cells += u"\u00E9\u20ACx";
    }
    screen.mark();
    if (!console::write(screen.stream(), long_utf8)) findings += "long text: refused; ";
    if (screen.since_mark(long_cells.size()) != long_cells)
        findings += "long text: other characters on the screen; ";
    return findings;
}

TEST(ConsoleOutput, WritesCharactersToAConsole) {
    if (const char* report = std::getenv(kReportVariable)) {
        // The child, inside its own console.
        write_file(report, "done: " + check_console_screen());
        return;
    }
    ScratchFolder scratch;
    const std::filesystem::path report = scratch.path() / "report.txt";
    const int status = run_in_own_console("ConsoleOutput.WritesCharactersToAConsole",
                                          kReportVariable, report.string());
    if (status == -1) GTEST_SKIP() << "this system cannot make a pseudo console";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(report), "done: ");
}
#endif

} // namespace
} // namespace frustum_sync::testing
