/*
 * Checks loading and saving of view group documents by feeding in literal XML and comparing the
 * exact bytes, tree contents or failure messages that come out. The earlier tests stay in memory:
 * one helper parses a string and serialises the result, another turns a thrown Failure into its
 * message, and tables of named rows run through the two. Further helpers build inputs that are
 * awkward as literals, such as UTF-16 bytes and long entity chains. The last tests go through real
 * files in a temporary folder that their fixture owns. Expected output rests on one fixed saved
 * form, so a change to the writer shows up in many rows at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/failure.h"
#include "support/files.h"
#include "viewgroups/view_group_file.h"
#include "viewgroups/xml_entities.h"

namespace frustum_sync::viewgroups {

using tree::append_child;
using tree::child_at;
using tree::child_count;
using tree::Element;
using tree::set_tail;
using tree::set_text;
namespace {

// The saved form starts with these bytes whatever encoding the input had, CR LF included. Expected
// strings leave them out and the tests put them in front, so the declaration is spelled once for
// the round trips.
const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\r\n";
// This namespace name is saved under the prefix xsi instead of a numbered one. Input and expected
// output are both built from this constant, so they can't drift apart.
const std::string kXsi = "http://www.w3.org/2001/XMLSchema-instance";

// Lays out UTF-16 code units as bytes in the chosen order. Units are not checked or paired, which
// lets a test pass a lone 0xD800 and get malformed input; a character such as U+1F600 arrives as
// two units already.
std::string utf16(std::u16string_view text, bool little_endian, bool with_bom) {
    std::string bytes;
    auto put = [&](char16_t unit) {
        // For 0x20AC high is 0x20 and low is 0xAC, so little-endian output is AC 20 and big-endian
        // output is 20 AC.
        const char high = char(unit >> 8), low = char(unit & 0xFF);
        bytes += little_endian ? low : high;
        bytes += little_endian ? high : low;
    };
    // The mark goes through the same byte order as the text, so it comes out as FF FE or FE FF and
    // announces the order truthfully.
    if (with_bom) put(0xFEFF);
    for (char16_t unit : text)
        put(unit);
    return bytes;
}

// Loads the input and returns the bytes a save would write. A Failure is not caught here, so input
// that is refused fails the calling test with an exception. The size check is an EXPECT because
// ASSERT macros can't be used in a function that returns a value.
std::string round_trip(const std::string& input) {
    const ViewGroupDocument document = parse_view_group_document(input, "test.xml");
    std::string saved = serialize_view_group_document(document);
    // The count that sizes an in-place rewrite agrees with the bytes written.
    EXPECT_EQ(serialized_size(document), saved.size());
    return saved;
}

// The message of the Failure that loading `input` throws, or "" when it loads.
std::string load_failure(const std::string& input) {
    // Only Failure is turned into a message; another exception type escapes and fails the test by
    // itself. Since a successful load gives an empty string, callers must compare with something
    // that an empty string can't satisfy.
    try {
        parse_view_group_document(input, "test.xml");
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

// A chain of `depth` internal entities, each referring to the next, used
// from the root's content.
std::string entity_chain(int depth) {
    // Depth 3 declares e1 as 'x&e2;', e2 as 'x&e3;' and e3 as 'end', so the content expands to
    // "xxend": one x for each entity but the last. With depth 1 the loop doesn't run and e1 itself
    // is 'end'.
    std::string doc = "<!DOCTYPE a [";
    for (int i = 1; i < depth; ++i)
        doc += "<!ENTITY e" + std::to_string(i) + " 'x&e" + std::to_string(i + 1) + ";'>";
    doc += "<!ENTITY e" + std::to_string(depth) + " 'end'>]><a>&e1;</a>";
    return doc;
}

// One row of the round-trip table. The input is a std::string because UTF-16 text contains zero
// bytes, at which a C string would end.
struct RoundTrip {
    const char* name;
    std::string input;
    std::string expected; // after the declaration
};

// Line ends show the rule best: a literal CR, LF or CR LF is loaded as one line feed and saved as
// CR LF, while a CR written as &#13; is data and stays a single byte. So "&#13;&#10;" is saved as
// CR CR LF. In attributes, literal white space becomes a space, but tabs and line ends given as
// references survive and are written as references again.
TEST(LoadSave, RoundTripsToTheFixedOutputForm) {
    // Namespace prefixes are numbered by first use, a tag before its attributes, and a customary
    // prefix still uses up a number. In the row with urn:q, urn:p, XMLSchema and urn:o, the third
    // is written as xs, so urn:o becomes ns3 and ns2 never appears. The XML namespace is the
    // exception and takes no number. Declarations gather on the root in prefix order, and unused
    // ones are dropped.
    const std::vector<RoundTrip> cases = {
        // Line ends, whitespace, what lies outside the root.
        {"LF line ends", "<a>\n  <b>x</b>\n</a>\n", "<a>\r\n  <b>x</b>\r\n</a>"},
        {"CR LF line ends and content after the root",
         "<?xml version=\"1.0\" standalone='yes'?>\r\n<!-- head -->\r\n<a>\r\n\t<b/>\r\n</a>\r\n"
         "<!-- tail -->\r\n<?pi x?>\r\n\r\n",
         "<a>\r\n\t<b />\r\n</a>"},
        {"lone CR", "<a>x\ry\r\r\nz</a>", "<a>x\r\ny\r\n\r\nz</a>"},
        {"CR from a character reference stays one byte", "<a>x&#13;y&#13;&#10;z</a>",
         "<a>x\ry\r\r\nz</a>"},
        {"tails and whitespace-only texts", "<a> <b/>\n <c>t</c>tail </a>",
         "<a> <b />\r\n <c>t</c>tail </a>"},
        {"short form and empty forms",
         "<a><b></b><c/><d> </d><e><!--c--></e><f><![CDATA[]]></f></a>",
         "<a><b /><c /><d> </d><e /><f /></a>"},
        // Comments, processing instructions and CDATA join the text around them.
        {"comment and PI join", "<a>t1<!--c-->t2<?p i?>t3<b/>u1<!--c-->u2</a>",
         "<a>t1t2t3<b />u1u2</a>"},
        {"CDATA", "<a><![CDATA[x<y]]>-<![CDATA[&]]>z</a>", "<a>x&lt;y-&amp;z</a>"},
        // Escaping.
        {"text escaping", "<a>&gt;&lt;&amp;'\"&apos;&quot;\t</a>", "<a>&gt;&lt;&amp;'\"'\"\t</a>"},
        {"attribute quotes", "<a b='say \"hi\"' c=\"it's\" d='&lt;&amp;&gt;'/>",
         "<a b=\"say &quot;hi&quot;\" c=\"it's\" d=\"&lt;&amp;&gt;\" />"},
        {"attribute normalisation", "<a b=\"x\ty\nz\r\nw\rv\" c=\"&#9;&#10;&#13;&#x9;\"/>",
         "<a b=\"x y z w v\" c=\"&#09;&#10;&#13;&#09;\" />"},
        {"character references to non-ASCII", "<a b=\"&#233;\">&#xE9;&#8364;&#x1F600;</a>",
         "<a b=\"\xC3\xA9\">\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>"},
        // Internal subset: entities and attribute defaults.
        {"entities and attribute defaults",
         "<!DOCTYPE a [<!ENTITY e \"v&amp;w\"><!ENTITY f \"[&e;]\">"
         "<!ATTLIST a z CDATA \"dz\" b CDATA #IMPLIED y CDATA #FIXED 'f&e;'>]>"
         "<a b=\"&f;\">&f;<a/></a>",
         "<a b=\"[v&amp;w]\" z=\"dz\" y=\"fv&amp;w\">[v&amp;w]<a z=\"dz\" y=\"fv&amp;w\" /></a>"},
        // With a document type declaration the load checks the references in
        // start tags and entities itself: the five predefined names pass.
        {"predefined entities in an attribute and in an entity it uses",
         "<!DOCTYPE a [<!ENTITY e \"&lt;&gt;&amp;&apos;&quot;\">]>"
         "<a b=\"&lt;&gt;&amp;&apos;&quot;|&e;\"/>",
         "<a b=\"&lt;&gt;&amp;'&quot;|&lt;&gt;&amp;'&quot;\" />"},
        {"external subset with declared entities",
         "<!DOCTYPE a PUBLIC '-//x//y' 'a.dtd' [<!ENTITY e '<b c=\"&amp;\"/>'>]><a>&e;</a>",
         "<a><b c=\"&amp;\" /></a>"},
        {"entities nested to the limit", entity_chain(kMaxEntityNesting),
         "<a>" + std::string(kMaxEntityNesting - 1, 'x') + "end</a>"},
        // Namespaces.
        {"customary prefix and ns numbering",
         "<root xmlns:x='" + kXsi +
             "' x:noNamespaceSchemaLocation='v.xsd' a='1'>"
             "<y:c xmlns:y='urn:other'/></root>",
         "<root xmlns:ns1=\"urn:other\" xmlns:xsi=\"" + kXsi +
             "\" xsi:noNamespaceSchemaLocation=\"v.xsd\" a=\"1\"><ns1:c /></root>"},
        {"default namespace; unprefixed attributes in none", "<r xmlns='urn:d'><c a='1'/></r>",
         "<ns0:r xmlns:ns0=\"urn:d\"><ns0:c a=\"1\" /></ns0:r>"},
        {"tag before attributes, document order, unused declaration dropped",
         "<r xmlns:q='urn:q' xmlns:u='urn:unused' q:x='1'><p:c xmlns:p='urn:p' q:y='2'/>"
         "<s:d xmlns:s='http://www.w3.org/2001/XMLSchema'/><o:e xmlns:o='urn:o'/></r>",
         "<r xmlns:ns0=\"urn:q\" xmlns:ns1=\"urn:p\" xmlns:ns3=\"urn:o\" "
         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" ns0:x=\"1\">"
         "<ns1:c ns0:y=\"2\" /><xs:d /><ns3:e /></r>"},
        {"XML namespace never declared", "<a xml:lang='en'><b xml:space='preserve'/></a>",
         "<a xml:lang=\"en\"><b xml:space=\"preserve\" /></a>"},
        {"XML namespace takes no number from the others",
         "<a xml:lang='en'><p:b xmlns:p='urn:p' p:c='1'/></a>",
         "<a xmlns:ns0=\"urn:p\" xml:lang=\"en\"><ns0:b ns0:c=\"1\" /></a>"},
        {"namespace name escaped", "<p:r xmlns:p='urn:a&amp;b&quot;&#9;}' p:x='1'/>",
         "<ns0:r xmlns:ns0=\"urn:a&amp;b&quot;&#09;}\" ns0:x=\"1\" />"},
        // Encodings.
        {"UTF-8 without declaration", "<a>\xC3\xA9</a>", "<a>\xC3\xA9</a>"},
        {"UTF-16LE with BOM", utf16(u"<a b='\u00E9'>\u20AC\U0001F600</a>", true, true),
         "<a b=\"\xC3\xA9\">\xE2\x82\xAC\xF0\x9F\x98\x80</a>"},
        {"UTF-16BE with BOM", utf16(u"<a>\u00E9\r\n</a>", false, true), "<a>\xC3\xA9\r\n</a>"},
        {"UTF-16LE without BOM, declared",
         utf16(u"<?xml version='1.0' encoding='utf-16'?><a>\u00E9</a>", true, false),
         "<a>\xC3\xA9</a>"},
        {"UTF-16BE without BOM", utf16(u"\n<a>\u00E9</a>", false, false), "<a>\xC3\xA9</a>"},
        {"UTF-16LE declared with its byte order",
         utf16(u"<?xml version='1.0' encoding='UTF-16LE'?><a>\u00E9</a>", true, true),
         "<a>\xC3\xA9</a>"},
        {"ISO-8859-1", "<?xml version='1.0' encoding='iso-8859-1'?><a b='\xE9'>\xFF</a>",
         "<a b=\"\xC3\xA9\">\xC3\xBF</a>"},
        {"US-ASCII", "<?xml version='1.0' encoding='US-ASCII'?><a>x</a>", "<a>x</a>"},
        {"windows-1252 (any letter case)",
         "<?xml version='1.0' encoding='Windows-1252'?><a b='\x80'>\x80\x9F</a>",
         "<a b=\"\xE2\x82\xAC\">\xE2\x82\xAC\xC5\xB8</a>"},
        {"ISO-8859-15", "<?xml version='1.0' encoding='ISO-8859-15'?><a>\xA4</a>",
         "<a>\xE2\x82\xAC</a>"},
        {"KOI8-R alias", "<?xml version='1.0' encoding='koi8r'?><a>\xC1</a>", "<a>\xD0\xB0</a>"},
        {"UTF-8 BOM then a single-byte declaration",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='cp1252'?><a>\x80</a>", "<a>\xE2\x82\xAC</a>"},
        {"UTF-8 BOM then a UTF-8 declaration",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><a>\xE2\x82\xAC</a>",
         "<a>\xE2\x82\xAC</a>"},
        {"single-byte set with entities and an external subset",
         "<?xml version='1.0' encoding='windows-1252'?><!DOCTYPE a SYSTEM 'a.dtd' "
         "[<!ENTITY \xE9 '\x80'>]><a b='&\xE9;'/>",
         "<a b=\"\xE2\x82\xAC\" />"},
        {"UTF-16 with entities and an external subset",
         utf16(u"<!DOCTYPE a SYSTEM 'a.dtd' [<!ENTITY \u00E9 '\u20AC'><!ATTLIST a d CDATA "
               u"'&\u00E9;'>]><a b='&\u00E9;'/>",
               true, true),
         "<a b=\"\xE2\x82\xAC\" d=\"\xE2\x82\xAC\" />"},
    };
    for (const RoundTrip& c : cases) {
        // The trace adds the row's name to failures inside round_trip as well, which would
        // otherwise not say which input was being saved.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(round_trip(c.input), kDeclaration + c.expected);
    }
}

// Twelve namespaces are enough to reach two-digit numbers, where text order and numeric order
// part: ns10 and ns11 are declared before ns2, though they were numbered after it.
TEST(LoadSave, PrefixesSortCharacterByCharacter) {
    std::string input = "<r>", expected_children;
    std::string declarations;
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        // The same prefix p is bound to a new name on each child, so the numbering has to follow
        // the namespace name and not the prefix found in the input.
        input += "<p:c xmlns:p='urn:n" + n + "'/>";
        expected_children += "<ns" + n + ":c />";
    }
    input += "</r>";
    // The expected declarations are listed in sorted text order by hand; deriving them from the
    // loop counter would give numeric order.
    for (const char* n : {"0", "1", "10", "11", "2", "3", "4", "5", "6", "7", "8", "9"})
        declarations += std::string(" xmlns:ns") + n + "=\"urn:n" + n + "\"";
    EXPECT_EQ(round_trip(input),
              kDeclaration + "<r" + declarations + ">" + expected_children + "</r>");
}

// Hundreds of distinct names and whitespace texts, far more than a document's
// tables hold at first: each is found again after a load, and after a save
// and a second load.
TEST(LoadSave, ManyDistinctNamesAndWhitespaceTextsAreFoundAgain) {
    constexpr int kNames = 400;
    auto whitespace = [](int i) {
        // Distinct for every i: the bits of i as spaces and tabs, after a tab.
        std::string text = "\t";
        // The lowest bit comes first and a set bit is a tab: i = 4 gives bits 101 and the text
        // tab, tab, space, tab. Starting from i + 1 makes the loop run at least once, and the
        // highest set bit always ends the text with a tab, so two different numbers can't give the
        // same text.
        for (int bits = i + 1; bits > 0; bits >>= 1)
            text += (bits & 1) ? '\t' : ' ';
        return text;
    };
    std::string input = "<r>";
    for (int i = 0; i < kNames; ++i) {
        const std::string n = std::to_string(i);
        input += "<n" + n + " a" + n + "='" + n + "'>" + whitespace(i) + "</n" + n + ">";
    }
    input += "</r>";
    const ViewGroupDocument loaded = parse_view_group_document(input, "t.xml");
    // The second document is parsed from the bytes saved for the first input, so the checks below
    // also cover names and texts that went through the writer.
    const ViewGroupDocument again = parse_view_group_document(round_trip(input), "t.xml");
    for (const ViewGroupDocument* document : {&loaded, &again}) {
        const Element& root = *document->root();
        // This has to stop the test on a mismatch, because the loop goes on to fetch children by
        // index up to kNames.
        ASSERT_EQ(child_count(&root), std::size_t(kNames));
        for (int i = 0; i < kNames; ++i) {
            const std::string n = std::to_string(i);
            const Element* found = tree::find_child(&root, "n" + n);
            ASSERT_NE(found, nullptr) << n;
            // Comparing addresses shows that the lookup by name reached the element at position i
            // itself, and so that the children kept their document order.
            EXPECT_EQ(found, child_at(&root, std::size_t(i)));
            EXPECT_EQ(found->text(), whitespace(i)) << n;
            // The next two checks index the first attribute, so a missing one must end the test
            // here.
            ASSERT_EQ(found->attributes().size(), 1u);
            EXPECT_EQ(found->attributes()[0].name->text, "a" + n);
            EXPECT_EQ(found->attributes()[0].value.get(), n);
        }
    }
}

// Pins down how character data is spread over the tree: an element's text is what comes before its
// first child, and its tail is what follows its end tag. Names in a namespace are held as
// "{name}local", so the prefix from the input is gone once loaded.
TEST(LoadSave, BuildsTheDocumentModel) {
    const ViewGroupDocument document = parse_view_group_document(
        "<r xmlns:p='urn:p' b='2' a='1' p:c='3'>\n <p:x/>tail<y></y><z>t<!---->u</z></r>", "t.xml");
    const Element& root = *document.root();
    EXPECT_EQ(root.tag(), "r");
    // The start tag has four entries, but xmlns:p is a namespace declaration and doesn't count as
    // an attribute. The other three keep their document order, b before a.
    ASSERT_EQ(root.attributes().size(), 3u);
    EXPECT_EQ(root.attributes()[0].name->text, "b");
    EXPECT_EQ(root.attributes()[0].value.get(), "2");
    EXPECT_EQ(root.attributes()[1].name->text, "a");
    EXPECT_EQ(root.attributes()[2].name->text, "{urn:p}c");
    EXPECT_EQ(root.text(), "\n ");
    EXPECT_EQ(root.tail(), std::nullopt);
    ASSERT_EQ(child_count(&root), 3u);
    const Element* x = child_at(&root, 0);
    const Element* y = child_at(&root, 1);
    const Element* z = child_at(&root, 2);
    EXPECT_EQ(x->tag(), "{urn:p}x");
    EXPECT_EQ(x->text(), std::nullopt);
    EXPECT_EQ(x->tail(), "tail");
    EXPECT_EQ(y->text(), std::nullopt); // never "" for nothing
    EXPECT_EQ(y->tail(), std::nullopt);
    // The empty comment splits the character data in two, and the pieces are joined into one text.
    EXPECT_EQ(z->text(), "tu");
    // A name is held once, however often it occurs, as a tag or attribute name.
    const ViewGroupDocument repeated = parse_view_group_document("<a a='1'><a/></a>", "t.xml");
    // Addresses are compared, not texts: the root's tag, its child's tag and the attribute name
    // must all refer to the same stored name. Two equal copies would fail here.
    EXPECT_EQ(&child_at(repeated.root(), 0)->tag_name(), &repeated.root()->tag_name());
    EXPECT_EQ(repeated.root()->attributes()[0].name, &repeated.root()->tag_name());
}

// Elements added by code get no indentation. The new ViewGroup lands straight after the line end
// and spaces that followed the old one, and the set's end tag follows it directly, since no tail
// was given to it.
TEST(LoadSave, WritesCreatedElementsWithoutWhitespaceOfItsOwn) {
    ViewGroupDocument document =
        parse_view_group_document("<r>\n    <ViewGroups.ViewGroupSet>\n        <ViewGroup/>\n    "
                                  "</ViewGroups.ViewGroupSet>\n</r>",
                                  "t.xml");
    Element* set = child_at(document.root(), 0);
    Element* group = append_child(set, "ViewGroup");
    set_text(append_child(group, "Name"), "QuarnViewGroup");
    append_child(group, "DisplayID");
    // An empty text is saved in the same short form as no text at all, so Empty and DisplayID look
    // alike in the output.
    set_text(append_child(group, "Empty"), "");
    // Covers the escaping of text set by code: the line feed becomes CR LF, the CR stays one byte,
    // the tab and both quotes are kept, and only &, < and > are escaped.
    set_text(append_child(group, "Lines"), "a\nb\rc\td&<>\"'");
    // The root's tail would lie outside the root element, and the saved bytes end with the root's
    // end tag.
    set_tail(document.root(), "never written");
    EXPECT_EQ(serialize_view_group_document(document),
              kDeclaration + "<r>\r\n    <ViewGroups.ViewGroupSet>\r\n        <ViewGroup />\r\n    "
                             "<ViewGroup><Name>QuarnViewGroup</Name><DisplayID /><Empty />"
                             "<Lines>a\r\nb\rc\td&amp;&lt;&gt;\"'</Lines></ViewGroup>"
                             "</ViewGroups.ViewGroupSet>\r\n</r>");
}

// One input that must be refused. The message is matched as a part, so a row can name just the
// words that matter.
struct BadInput {
    const char* name;
    std::string input;
    const char* message;    // part of the message after the position
    bool positioned = true; // false: a fault of the whole file, named without a place
};

TEST(LoadSave, RefusesWhatIsNotAcceptedWithPosition) {
    // Ten levels of entities, where l1 to l9 each refer ten times to the level below. The
    // reference to l9 stands for 10^9 copies of 'lol', about three billion characters, from a
    // document of a few hundred bytes. The load has to stop during the expansion, not after it.
    const std::string billion_laughs = [] {
        std::string doc = "<!DOCTYPE l [<!ENTITY l0 'lol'>";
        for (int i = 1; i < 10; ++i) {
            doc += "<!ENTITY l" + std::to_string(i) + " '";
            for (int k = 0; k < 10; ++k)
                doc += "&l" + std::to_string(i - 1) + ";";
            doc += "'>";
        }
        return doc + "]><l>&l9;</l>";
    }();
    // The same undefined entity appears with and without an external subset because the expected
    // message differs: with an external subset it also quotes the entity's name. The rows cover
    // content, attributes, attribute defaults and text inside other entities, since a reference
    // can turn up in each of these places.
    const std::vector<BadInput> cases = {
        {"empty", "", "the file is empty", false},
        {"only whitespace", " \r\n", "the file holds no XML element", false},
        {"malformed", "<a><b></a>", "mismatched tag"},
        {"unclosed", "<a>", "no element found"},
        {"text after the root", "<a/>x", "junk after document element"},
        {"second root", "<a/><b/>", "junk after document element"},
        {"invalid character reference", "<a>&#1;</a>", "reference to invalid character number"},
        {"invalid UTF-8", "<a>\xC0\xAF</a>", "not well-formed"},
        {"unbound prefix", "<p:a/>", "unbound prefix"},
        // Entities.
        {"undefined entity in content", "<a>&nbsp;</a>", "undefined entity"},
        {"undefined entity in an attribute", "<a b='&nbsp;'/>", "undefined entity"},
        {"undefined entity in content, external subset", "<!DOCTYPE a SYSTEM 'a.dtd'><a>&nbsp;</a>",
         "undefined entity \"nbsp\""},
        {"undefined entity in an attribute, external subset",
         "<!DOCTYPE a SYSTEM 'a.dtd'><a b='x&nbsp;'/>", "undefined entity \"nbsp\""},
        {"undefined entity in an attribute default, external subset",
         "<!DOCTYPE a SYSTEM 'a.dtd' [<!ATTLIST a b CDATA 'x&nbsp;'>]><a/>",
         "undefined entity \"nbsp\""},
        {"undefined entity inside an entity used in an attribute, external subset",
         "<!DOCTYPE a SYSTEM 'a.dtd' [<!ENTITY e 'x&nbsp;'>]><a b='&e;'/>",
         "undefined entity \"nbsp\""},
        {"undefined entity in an element from an entity, external subset",
         "<!DOCTYPE a SYSTEM 'a.dtd' [<!ENTITY e \"<c d='&nbsp;'/>\">]><a>&e;</a>",
         "undefined entity \"nbsp\""},
        {"undefined entity in a UTF-16 attribute, external subset",
         utf16(u"<!DOCTYPE a SYSTEM 'a.dtd'><a b='&nbsp;'/>", false, true),
         "undefined entity \"nbsp\""},
        {"entity declared after an unread parameter entity",
         "<!DOCTYPE a [<!ENTITY % p ''>%p;<!ENTITY e 'v'>]><a b='&e;'/>", "undefined entity"},
        {"external entity in content", "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a>&e;</a>",
         "external entity"},
        {"external entity in an attribute", "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a b='&e;'/>",
         "external entity"},
        {"external entity inside an internal one",
         "<!DOCTYPE a [<!ENTITY x SYSTEM 'x.xml'><!ENTITY e '&x;'>]><a>&e;</a>", "external entity"},
        {"recursive entity", "<!DOCTYPE a [<!ENTITY e '&f;'><!ENTITY f '&e;'>]><a>&e;</a>",
         "entity"},
        {"entities nested too deeply", entity_chain(kMaxEntityNesting + 1), "nests entity"},
        {"billion laughs", billion_laughs, "amplification"},
        // Encodings.
        {"byte undefined in windows-1252",
         "<?xml version='1.0' encoding='windows-1252'?><a>\x81</a>", "not well-formed"},
        {"US-ASCII with a non-ASCII byte", "<?xml version='1.0' encoding='us-ascii'?><a>\xE9</a>",
         "not well-formed"},
        {"Shift_JIS", "<?xml version='1.0' encoding='Shift_JIS'?><a/>", "unknown encoding"},
        {"UTF-32", "<?xml version='1.0' encoding='UTF-32'?><a/>", "unknown encoding"},
        {"unknown name", "<?xml version='1.0' encoding='x-no-such-set'?><a/>",
         "unknown encoding \"x-no-such-set\""},
        {"UTF-16 declared in a UTF-8 document", "<?xml version='1.0' encoding='UTF-16'?><a/>",
         "incorrect"},
        {"UTF-16 declared after a UTF-8 BOM",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-16'?><a/>", "incorrect"},
        {"UTF-8 declared in a UTF-16 document",
         utf16(u"<?xml version='1.0' encoding='UTF-8'?><a/>", true, true),
         "the file is saved as UTF-16 (its byte-order mark says so), but its XML declaration "
         "says encoding=\"UTF-8\"",
         false},
        {"ISO-8859-1 declared in a UTF-16 document",
         utf16(u"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", false, false), "incorrect"},
        {"single-byte set declared in a UTF-16 document",
         utf16(u"<?xml version='1.0' encoding='windows-1252'?><a/>", true, true),
         "UTF-16 document"},
        {"other byte order declared in a UTF-16 document",
         utf16(u"<?xml version='1.0' encoding='UTF-16BE'?><a/>", true, true), "incorrect"},
        {"unpaired lead surrogate in UTF-16", utf16(u"<a>x\xD800y</a>", true, true), "surrogate"},
        {"unpaired trail surrogate in UTF-16", utf16(u"<a/><!--\xDC00-->", false, false),
         "surrogate"},
        {"UTF-16 with an odd byte at the end", utf16(u"<a/>", true, true) + "\n", ""},
    };
    // regex_match has to cover the whole message, and the dot doesn't match line ends, so the
    // message must also be a single line. An empty string, meaning that the input was loaded,
    // doesn't match.
    const std::regex positioned("test\\.xml:[0-9]+:[0-9]+: .*");
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = load_failure(c.input);
        if (c.positioned) {
            EXPECT_TRUE(std::regex_match(message, positioned)) << message;
        } else {
            // Searching backwards from position 0 can only find a match at the very start, so this
            // is a prefix test. It rules out a line and column between the file name and the
            // message.
            EXPECT_EQ(message.rfind(std::string("test.xml: ") + c.message, 0), 0u) << message;
        }
        // For the row with the odd trailing byte the expected part is empty and is found in any
        // string, so there the position pattern alone decides.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(LoadSave, ReportsTheLineAndColumnOfTheProblem) {
    // Column 8 is the c of "</c>": two spaces, "<b>" and "</" take up the first seven columns.
    // Lines and columns both count from 1.
    EXPECT_EQ(load_failure("<a>\n  <b></c>\n</a>"), "test.xml:2:8: mismatched tag");
    EXPECT_EQ(load_failure("<a>&x;</a>"), "test.xml:1:4: undefined entity");
    // A byte-order mark is not a character of the first line.
    EXPECT_EQ(load_failure("\xEF\xBB\xBF<a>&x;</a>"), "test.xml:1:4: undefined entity");
    // Columns count characters, not bytes: the reference is the fourth character here too,
    // although a mark and six bytes come before it.
    EXPECT_EQ(load_failure(utf16(u"<a>&x;</a>", false, true)), "test.xml:1:4: undefined entity");
    EXPECT_EQ(load_failure(utf16(u"<a>\r\n\xDBFF</a>", true, false)),
              "test.xml:2:1: unpaired UTF-16 surrogate");
    EXPECT_EQ(load_failure(""), "test.xml: the file is empty");
    // Problems found beside the reader carry positions too.
    EXPECT_EQ(load_failure("<!DOCTYPE a SYSTEM 'a.dtd'>\n<a>\n <b c='&nbsp;'/></a>"),
              "test.xml:3:2: undefined entity \"nbsp\"");
    EXPECT_EQ(load_failure("<!DOCTYPE a SYSTEM 'a.dtd'>\n<a>&nbsp;</a>"),
              "test.xml:2:4: undefined entity \"nbsp\"");
}

// Where the reader stops before the root element, a fault of the whole file
// says what is wrong with it; other stops keep the reader's own words.
TEST(LoadSave, NamesWhatIsWrongWithTheWholeFile) {
    const std::string utf8_declared =
        "the file is saved as UTF-16 (its byte-order mark says so), but its XML declaration says "
        "encoding=\"utf-8\"; open it in Notepad and save it again as UTF-8 (File > Save As, "
        "Encoding: UTF-8)";
    const std::string no_element =
        "test.xml: the file holds no XML element (only white space, comments or declarations)";
    // Starts with a colon because the position goes in front of it; no_element already includes
    // the file name, as a fault of the whole file has no position.
    const std::string not_xml = ": the file is not XML: an XML file starts with \"<\", this one "
                                "with ";
    const struct Case {
        const char* what;
        std::string input;
        std::string message;
    } cases[] = {
        {"0 bytes", "", "test.xml: the file is empty"},
        {"white space", " \t\r\n", no_element},
        {"a byte-order mark only", "\xEF\xBB\xBF", no_element},
        {"a declaration and a comment", "<?xml version='1.0'?>\r\n<!-- views -->\r\n", no_element},
        {"a document type declaration", "<!DOCTYPE ViewGroups>", no_element},
        {"UTF-16, comments only", utf16(u"<!-- c -->", true, true), no_element},
        {"text", "view 1;view 2", "test.xml:1:1" + not_xml + "\"v\""},
        {"a frustum file", "x;y;z\r\n1;2;3\r\n", "test.xml:1:1" + not_xml + "\"x\""},
        {"after a byte-order mark and white space", "\xEF\xBB\xBF\r\n\r\n  {<a/>",
         "test.xml:3:3" + not_xml + "\"{\""},
        {"a binary file", "\x89PNG\r\n", "test.xml:1:1" + not_xml + "the byte 0x89"},
        // The file's last byte (or UTF-16 unit) is its first character.
        {"one character", "x", "test.xml:1:1" + not_xml + "\"x\""},
        {"line feeds, then a character", "\n\n{", "test.xml:3:1" + not_xml + "\"{\""},
        {"UTF-16, a line feed, then a character", utf16(u"\n\u00E9", false, true),
         "test.xml:2:1" + not_xml + "the character U+00E9"},
        {"UTF-16 text", utf16(u"\n\u00E9t\u00E9", false, true),
         "test.xml:2:1" + not_xml + "the character U+00E9"},
        {"UTF-16 (little-endian) declaring utf-8",
         utf16(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a/>", true, true),
         "test.xml: " + utf8_declared},
        {"UTF-16 (big-endian) declaring utf-8",
         utf16(u"<?xml version='1.0' encoding = 'utf-8' ?><a/>", false, true),
         "test.xml: " + utf8_declared},
        {"UTF-16 without byte-order mark declaring UTF8",
         utf16(u"<?xml version='1.0' encoding='UTF8'?><a/>", true, false),
         "test.xml: the file is saved as UTF-16 (its bytes say so), but its XML declaration says "
         "encoding=\"UTF8\"; open it in Notepad and save it again as UTF-8 (File > Save As, "
         "Encoding: UTF-8)"},
        // The reader's words stay where the file starts as XML should.
        {"an unclosed root element", "<a>", "test.xml:1:4: no element found"},
        {"UTF-16 declaring another single-byte set",
         utf16(u"<?xml version='1.0' encoding='windows-1252'?><a/>", true, true),
         "test.xml:1:31: the XML declaration names the encoding \"windows-1252\" in a UTF-16 "
         "document"},
        {"UTF-8 declaring UTF-16", "<?xml version='1.0' encoding='UTF-16'?><a/>",
         "test.xml:1:31: encoding specified in XML declaration is incorrect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load_failure(c.input), c.message);
    }
}

TEST(LoadSave, DeeplyNestedEntityChainsFailWithoutCrashing) {
    // Expanding such a chain would take one stack level per entity.
    EXPECT_NE(load_failure(entity_chain(100000)).find("nests entity"), std::string::npos);
    // This chain is reached through an attribute default, not through content: the element a has
    // no attributes of its own, so b takes its value from e0, which leads through 100000 further
    // entities to 'x'.
    std::string backwards = "<!DOCTYPE a [";
    for (int i = 0; i < 100000; ++i)
        backwards += "<!ENTITY e" + std::to_string(i) + " '&e" + std::to_string(i + 1) + ";'>";
    backwards += "<!ENTITY e100000 'x'><!ATTLIST a b CDATA '&e0;'>]><a/>";
    EXPECT_NE(load_failure(backwards).find("nests entity"), std::string::npos);
}

TEST(LoadSave, MillionDeepDocumentRoundTrips) {
    // A step that recursed once per level, in the parsing, the size count, the writing or the
    // release of the tree, would need a million nested calls here.
    constexpr std::size_t depth = 1000000;
    std::string input, expected = kDeclaration;
    // Each level takes seven bytes, three for "<a>" and four for "</a>".
    input.reserve(depth * 7);
    for (std::size_t i = 0; i < depth; ++i)
        input += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        input += "</a>";
    // Counts from 1 because the innermost element is empty and is saved as "<a />", which leaves
    // depth - 1 pairs of tags around it.
    for (std::size_t i = 1; i < depth; ++i)
        expected += "<a>";
    expected += "<a />";
    for (std::size_t i = 1; i < depth; ++i)
        expected += "</a>";
    EXPECT_EQ(round_trip(input), expected);
}

// GoogleTest creates a new fixture object for each test, so each one has its own folder and files
// left by one can't affect another.
class LoadSaveFiles : public ::testing::Test {
protected:
    // Gives the path with forward slashes, the same spelling that is passed to the load or save
    // and then looked for in the message.
    std::string path(const std::string& name) const { return (folder_ / name).generic_string(); }

    static std::string read(const std::string& file) { return testing::read_file(file); }

    // Takes a plain function pointer, so a lambda passed here can't capture anything; that is why
    // the file is handed over as an argument.
    static std::string failure_of(void (*action)(const std::string&), const std::string& file) {
        try {
            action(file);
        } catch (const Failure& failure) {
            return failure.what();
        }
        return "";
    }

    testing::TemporaryFolder scratch_;
    // Refers into scratch_, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    const std::filesystem::path& folder_ = scratch_.path();
};

TEST_F(LoadSaveFiles, LoadFailsNamingThePath) {
    // Drops the loaded document so that the lambda returns nothing and converts to the pointer
    // type that failure_of takes.
    auto load = [](const std::string& file) { load_view_group_file(file); };
    for (const std::string& file :
         {path("missing.xml"), path("no_folder/ViewGroups.xml"), folder_.generic_string()}) {
        SCOPED_TRACE(file);
        EXPECT_NE(failure_of(load, file).find(file), std::string::npos);
    }
    // Opening the stream for writing and closing it at once leaves a file of 0 bytes.
    std::ofstream(path("empty.xml"), std::ios::binary).close();
    EXPECT_EQ(failure_of(load, path("empty.xml")), path("empty.xml") + ": the file is empty");
}

TEST_F(LoadSaveFiles, SaveWritesTheSerialisedBytes) {
    const std::string file = path("ViewGroups.xml");
    {
        // The inner scope closes the stream, so the bytes are on file before the load opens it.
        std::ofstream out(file, std::ios::binary);
        // White space after the root is allowed, and it makes the old file 2018 bytes long against
        // 51 for the new one. Old bytes left behind by the save would show up in the comparison.
        out << utf16(u"<a>\u00E9</a>" + std::u16string(1000, u' '), true, true);
    }
    ViewGroupDocument document = load_view_group_file(file);
    set_text(document.root(), "\xC3\xA9\n");
    save_view_group_file(document, file); // truncates the longer old content
    // The file was UTF-16 before; the save writes UTF-8 and doesn't return to the encoding it was
    // loaded from.
    EXPECT_EQ(read(file), kDeclaration + "<a>\xC3\xA9\r\n</a>");
    EXPECT_EQ(read(file), serialize_view_group_document(document));
    EXPECT_EQ(serialized_size(document), read(file).size());
}

TEST_F(LoadSaveFiles, SaveFailsNamingThePath) {
    ViewGroupDocument document = parse_view_group_document("<a/>", "t.xml");
    for (const std::string& file : {path("no_folder/ViewGroups.xml"), folder_.generic_string()}) {
        SCOPED_TRACE(file);
        try {
            save_view_group_file(document, file);
            // Reached only if the save returned without throwing; without this line such a save
            // would pass unnoticed.
            ADD_FAILURE() << "saved";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(failure.what()).find(file), std::string::npos);
        }
    }
    // A failed save must not create the missing folder on its way.
    EXPECT_FALSE(std::filesystem::exists(path("no_folder")));
}

} // namespace
} // namespace frustum_sync::viewgroups
