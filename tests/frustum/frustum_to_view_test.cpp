/*
 * Checks how the ten values of a frustum record become the texts of a view's three elements, and
 * what remains when that fails. Most tests take a sound record, change some pieces and pass it to
 * set_view_properties with a fresh View. Calls that must fail go through failure_of, which hands
 * back the message. SideAngles is set first, then OffsetPBH, then OffsetXYZ, so the old texts
 * still in place show how far a call came. The look-alike test starts from the bytes of a file
 * instead, because its messages depend on the code page and the line.
 */
#include "frustum/frustum_to_view.h"

#include "common/failure.h"
#include "files/byte_source.h"
#include "text/default_codepage.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace frustum_sync::frustum {
namespace {

using tree::Element;

// Serves only as the name that messages begin with; the records here are built in memory.
const std::string kSource = "data/frustum_0.csv";

FrustumList record(std::vector<std::string> pieces) {
    return {kSource, std::move(pieces)};
}

// Gives SideAngles "-40.2,38.7,-19.5,21", OffsetPBH "3.0,-0.0,12.5" and OffsetXYZ
// "0.12,0.9,-0.0355". Tests that change single pieces compare with these texts, so a change here
// has to be made there too.
FrustumList sound_record() {
    return record({"120", "-35.5", "900", "12.5", "-3", "0", "-40.2", "38.7", "21", "-19.5"});
}

// A view's three frustum elements, each with an old text.
struct View {
    // Must stay the first member: the initializers below run in order of declaration, and each
    // needs the document or an element made before it.
    tree::Document document;
    Element* frustum = document.make_root("ViewFrustum");
    Element* side = tree::append_child(frustum, "SideAngles");
    Element* pbh = tree::append_child(frustum, "OffsetPBH");
    Element* xyz = tree::append_child(frustum, "OffsetXYZ");
    View() {
        tree::set_text(side, "old side");
        tree::set_text(pbh, "old pbh");
        tree::set_text(xyz, "old xyz");
    }
    // The string_views own no text, so the View has to outlive them. Comparing with View().texts()
    // works because the temporary lives to the end of that expression.
    std::array<std::optional<std::string_view>, 3> texts() const {
        return {side->text(), pbh->text(), xyz->text()};
    }
};

// The failure message of the call, which must fail and name the frustum file.
std::string failure_of(Element* side, Element* pbh, Element* xyz, const FrustumList& list) {
    try {
        set_view_properties(side, pbh, xyz, list);
    } catch (const Failure& failure) {
        const std::string message = failure.what();
        // A search from the back that starts at position 0 can match only there, so this tests the
        // beginning of the message.
        EXPECT_EQ(message.rfind(kSource + ": ", 0), 0u) << message;
        return message;
    }
    ADD_FAILURE() << "no failure";
    return "";
}

// Counting pieces from 0, SideAngles copies 6, 7, 9 and 8. OffsetPBH takes 4 and 5 as numbers with
// the sign turned, then copies 3. OffsetXYZ takes 0, 2 and 1 divided by 1000: "120", "-35.5" and
// "900" give "0.12,0.9,-0.0355". Numbers may have blanks around them, so " 1500 " gives 1.5, while
// copied values keep theirs. A zero keeps its sign: "0" turned is -0.0 and "-0" turned is 0.0.
TEST(SetViewProperties, WritesWholeRecords) {
    struct Case {
        std::vector<std::string> pieces;
        std::string side, pbh, xyz;
    } cases[] = {
        {{"120", "-35.5", "900", "12.5", "-3", "0", "-40.2", "38.7", "21", "-19.5"},
         "-40.2,38.7,-19.5,21",
         "3.0,-0.0,12.5",
         "0.12,0.9,-0.0355"},
        {{" 1500 ", "1e3", "-0", "abc", " 7 ", "-0", " ", "", "x y", ""},
         " ,,,x y",
         "-7.0,0.0,abc",
         "1.5,-0.0,1.0"},
        // Copied values keep commas, LF and everything else XML allows.
        {{"9", "nan", "-nan", "a,b", "inf", "-inf", "\t1\n", "\u0085", "\uFFFD", "05"},
         "\t1\n,\u0085,05,\uFFFD",
         "-inf,inf,a,b",
         "0.009,nan,nan"},
    };
    for (const Case& c : cases) {
        View view;
        set_view_properties(view.side, view.pbh, view.xyz, record(c.pieces));
        EXPECT_EQ(view.side->text(), c.side);
        EXPECT_EQ(view.pbh->text(), c.pbh);
        EXPECT_EQ(view.xyz->text(), c.xyz);
    }
}

TEST(SetViewProperties, LeavesTagsAttributesChildrenAndTailsAlone) {
    View view;
    const std::pair<const tree::Name*, std::string_view> unit[] = {
        {&view.document.name("unit"), "degrees"}};
    tree::set_attributes(view.pbh, unit);
    tree::set_tail(view.pbh, "\n    ");
    tree::set_text(tree::append_child(view.pbh, "Note"), "kept");
    set_view_properties(view.side, view.pbh, view.xyz, sound_record());
    EXPECT_EQ(view.pbh->tag(), "OffsetPBH");
    // An assertion that ends the test, since the next lines index into the attributes.
    ASSERT_EQ(view.pbh->attributes().size(), 1u);
    EXPECT_EQ(view.pbh->attributes()[0].name->text, "unit");
    EXPECT_EQ(view.pbh->attributes()[0].value.get(), "degrees");
    EXPECT_EQ(view.pbh->tail(), "\n    ");
    ASSERT_EQ(tree::child_count(view.pbh), 1u);
    EXPECT_EQ(tree::child_at(view.pbh, 0)->text(), "kept");
    EXPECT_EQ(view.pbh->text(), "3.0,-0.0,12.5");
}

// Most rows hold two faults, and the one named is the one read first, not the one further left in
// the record. Pieces 4 and 5 are read before 3, and OffsetXYZ reads 0, 2, 1, so "0x10" at 2 is
// named before "y" at 1.
TEST(SetViewProperties, FailsInReadingOrderAndKeepsWhatWasSetBefore) {
    const std::string side = "-40.2,38.7,-19.5,21";
    const std::string pbh = "3.0,-0.0,12.5";
    struct Case {
        // Positions count from 0 but messages count from 1: position 4 is reported as value 5.
        std::vector<std::pair<std::size_t, std::string>> changes; // position, new piece
        std::string named;                                        // in the message
        bool side_set, pbh_set;
    } cases[] = {
        {{{4, "abc"}, {0, "x"}}, "\"abc\" (value 5 ", true, false},
        {{{5, ""}, {0, "x"}}, "\"\" (value 6 ", true, false},
        {{{0, "1 5"}, {2, "y"}}, "\"1 5\" (value 1 ", true, true},
        {{{2, "0x10"}, {1, "y"}}, "\"0x10\" (value 3 ", true, true},
        {{{1, "--1"}}, "\"--1\" (value 2 ", true, true},
        // A bad number at position 4 or 5 comes before a bad copied value at 3.
        {{{5, "?"}, {3, "\x01"}}, "\"?\" (value 6 ", true, false},
        {{{3, "\x01"}, {0, "?"}}, "U+0001", true, false},
    };
    for (const Case& c : cases) {
        FrustumList list = sound_record();
        for (const auto& [position, piece] : c.changes)
            list.pieces[position] = piece;
        View view;
        const std::string message = failure_of(view.side, view.pbh, view.xyz, list);
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        EXPECT_EQ(view.side->text(), c.side_set ? side : "old side") << message;
        EXPECT_EQ(view.pbh->text(), c.pbh_set ? pbh : "old pbh") << message;
        // No case gets as far as OffsetXYZ, whose text is set only after its three numbers have
        // been read.
        EXPECT_EQ(view.xyz->text(), "old xyz") << message;
    }
}

TEST(SetViewProperties, FailsOnAShortRecordBeforeSettingAnything) {
    for (std::size_t count : {1u, 9u}) {
        FrustumList list = sound_record();
        list.pieces.resize(count);
        // On its own this piece would fail only at OffsetXYZ, after two texts had been set. That
        // all three stay old shows that the length is checked first.
        list.pieces[0] = "not a number";
        View view;
        failure_of(view.side, view.pbh, view.xyz, list);
        EXPECT_EQ(view.texts(), View().texts());
    }
}

TEST(SetViewProperties, FailsOnAnAbsentElementWhenItsTextIsToBeSet) {
    {
        View view;
        const std::string message = failure_of(nullptr, view.pbh, view.xyz, sound_record());
        EXPECT_NE(message.find("SideAngles"), std::string::npos) << message;
        EXPECT_EQ(view.texts(), View().texts());
    }
    {
        // The numbers of OffsetPBH are read before its absence counts.
        View view;
        // The first call has a bad number for OffsetPBH itself, which is reported ahead of the
        // absent element. In the second, the bad number belongs to OffsetXYZ, so the absence of
        // OffsetPBH comes first.
        FrustumList list = sound_record();
        list.pieces[5] = "bad";
        EXPECT_NE(failure_of(view.side, nullptr, view.xyz, list).find("\"bad\""),
                  std::string::npos);
        list.pieces[5] = "0";
        list.pieces[0] = "bad";
        EXPECT_NE(failure_of(view.side, nullptr, view.xyz, list).find("OffsetPBH"),
                  std::string::npos);
    }
    {
        View view;
        const std::string message = failure_of(view.side, view.pbh, nullptr, sound_record());
        EXPECT_NE(message.find("OffsetXYZ"), std::string::npos) << message;
        // An absent last element does not undo the two texts set before it.
        EXPECT_EQ(view.side->text(), "-40.2,38.7,-19.5,21");
        EXPECT_EQ(view.pbh->text(), "3.0,-0.0,12.5");
    }
}

// A typographic minus, dash or non-breaking space is named as such in every
// code page; where the code page is not UTF-8 and the value is the UTF-8 form
// of such a character, the message says that the file looks saved as UTF-8,
// how to save it in the code page and why, in the same one line.
TEST(SetViewProperties, NamesLookAlikesAndAFileSavedAsUtf8) {
    const std::string advice =
        "save it as windows-1252 text instead, the code page this system reads frustum files "
        "in: in Notepad, File > Save As with the encoding ANSI";
    const struct Case {
        const char* code_page;
        // The literals are split after the escapes because a hex escape takes in every hex digit
        // that follows: unsplit, "\x92" and "2.1" would run together as \x922.
        std::string value; // the first value's bytes in the file
        std::string said;  // the message after "is not a number"
    } cases[] = {
        {"UTF-8",
         "\xE2\x88\x92"
         "2.1",
         ": it starts with U+2212 MINUS SIGN, not \"-\""},
        {"UTF-8",
         "\xE2\x80\x93"
         "2.1",
         ": it starts with U+2013 EN DASH, not \"-\""},
        {"UTF-8",
         "\xE2\x80\x94"
         "2.1",
         ": it starts with U+2014 EM DASH, not \"-\""},
        {"UTF-8",
         "1\xC2\xA0"
         "000",
         ": it holds U+00A0 NO-BREAK SPACE"},
        {"windows-1252",
         "\x96"
         "2.1",
         ": it starts with U+2013 EN DASH, not \"-\""},
        {"windows-1252",
         "\x97"
         "2.1",
         ": it starts with U+2014 EM DASH, not \"-\""},
        {"windows-1252",
         "1\xA0"
         "000",
         ": it holds U+00A0 NO-BREAK SPACE"},
        // Saved as UTF-8, read in windows-1252: every byte is defined there.
        {"windows-1252",
         "\xE2\x88\x92"
         "2.1",
         ": the file looks like it was saved as UTF-8, where \"\xC3\xA2\xCB\x86\xE2\x80\x99\" is "
         "U+2212 MINUS SIGN, not \"-\"; " +
             advice},
        {"windows-1252",
         "\xE2\x80\x93"
         "2.1",
         ": the file looks like it was saved as UTF-8, where \"\xC3\xA2\xE2\x82\xAC\xE2\x80\x9C\" "
         "is "
         "U+2013 EN DASH, not \"-\"; " +
             advice},
        {"windows-1252",
         "1\xC2\xA0"
         "000",
         ": the file looks like it was saved as UTF-8, where \"\xC3\x82\xC2\xA0\" is U+00A0 "
         "NO-BREAK SPACE; " +
             advice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code_page) + " " + c.value);
        const std::string file = "h\n" + c.value + ";2;3;4;5;6;7;8;9;10\n";
        files::MemoryBytes bytes(file);
        const auto decoder = text::charset_decoder(c.code_page, kSource);
        const FrustumList list = read_frustum(bytes, *decoder, c.code_page, 64, kSource);
        View view;
        const std::string message = failure_of(view.side, view.pbh, view.xyz, list);
        const std::string number = "(value 1 of the values record, line 2, which feeds the first "
                                   "number of OffsetXYZ) is not a number";
        // Has to end the test on a miss: npos plus the length would wrap round to a small offset,
        // and the next check would compare an unrelated part of the message.
        ASSERT_NE(message.find(number), std::string::npos) << message;
        // Compares everything up to the end of the message, so extra words after the expected ones
        // fail as well.
        EXPECT_EQ(message.substr(message.find(number) + number.size()), c.said);
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

TEST(SetViewProperties, RefusesCopiedCharactersThatXmlDoesNotAllow) {
    // The NUL is built by count, since a literal "\0" would convert to an empty string. The last
    // entry, 0xFF, is no character at all but a byte that cannot occur in UTF-8.
    const std::string refused[] = {std::string(1, '\0'),
                                   "\x01",
                                   "\x08",
                                   "\x0B",
                                   "\x0C",
                                   "\r",
                                   "\x1F",
                                   "\uFFFE",
                                   "\uFFFF",
                                   "\xFF"};
    // These are the five copied pieces; the other five are read as numbers.
    for (std::size_t position : {3u, 6u, 7u, 8u, 9u}) {
        for (const std::string& bad : refused) {
            FrustumList list = sound_record();
            // The character stands between two digits, where trimming the ends of the value could
            // not remove it.
            list.pieces[position] = "1" + bad + "2";
            View view;
            failure_of(view.side, view.pbh, view.xyz, list);
            // Piece 3 is copied into OffsetPBH, by which time SideAngles has its new text. The
            // other four belong to SideAngles, so a bad one leaves all the texts old.
            EXPECT_EQ(view.side->text(), position == 3 ? "-40.2,38.7,-19.5,21" : "old side");
            EXPECT_EQ(view.pbh->text(), "old pbh");
        }
    }
}

} // namespace
} // namespace frustum_sync::frustum
