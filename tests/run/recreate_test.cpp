// End-to-end runs of the real frustum-sync-recreate binary beside the real
// frustum-sync: the managed group is replaced where it stands by exactly the
// group a first run makes, everything else is what frustum-sync itself would
// write, and a failure or a command-line argument touches nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/rigs.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

// A view-group file with the managed group `group` (empty: none) between a
// group of the simulator's own and `after` (more groups, or nothing).
std::string file_with(const std::string& group, const std::string& after = "") {
    return "<?xml version=\"1.0\"?>\n<ViewGroups>\n  <Options/>\n  <ViewGroups.ViewGroupSet>\n"
           "    <ViewGroup><Name>Cockpit</Name></ViewGroup>\n" +
           (group.empty() ? "" : "    " + group + "\n") + after +
           "  </ViewGroups.ViewGroupSet>\n</ViewGroups>\n";
}

// Where the managed group stands in a saved file: from its start tag to the end
// of its end tag (the first group named QuarnViewGroup).
struct Span {
    std::size_t start, end;
};
Span managed_group_in(const std::string& saved) {
    const std::size_t name = saved.find("<Name>QuarnViewGroup</Name>");
    EXPECT_NE(name, std::string::npos) << saved;
    const std::size_t start = saved.rfind("<ViewGroup", name);
    const std::string end_tag = "</ViewGroup>";
    return {start, saved.find(end_tag, name) + end_tag.size()};
}
std::string group_of(const std::string& saved) {
    const Span span = managed_group_in(saved);
    return saved.substr(span.start, span.end - span.start);
}
std::string outside_group(const std::string& saved) {
    const Span span = managed_group_in(saved);
    return saved.substr(0, span.start) + "<group>" + saved.substr(span.end);
}

// Lays out a rig with the view-group file `text` and the samples' frustum
// files `data` (names in data/).
void lay_out_rig(const fs::path& folder, const std::string& text,
                 const std::vector<std::string>& data) {
    write_file(view_groups_file(folder), text);
    fs::create_directories(folder / "data");
    const std::string values[] = {kValues0, kValues1, "1;2;3;4;5;6;7;8;9;10"};
    for (std::size_t i = 0; i < data.size(); ++i)
        write_file(folder / "data" / data[i], frustum_file(values[i % 3]));
}

// What `program` saves from the rig; fails the test when it does not succeed.
template <typename Run>
std::string saved_by(Run run, const std::string& text, const std::vector<std::string>& data) {
    ScratchFolder scratch;
    lay_out_rig(scratch.path(), text, data);
    const ToolResult result = run(scratch.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    return read_file(view_groups_file(scratch.path()));
}

ToolResult recreate(const fs::path& folder) {
    return run_recreate(folder);
}
ToolResult frustum_sync(const fs::path& folder) {
    return run_tool(folder);
}

TEST(Recreate, PutsAFirstRunsGroupWhereTheOldOneStood) {
    const std::string view = "<View><Name>view 1</Name><DisplayID>1</DisplayID><ViewFrustum>"
                             "<SideAngles>1,2,3,4</SideAngles><OffsetPBH>0,0,0</OffsetPBH>"
                             "<OffsetXYZ>0,0,0</OffsetXYZ></ViewFrustum></View>";
    struct Case {
        const char* what;
        std::string group; // the managed group as the file holds it
        std::string after; // what follows it in the set
        std::vector<std::string> data;
    } cases[] = {
        {"a group a run made, fewer views than files",
         "<ViewGroup><Name>QuarnViewGroup</Name>" + view + "</ViewGroup>",
         "",
         {"frustum_0.csv", "frustum_1.csv", "frustum_2.csv"}},
        {"a group edited by hand, more views than files, groups after it",
         "<ViewGroup kind=\"rig\">\n      some text\n      <Name>QuarnViewGroup</Name>\n"
         "      <Note>kept by hand</Note>\n      " +
             view +
             "\n      <View mode=\"x\"><Name>view 2</Name><DisplayID>7</DisplayID>"
             "<Extra/><ViewFrustum><SideAngles/><OffsetPBH/><OffsetXYZ/><Zoom>1</Zoom>"
             "</ViewFrustum></View>\n"
             "      " +
             view + "\n    </ViewGroup><!-- the tail -->tail text",
         "    <ViewGroup><Name>Later</Name></ViewGroup>\n"
         "    <ViewGroup><Name>QuarnViewGroup</Name><View><Name>second</Name></View></ViewGroup>\n",
         {"frustum_0.csv", "frustum_1.csv"}},
        {"a group without views and no frustum file",
         "<ViewGroup><Name>QuarnViewGroup</Name></ViewGroup>",
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old_file = file_with(c.group, c.after);
        const std::string written = saved_by(recreate, old_file, c.data);
        // The group: what a first run makes from the same frustum files.
        const std::string first_run = saved_by(frustum_sync, file_with(""), c.data);
        EXPECT_EQ(group_of(written), group_of(first_run));
        // Everything else: what frustum-sync writes for the same file, the old
        // group's tail and the second group of the same name included.
        const std::string updated = saved_by(frustum_sync, old_file, c.data);
        EXPECT_EQ(outside_group(written), outside_group(updated));
        if (c.after.find("second") != std::string::npos) {
            EXPECT_NE(written.find("<Name>second</Name>"), std::string::npos) << written;
        }
    }
}

TEST(Recreate, WithoutAGroupDoesWhatAFirstRunDoes) {
    for (const auto& data :
         {std::vector<std::string>{"frustum_0.csv", "frustum_1.csv"}, std::vector<std::string>{}}) {
        for (const std::string& text : {file_with(""), kPlainFile}) {
            EXPECT_TRUE(saved_by(recreate, text, data) == saved_by(frustum_sync, text, data));
        }
    }
}

// A failure: frustum-sync's own message under the recreate program's name,
// status 1, nothing changed. An argument: the usage, status 2, nothing read or
// changed.
TEST(Recreate, FailuresAndArgumentsLeaveTheFileAsItIs) {
    const std::string group = "<ViewGroup><Name>QuarnViewGroup</Name></ViewGroup>";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> data;
        bool data_folder = true;
    } cases[] = {
        {"a malformed file", "<ViewGroups>\n  <A>\n</ViewGroups>", {}},
        {"a group without a Name before the managed one",
         file_with("<ViewGroup/>\n    " + group),
         {}},
        {"no set element", "<ViewGroups><A/></ViewGroups>", {}},
        {"a value that is not a number",
         file_with("<ViewGroup><Name>QuarnViewGroup</Name><View><Name>view 1</Name><ViewFrustum>"
                   "<SideAngles/><OffsetPBH/><OffsetXYZ/></ViewFrustum></View></ViewGroup>"),
         {{"frustum_0.csv", "1;2;3;4;oops;6;7;8;9;10"}}},
        {"no data folder", file_with(group), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const fs::path file = view_groups_file(scratch.path());
        write_file(file, c.text);
        if (c.data_folder) fs::create_directories(scratch.path() / "data");
        for (const auto& [name, values] : c.data)
            write_file(scratch.path() / "data" / name, frustum_file(values));
        const ToolResult failed = run_recreate(scratch.path());
        EXPECT_EQ(failed.exit_status, 1);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(read_file(file), c.text);
        const ToolResult run = run_tool(scratch.path());
        const std::string prefix = "frustum-sync: error: ";
        ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
        EXPECT_EQ(failed.err, "frustum-sync-recreate: error: " + run.err.substr(prefix.size()));
    }

    ScratchFolder scratch;
    lay_out_rig(scratch.path(), file_with(group), {"frustum_0.csv"});
    const std::string before = read_file(view_groups_file(scratch.path()));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"x"}, {"--recreate"}, {""}}) {
        SCOPED_TRACE(arguments.front());
        const ToolResult result = run_recreate(scratch.path(), arguments);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("usage: frustum-sync-recreate (no arguments)", 0), 0u)
            << result.err;
        EXPECT_EQ(read_file(view_groups_file(scratch.path())), before);
    }
}

} // namespace
} // namespace frustum_sync::testing
