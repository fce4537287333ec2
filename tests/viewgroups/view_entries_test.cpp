// The View elements of the managed group: set_view looked up through the index
// and set_view walking the group give the same document and the same failure,
// and do the same work before a failure (what the document holds then shows it;
// a run that fails saves nothing).
#include "viewgroups/view_entries.h"

#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"
#include "viewgroups/view_group_file.h"

namespace frustum_sync::viewgroups {
namespace {

// Expected start of every serialized document, down to the CRLF. Its length is also what
// set_view_on cuts off, so a change in the serializer's declaration has to be made here too.
const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\r\n";

frustum::FrustumList record(const std::string& first) {
    // Only the first value varies between cases. It feeds the first number of OffsetXYZ and
    // nothing else, so a bad value there shows up only once SideAngles and OffsetPBH have been
    // made.
    return {"data/frustum_0.csv", {first, "2000", "3000", "4", "-5", "-6", "7", "8", "9", "10"}, 2};
}

// A view named `name` with the three frustum elements holding "old".
std::string view(const std::string& name) {
    // The "old" texts make an untouched element distinguishable from a rewritten one in the saved
    // string.
    return "<View><Name>" + name +
           "</Name><ViewFrustum><SideAngles>old</SideAngles>"
           "<OffsetPBH>old</OffsetPBH><OffsetXYZ>old</OffsetXYZ></ViewFrustum></View>";
}

// Worked from the values in record("1000"): SideAngles takes 7, 8, 9, 10 with the last two
// swapped; OffsetPBH negates -5 and -6 to 5.0 and 6.0 and ends with the 4 as written; OffsetXYZ
// divides 1000, 3000 and 2000 by 1000, the third value coming before the second.
const std::string kNewTexts = "<SideAngles>7,8,10,9</SideAngles><OffsetPBH>5.0,6.0,4</OffsetPBH>"
                              "<OffsetXYZ>1.0,3.0,2.0</OffsetXYZ>";

std::string rewritten(const std::string& name) {
    return "<View><Name>" + name + "</Name><ViewFrustum>" + kNewTexts + "</ViewFrustum></View>";
}

struct Outcome {
    std::string failure; // empty when set_view succeeded
    std::string saved;   // the group afterwards, also after a failure
};

// Parses the group afresh on each call, so the changes of one run can't leak into the other run it
// is compared with.
Outcome set_view_on(const std::string& group, const frustum::FrustumList& frustumList,
                    unsigned long index, bool indexed) {
    ViewGroupDocument document = parse_view_group_document(group, "group.xml");
    tree::Element* viewgroup = document.root();
    Outcome outcome;
    try {
        if (indexed) {
            // Building the index must not itself fail on a View without Name: the expected
            // document has the views before it already rewritten, so that failure has to come from
            // set_view.
            const ViewsByName views = index_views(viewgroup);
            set_view(viewgroup, frustumList, index, views);
        } else {
            set_view(viewgroup, frustumList, index);
        }
    } catch (const Failure& failure) {
        outcome.failure = failure.what();
    }
    // Read after the catch, so that a failed run still shows which texts were written before it
    // stopped. The declaration is removed by length, not compared; the AddView test checks its
    // text.
    outcome.saved = serialize_view_group_document(document).substr(kDeclaration.size());
    return outcome;
}

TEST(SetView, IndexedAndPlainGiveTheSame) {
    const struct Case {
        const char* what;
        std::string group;
        // Selects by name, not by position: 2 matches views named "view 2", wherever they stand in
        // the group.
        unsigned long index;
        std::string first_value;
        // Written in the serializer's form, where an empty element has a space before the slash:
        // <View/> in the input comes back as <View />.
        std::string saved;   // the group afterwards
        std::string failure; // part of the failure message; empty for none
    } cases[] = {
        {"the matching view", "<G>" + view("view 1") + view("view 2") + "</G>", 2, "1000",
         "<G>" + view("view 1") + rewritten("view 2") + "</G>", ""},
        {"every view of that name", "<G>" + view("view 1") + view("x") + view("view 1") + "</G>", 1,
         "1000", "<G>" + rewritten("view 1") + view("x") + rewritten("view 1") + "</G>", ""},
        {"no view of that index", "<G>" + view("view 1") + "</G>", 3, "1000",
         "<G>" + view("view 1") + "</G>", ""},
        {"names compared exactly",
         "<G>" + view("view 1 ") + view("View 1") +
             "<View><Name/><ViewFrustum>"
             "<SideAngles>old</SideAngles><OffsetPBH>old</OffsetPBH><OffsetXYZ>old</OffsetXYZ>"
             "</ViewFrustum></View></G>",
         1, "1000",
         "<G>" + view("view 1 ") + view("View 1") +
             "<View><Name /><ViewFrustum><SideAngles>old</SideAngles><OffsetPBH>old</OffsetPBH>"
             "<OffsetXYZ>old</OffsetXYZ></ViewFrustum></View>" +
             "</G>",
         ""},
        {"a View deeper down is not the group's", "<G><X>" + view("view 1") + "</X></G>", 1, "1000",
         "<G><X>" + view("view 1") + "</X></G>", ""},
        {"a View without Name fails, after the views before it",
         "<G>" + view("view 1") + "<View/>" + view("view 1") + "</G>", 1, "1000",
         "<G>" + rewritten("view 1") + "<View />" + view("view 1") + "</G>", "without a <Name>"},
        {"a View without Name fails even where no view matches", "<G><View/></G>", 4, "1000",
         "<G><View /></G>", "without a <Name>"},
        {"a matching view without ViewFrustum", "<G><View><Name>view 1</Name></View></G>", 1,
         "1000", "<G><View><Name>view 1</Name></View></G>", "no <ViewFrustum>"},
        {"a matching view without OffsetXYZ",
         "<G><View><Name>view 1</Name><ViewFrustum><SideAngles/><OffsetPBH/></ViewFrustum>"
         "</View></G>",
         1, "1000",
         "<G><View><Name>view 1</Name><ViewFrustum><SideAngles>7,8,10,9</SideAngles>"
         "<OffsetPBH>5.0,6.0,4</OffsetPBH></ViewFrustum></View></G>",
         "OffsetXYZ"},
        {"a value that is not a number, after the texts made before it",
         "<G>" + view("view 1") + "</G>", 1, "x",
         "<G><View><Name>view 1</Name><ViewFrustum><SideAngles>7,8,10,9</SideAngles>"
         "<OffsetPBH>5.0,6.0,4</OffsetPBH><OffsetXYZ>old</OffsetXYZ></ViewFrustum></View></G>",
         "is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome plain = set_view_on(c.group, record(c.first_value), c.index, false);
        const Outcome indexed = set_view_on(c.group, record(c.first_value), c.index, true);
        EXPECT_EQ(plain.saved, c.saved);
        // An empty expected part needs its own check, since find("") succeeds on any message and
        // would let an unexpected failure pass.
        if (c.failure.empty())
            EXPECT_EQ(plain.failure, "");
        else
            EXPECT_NE(plain.failure.find(c.failure), std::string::npos) << plain.failure;
        // Compares the whole message, where the check above looks only for a part of it, so both
        // lookups must fail in the same words.
        EXPECT_EQ(indexed.failure, plain.failure);
        EXPECT_EQ(indexed.saved, plain.saved);
    }
}

TEST(AddView, AppendsANamedNumberedViewWithItsTexts) {
    ViewGroupDocument document = parse_view_group_document("<G><Name>Q</Name></G>", "group.xml");
    // The index 12 must appear twice in the result, in the name "view 12" and as the DisplayID,
    // and the new View goes after the existing Name.
    add_view(document.root(), record("1000"), 12);
    EXPECT_EQ(serialize_view_group_document(document),
              kDeclaration +
                  "<G><Name>Q</Name><View><Name>view 12</Name><DisplayID>12</DisplayID>"
                  "<ViewFrustum>" +
                  kNewTexts + "</ViewFrustum></View></G>");
    // A record that cannot be turned into texts fails; the view stays half made
    // in memory, and the run ends without saving.
    EXPECT_THROW(add_view(document.root(), record("x"), 13), Failure);
}

} // namespace
} // namespace frustum_sync::viewgroups
