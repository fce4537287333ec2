// The load reads the file in pieces: wherever the pieces are cut, the document
// and the failures are the same as with the whole file in one piece.
#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"
#include "files/byte_source.h"
#include "viewgroups/view_group_file.h"

namespace frustum_sync::viewgroups {
namespace {

// The saved bytes of the document loaded `piece` bytes at a time, or the failure.
std::string load_in_pieces(const std::string& bytes, std::size_t piece) {
    try {
        files::MemoryBytes source(bytes);
        return serialize_view_group_document(
            load_view_group_document(source, bytes.size(), piece, "v.xml"));
    } catch (const Failure& failure) {
        return failure.what();
    }
}

std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

TEST(LoadInPieces, GivesWhatTheWholeFileGives) {
    // A document type declaration longer than the pieces, whose entities and
    // attribute defaults are used after it.
    std::string long_doctype = "<!DOCTYPE R [<!-- " + std::string(300, '=') +
                               " -->"
                               "<!ENTITY e \"&amp;&lt;&gt;&apos;&quot;\">"
                               "<!ATTLIST A d CDATA 'x&e;y'>]>";
    const struct Case {
        std::string bytes;
        std::string expected; // in one piece
    } cases[] = {
        {"<R a='1'>t<A/>u</R>", "<?xml version='1.0' encoding='utf-8'?>\r\n<R a=\"1\">t<A />u</R>"},
        {long_doctype + "<R><A/>&e;</R>",
         "<?xml version='1.0' encoding='utf-8'?>\r\n<R><A d=\"x&amp;&lt;&gt;'&quot;y\" "
         "/>&amp;&lt;&gt;'\"</R>"},
        {long_doctype + "<R><A b='&undefined;'/></R>", "v.xml:1:"},
        {"\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1252'?><R>\x80</R>",
         "<?xml version='1.0' encoding='utf-8'?>\r\n<R>\xE2\x82\xAC</R>"},
        {utf16le("<R>\r\nx</R>"), "<?xml version='1.0' encoding='utf-8'?>\r\n<R>\r\nx</R>"},
        {"<R>\n<A>\n</R>", "v.xml:3:3: mismatched tag"},
        {"", "v.xml: the file is empty"},
        {std::string(100, ' ') + "\n<!-- c -->\n",
         "v.xml: the file holds no XML element (only white space, comments or declarations)"},
        {std::string(100, ' ') + "\r\n x<R/>",
         "v.xml:2:2: the file is not XML: an XML file starts with \"<\", this one with \"x\""},
        {"<R/>trailing", "v.xml:1:5: junk after document element"},
    };
    for (const Case& c : cases) {
        const std::string whole = load_in_pieces(c.bytes, c.bytes.size() + 1);
        EXPECT_EQ(whole.substr(0, c.expected.size()), c.expected);
        for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u})
            EXPECT_EQ(load_in_pieces(c.bytes, piece), whole)
                << c.bytes.substr(0, 40) << " in pieces of " << piece;
    }
}

} // namespace
} // namespace frustum_sync::viewgroups
