// The save under faults, through the real binary: after each, the view-group
// file holds its old content complete or its new content complete, and no
// temporary file is left beside it.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

const std::string kFile = "<ViewGroups>\n  <A/>\n  <ViewGroups.ViewGroupSet>\n  "
                          "</ViewGroups.ViewGroupSet>\n</ViewGroups>\n";
const std::string kSaved =
    "<?xml version='1.0' encoding='utf-8'?>\r\n<ViewGroups>\r\n  <A />\r\n"
    "  <ViewGroups.ViewGroupSet>\r\n  <ViewGroup><Name>QuarnViewGroup</Name><View><Name>view "
    "1</Name><DisplayID>1</DisplayID><ViewFrustum><SideAngles>7,8,10,9</SideAngles>"
    "<OffsetPBH>-5.0,-6.0,4</OffsetPBH><OffsetXYZ>0.001,0.003,0.002</OffsetXYZ></ViewFrustum>"
    "</View></ViewGroup></ViewGroups.ViewGroupSet>\r\n</ViewGroups>";

class SaveFaults : public ::testing::Test {
protected:
    ScratchFolder scratch;
    fs::path file = view_groups_file(scratch.path());
    fs::path folder = file.parent_path();

    void SetUp() override {
        write_file(file, kFile);
        write_file(scratch.path() / "data" / "frustum_0.csv", "h\n1;2;3;4;5;6;7;8;9;10\n");
        // Everything readable by everyone, so that an unprivileged run can read it.
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
        fs::permissions(scratch.path(), fs::perms(0755));
    }

    std::set<std::string> folder_entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(SaveFaults, FullDiskLeavesTheOldFileComplete) {
    RunLimits limits;
    limits.file_size_limit = static_cast<long long>(kFile.size()) + 10;
    const ToolResult result = run_tool_limited(scratch.path(), limits);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("ViewGroups.xml: cannot write the file"), std::string::npos)
        << result.err;
    EXPECT_EQ(read_file(file), kFile);
    EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
}

TEST_F(SaveFaults, ReadOnlyFileFailsBeforeAnythingIsWritten) {
    fs::permissions(file, fs::perms(0444));
    const ToolResult result = run_tool_limited(scratch.path(), {.unprivileged = true});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("ViewGroups.xml: cannot open the file for writing"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(read_file(file), kFile);
    EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
}

TEST_F(SaveFaults, WritableFileInReadOnlyFolderIsRewrittenInPlace) {
    fs::permissions(file, fs::perms(0666));
    fs::permissions(folder, fs::perms(0555));
    const ToolResult result = run_tool_limited(scratch.path(), {.unprivileged = true});
    fs::permissions(folder, fs::perms(0755));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(file), kSaved);
    EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
}

TEST_F(SaveFaults, SymbolicLinkStaysAndItsTargetGetsTheContent) {
    const fs::path target = folder / "real" / "ViewGroups.xml";
    write_file(target, kFile);
    fs::remove(file);
    fs::create_symlink("real/ViewGroups.xml", file);
    const ToolResult result = run_tool(scratch.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(read_file(target), kSaved);
    EXPECT_EQ(folder_entries(), (std::set<std::string>{"ViewGroups.xml", "real"}));
    std::set<std::string> in_real;
    for (const auto& entry : fs::directory_iterator(folder / "real"))
        in_real.insert(entry.path().filename().string());
    EXPECT_EQ(in_real, std::set<std::string>{"ViewGroups.xml"});
}

TEST_F(SaveFaults, PermissionBitsStay) {
    fs::permissions(file, fs::perms(0640));
    const ToolResult result = run_tool(scratch.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(file), kSaved);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
}

} // namespace
} // namespace frustum_sync::testing

#endif
