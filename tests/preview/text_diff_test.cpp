// The view-group file as lines of text, and the diff between two versions.
#include "preview/text_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/rigs.h"

namespace frustum_sync::preview {
namespace {

using Lines = std::vector<std::string>;

TEST(ViewGroupText, DecodesInTheEncodingItsLoadReadsAndSaysItsForm) {
    const std::string text = "<?xml version=\"1.0\" encoding=\"@\"?>\r\n<A>\u00E9</A>\r\n";
    // Puts the name where the text has its single @, so that a case's declaration can agree with
    // the encoding of its bytes.
    auto declared = [&](const std::string& name) {
        std::string out = text;
        out.replace(out.find('@'), 1, name);
        return out;
    };
    const struct Case {
        std::string bytes;
        // The name to report, which need not be the declared spelling: "utf-8" comes back as
        // "UTF-8", and "UTF-16" with a little-endian mark as "UTF-16LE".
        const char* encoding;
        bool mark;
        const char* line_ends;
        // Kept apart from the lines: a line end after the last line sets this and adds no empty
        // line, so the first case has two lines, not three. An empty line in the middle, as in the
        // second case, does count.
        bool line_end_after_last;
        Lines lines;
    } cases[] = {
        {declared("utf-8"),
         "UTF-8",
         false,
         "CR LF",
         true,
         {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "<A>\u00E9</A>"}},
        {"\xEF\xBB\xBF<A>\n\n</A>", "UTF-8", true, "LF", false, {"<A>", "", "</A>"}},
        {testing::encode(declared("UTF-16"), testing::FileForm::utf16le_with_mark),
         "UTF-16LE",
         true,
         "CR LF",
         true,
         {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "<A>\u00E9</A>"}},
        {std::string("\0<\0A\0/\0>\0\r", 11), "UTF-16BE", false, "CR", true, {"<A/>"}},
        {testing::encode(declared("windows-1252"), testing::FileForm::latin1),
         "windows-1252",
         false,
         "CR LF",
         true,
         {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "<A>\u00E9</A>"}},
        {"<A>\r\n</A>\n<!---->\r",
         "UTF-8",
         false,
         "mixed (1 CR LF, 1 LF, 1 CR)",
         true,
         {"<A>", "</A>", "<!---->"}},
        {"<A/>", "UTF-8", false, "none", false, {"<A/>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const LinedText decoded = decode_view_group_text(c.bytes);
        EXPECT_EQ(decoded.form.encoding, c.encoding);
        EXPECT_EQ(decoded.form.byte_order_mark, c.mark);
        EXPECT_EQ(decoded.form.line_ends, c.line_ends);
        EXPECT_EQ(decoded.form.line_end_after_last, c.line_end_after_last);
        EXPECT_EQ(decoded.lines, c.lines);
    }
}

TEST(ViewGroupText, NamesEachChangeOfForm) {
    const TextForm saved{"UTF-8", false, "CR LF", false};
    EXPECT_EQ(describe_form_change(saved, saved),
              "form: unchanged: UTF-8 without byte-order mark, CR LF line ends");
    // Encoding names that differ only in case are no change, and the sentence uses the spelling of
    // the saved form.
    EXPECT_EQ(describe_form_change({"utf-8", false, "CR LF", false}, saved),
              "form: unchanged: UTF-8 without byte-order mark, CR LF line ends");
    // All four fields differ here, so each gives its own part, in the order of the fields and
    // parted by semicolons.
    EXPECT_EQ(describe_form_change({"UTF-16BE", true, "LF", true}, saved),
              "form: encoding UTF-16BE -> UTF-8; the byte-order mark goes; line ends LF -> CR LF; "
              "the line end after the last line goes");
}

// Whatever the edit, the diff turns the old lines into the new ones; changes
// more than six lines apart get hunks of their own, nearer ones share one.
TEST(UnifiedDiff, TurnsTheOldLinesIntoTheNewOnes) {
    // With a fixed seed the trials are the same on each run. They share one generator, so a
    // failing trial can be repeated only by running those before it too.
    std::mt19937 random(20240607);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        // From 0 to 39 lines, so an empty old text can come up.
        Lines before(random() % 40);
        for (std::size_t i = 0; i < before.size(); ++i)
            before[i] = "line " + std::to_string(i) + (random() % 5 == 0 ? "" : " text");
        Lines after = before;
        // From 0 to 5 edits. The count goes into the inserted text, which keeps the new lines of
        // one trial distinct.
        for (std::mt19937::result_type edits = random() % 6; edits > 0; --edits) {
            // The position may be one past the last line. An insertion there appends; the other
            // two edits check for it and do nothing.
            const std::size_t at = after.empty() ? 0 : random() % (after.size() + 1);
            switch (random() % 3) {
            case 0:
                after.insert(after.begin() + static_cast<long>(at), "new " + std::to_string(edits));
                break;
            case 1:
                if (at < after.size()) after.erase(after.begin() + static_cast<long>(at));
                break;
            default:
                if (at < after.size()) after[at] += " changed";
                break;
            }
        }
        const std::string diff = unified_diff(before, after, "a", "b");
        // Compares the lines instead of counting edits, because a later edit can undo an earlier
        // one, such as erasing a line just inserted.
        EXPECT_EQ(diff.empty(), before == after);
        const auto applied = testing::apply_unified_diff(before, diff);
        // Fatal, because the next check dereferences the result.
        ASSERT_TRUE(applied.has_value()) << diff;
        EXPECT_EQ(*applied, after) << diff;
    }

    Lines before;
    for (int i = 1; i <= 20; ++i)
        before.push_back(std::to_string(i));
    Lines near = before, far = before;
    near[2] = "x";
    near[9] = "y"; // six unchanged lines between: one hunk
    far[2] = "x";
    far[10] = "y"; // seven: two hunks
    EXPECT_EQ(unified_diff(before, near, "a", "b"),
              "--- a\n+++ b\n@@ -1,13 +1,13 @@\n 1\n 2\n-3\n+x\n 4\n 5\n 6\n 7\n 8\n 9\n-10\n+y\n"
              " 11\n 12\n 13\n");
    EXPECT_EQ(unified_diff(before, far, "a", "b"),
              "--- a\n+++ b\n@@ -1,6 +1,6 @@\n 1\n 2\n-3\n+x\n 4\n 5\n 6\n@@ -8,7 +8,7 @@\n 8\n 9\n"
              " 10\n-11\n+y\n 12\n 13\n 14\n");
    // A hunk header leaves out a count of 1: the old side is "-1", the new side "+1,2".
    EXPECT_EQ(unified_diff({"a"}, {"a", "b"}, "x", "y"), "--- x\n+++ y\n@@ -1 +1,2 @@\n a\n+b\n");
    // A side without lines is written with start 0 and count 0.
    EXPECT_EQ(unified_diff({}, {"a"}, "x", "y"), "--- x\n+++ y\n@@ -0,0 +1 @@\n+a\n");
}

// The diff for a person: lines that fit stay as the unified diff shows them;
// a long changed line shows each changed stretch with 24 bytes of text on each
// side (never part of a character), a long line alone its start and length.
TEST(ShortUnifiedDiff, CutsLongChangedLinesToWhatChanged) {
    // Twelve characters of two bytes each are 24 bytes, exactly the text kept on one side of a
    // change.
    std::string e12;
    for (int i = 0; i < 12; ++i)
        e12 += "\xC3\xA9"; // é
    const std::string wide = e12 + e12 + e12 + e12 + e12;
    // Each line is 60 + 1 + 60 = 121 characters, too wide for the limit of 79. Cut, it has the
    // sign, 3 dots, 12 characters, the changed letter, 12 characters and 3 dots: 32 columns.
    const std::string long_a = wide + "a" + wide, long_b = wide + "b" + wide;
    const std::string x200(200, 'x');
    const struct Case {
        const char* what;
        Lines before, after;
        std::string diff; // after the header lines
    } cases[] = {
        {"short lines", {"1", "two", "3"}, {"1", "2", "3"}, "@@ -1,3 +1,3 @@\n 1\n-two\n+2\n 3\n"},
        {"a long line changed in its middle, between two-byte characters",
         {"k", long_a},
         {"k", long_b},
         "@@ -1,2 +1,2 @@\n k\n-..." + e12 + "a" + e12 + "...\n+..." + e12 + "b" + e12 + "...\n"},
        {"a long line removed whole, and a short one replaced by a long one",
         {"gone", x200},
         {"x" + std::string(99, 'y') + std::string(100, 'x')},
         "@@ -1,2 +1 @@\n-" + std::string(58, 'x') + "... (200 characters)\n-gone\n+x" +
             std::string(74, 'y') + "...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument is the widest line allowed, in characters, with the leading sign
        // included.
        const std::string diff = short_unified_diff(c.before, c.after, "a", "b", 79);
        EXPECT_EQ(diff, "--- a\n+++ b\n" + c.diff);
        for (const std::string& line : testing::text_lines(diff)) {
            const auto columns = std::count_if(line.begin(), line.end(), [](char byte) {
                // Counts characters, not bytes, by passing over UTF-8 continuation bytes, whose
                // top two bits are 10. Of the bytes C3 A9, C3 is counted and A9 is not, so the
                // pair is one column.
                return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
            });
            EXPECT_LE(columns, 79) << line;
        }
    }
}

} // namespace
} // namespace frustum_sync::preview
