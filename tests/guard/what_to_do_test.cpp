// What the guard says to do about a failure: the rows of the guide's
// Troubleshooting table, in the guide and in the program alike.
#include "guard/what_to_do.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

using guard::troubles;
using guard::what_to_do;

// The guide puts code spans in backticks and the guard's own words have none, so both compared
// cells pass through here first. The parameter is a copy, which leaves the caller's cell as it
// was.
std::string without_backticks(std::string text) {
    std::erase(text, '`');
    return text;
}

// The cells of the rows of README.md's Troubleshooting table.
std::vector<std::vector<std::string>> guide_rows() {
    const std::string guide = read_file(examples_folder().parent_path() / "README.md");
    const std::size_t start = guide.find("### Troubleshooting");
    const std::size_t end = guide.find("<!-- end of the rig owner's guide -->", start);
    // A function that returns rows cannot use ASSERT, so the scan below runs even if a marker is
    // not found. It still ends: with no start, the search for the end also gives npos and the loop
    // reads nothing; with no end, it reads on to the end of the text.
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    std::vector<std::vector<std::string>> rows;
    std::size_t at = start;
    while (at < end) {
        const std::size_t line_end = guide.find('\n', at);
        const std::string line = guide.substr(at, line_end - at);
        // Without a last newline, line_end + 1 would wrap to 0 and the scan would start again from
        // the top of the guide.
        at = line_end == std::string::npos ? end : line_end + 1;
        // Only lines that open with a bar and a space count as rows. The separator under the
        // heading has to be written like |---|, without that space, or it would be taken for a
        // row.
        if (line.rfind("| ", 0) != 0 || line.rfind("| Message |", 0) == 0) continue;
        std::vector<std::string> cells;
        // Starts past the opening bar and space. For "| a | b | c |" (13 characters) the bars
        // found at 3 and 7 give "a" and "b", and from is then 10.
        for (std::size_t from = 2;;) {
            const std::size_t bar = line.find(" | ", from);
            if (bar == std::string::npos) {
                // The last cell ends before the closing space and bar: in the 13-character example
                // it takes 13 - 2 - 10 = 1 character, "c". A row must therefore end in exactly "
                // |", and a cell must not hold a spaced bar, which would split it.
                cells.push_back(line.substr(from, line.size() - 2 - from));
                break;
            }
            cells.push_back(line.substr(from, bar - from));
            from = bar + 3;
        }
        rows.push_back(cells);
    }
    return rows;
}

// The guide's table and the guard's rows: one for one, in the same order, the
// "Fix" column holding the guard's words (code spans aside) and the "Message"
// column each fixed piece of the row's patterns, in order.
TEST(WhatToDo, TheGuideHoldsTheSameRows) {
    const std::vector<std::vector<std::string>> rows = guide_rows();
    // Stops the test on a different number of rows, since the loop uses one index for both lists.
    ASSERT_EQ(rows.size(), troubles().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        // Cells 0 and 2 are read below; the middle column is counted but its words are not
        // compared.
        ASSERT_EQ(rows[i].size(), 3u);
        const std::string message = without_backticks(rows[i][0]);
        EXPECT_EQ(without_backticks(rows[i][2]), troubles()[i].what_to_do);
        for (const std::string_view pattern : troubles()[i].messages) {
            // Each pattern searches the cell from its start, so pieces keep their order within a
            // pattern, but the patterns of a row may stand in the cell in whatever order.
            std::size_t found = 0;
            // Splits the pattern at its stars. "*a*b" gives an empty piece, which is skipped, then
            // "a", then "b", after which from is 5, past the size of 4.
            for (std::size_t from = 0; from < pattern.size();) {
                std::size_t star = pattern.find('*', from);
                // A last piece without a star after it ends at the pattern's end. Left at npos,
                // star + 1 would wrap to 0 and the loop would never finish.
                if (star == std::string_view::npos) star = pattern.size();
                const std::string piece(pattern.substr(from, star - from));
                from = star + 1;
                if (piece.empty()) continue;
                found = message.find(piece, found);
                EXPECT_NE(found, std::string::npos) << piece << "\nin: " << message;
                // Adding the piece's size to npos would wrap round to a small offset and let later
                // pieces match near the start of the cell.
                if (found == std::string::npos) break;
                // The next piece is looked for behind this one, so two pieces cannot share the
                // same text.
                found += piece.size();
            }
        }
    }
}

// Messages as the programs word them, each with the words of the row it
// belongs to; a message that fits a general row and a narrower one belongs to
// the narrower.
TEST(WhatToDo, EachMessageFindsItsRow) {
    const std::string file = "C:/ProgramData/Lockheed Martin/Prepar3D v4/ViewGroups.xml";
    const struct Case {
        std::string message;
        // Empty when no row may match. Otherwise it has to be long enough to tell rows apart: two
        // cases share all the words up to "run it again; " and differ only in "rename" and
        // "clear".
        std::optional<std::string_view> advice_starts;
    } cases[] = {
        {"cannot list the data folder C:\\Rigs\\Left wall\\data\\: Path not found",
         "The package belongs in the folder that holds data\\"},
        {file + ": cannot open the file for reading: File not found", "Start Prepar3D v4 once"},
        {file + ":12:5: mismatched tag", "Correct the file at that line and column"},
        {file + ":1:1: the file is not XML: an XML file starts with \"<\", this one with \"x\"",
         "Put back a copy with frustum-sync-restore.cmd"},
        {file + ":3:2: the attribute values that the document type declaration gives by default "
                "add more than 8 MiB and more than 100 times the file's size to the document",
         "Put back a file that Prepar3D wrote, or remove"},
        {"data/frustum_2.csv: the value \"1,5\" (value 5 of the values record, line 2, which "
         "feeds the first number of OffsetPBH) is not a number",
         "Correct the value"},
        {"data/frustum_0.csv: the value \"\xC3\xA2\xCB\x86\xE2\x80\x99"
         "2.1\" (value 5 of the "
         "values record, line 2, which feeds the first number of OffsetPBH) is not a number: the "
         "file looks like it was saved as UTF-8, where \"x\" is U+2212 MINUS SIGN, not \"-\"",
         "In Notepad, File > Save As with the encoding ANSI, and correct"},
        {"the view \"view 2\" has no <ViewFrustum>", "Start over with frustum-sync-recreate.cmd"},
        {"data/frustum_0.csv: cannot open the file for reading: The process cannot access the "
         "file because it is being used by another process.",
         "Close the simulator, or the program that holds the file, and run it again; rename"},
        {"a run would fail at the save: " + file +
             ": cannot open the file for writing: The process cannot access the file because it "
             "is being used by another process.",
         "Close the simulator, or the program that holds the file, and run it again; clear"},
        {file + ": cannot replace the file (it is unchanged): Access is denied.",
         "Free disk space; close"},
        {file + ": cannot write the file, which was being rewritten in place and is now "
                "incomplete: No space left on device",
         "Free disk space; close"},
        {"not enough memory", "Close other programs"},
        // The guard's own failures, which say what to do themselves.
        {file + " changed while the report was on screen, so the report no longer shows what a "
                "run writes; nothing was written: run it again to see the new report",
         std::nullopt},
        {"there is no copy in backup\\ to put back", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::optional<std::string_view> advice = what_to_do(c.message);
        // Must be fatal: the check below dereferences advice_starts whenever advice was found,
        // which is valid only if both are set.
        ASSERT_EQ(advice.has_value(), c.advice_starts.has_value());
        if (advice) {
            // A reverse search limited to position 0 gives 0 only when the advice begins with the
            // expected words; the rest of it is free to change.
            EXPECT_EQ(advice->rfind(*c.advice_starts, 0), 0u) << *advice;
        }
    }
}

TEST(WhatToDo, PatternsMatchWholeMessages) {
    EXPECT_TRUE(guard::matches("*a*b", "xxaxxb"));
    EXPECT_TRUE(guard::matches("a*", "a"));
    // Both stars stand for nothing here. A matcher whose first star took as much as it could, with
    // no way back, would use up the "ab" that the first piece needs.
    EXPECT_TRUE(guard::matches("*ab*ab", "abab"));
    // Without a star at its start a pattern is tied to the first character, and in the next check,
    // without one at its end, to the last.
    EXPECT_FALSE(guard::matches("a*b", "xab"));
    EXPECT_FALSE(guard::matches("*ab", "abx"));
    EXPECT_FALSE(guard::matches("ab", "a"));
}

} // namespace
} // namespace frustum_sync::testing
