// A view-group file with the read-only attribute, through the real binaries on
// Windows: the run fails before anything is written, saying why, and leaves
// nothing beside the file, however the system lets this user open it (Wine
// run as root opens it for writing); the preview says the same beforehand.
#ifdef _WIN32

#include <gtest/gtest.h>

#include "common/windows_api.h"

#include <filesystem>
#include <string>

#include "run/small_view_groups.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

std::string without_cr(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST(ReadOnlyFile, FailsBeforeAnythingIsWrittenAndSaysWhy) {
    ScratchFolder scratch;
    const fs::path file = view_groups_file(scratch.path());
    write_file(file, kFile);
    write_file(scratch.path() / "data" / "frustum_0.csv", kSmallFrustumFile);
    ASSERT_TRUE(SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    const ToolResult preview = run_preview(scratch.path());
    const ToolResult result = run_tool(scratch.path());
    SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    const std::string reason = "ViewGroups.xml: cannot open the file for writing: access is "
                               "denied: the file is marked read-only\n";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(without_cr(result.err).rfind("frustum-sync: error: ", 0), 0u) << result.err;
    EXPECT_NE(without_cr(result.err).find(reason), std::string::npos) << result.err;
    EXPECT_EQ(preview.exit_status, 1);
    EXPECT_NE(without_cr(preview.err).find("a run would fail at the save: "), std::string::npos)
        << preview.err;
    EXPECT_NE(without_cr(preview.err).find(reason), std::string::npos) << preview.err;
    EXPECT_EQ(read_file(file), kFile);
    std::string left;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename() != "ViewGroups.xml") left += entry.path().filename().string();
    EXPECT_EQ(left, "");
}

} // namespace
} // namespace frustum_sync::testing

#endif
