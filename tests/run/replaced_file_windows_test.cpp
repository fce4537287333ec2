// The view-group file on Windows, through the real binaries: one with the
// read-only attribute fails the run before anything is written, saying why,
// and leaves nothing beside the file, however the system lets this user open it
// (Wine run as root opens it for writing), and the preview says the same
// beforehand; a replaced file keeps its creation time.
#ifdef _WIN32

#include <gtest/gtest.h>

#include "common/windows_api.h"

#include <filesystem>
#include <string>

#include "run/small_view_groups.h"
#include "support/rigs.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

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

TEST(ReplacedFile, KeepsItsCreationTime) {
    ScratchFolder scratch;
    const fs::path file = view_groups_file(scratch.path());
    write_file(file, kFile);
    write_file(scratch.path() / "data" / "frustum_0.csv", kSmallFrustumFile);
    const auto creation_time = [&file]() -> long long {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(file.wstring().c_str(), GetFileExInfoStandard, &data)) return -1;
        return (static_cast<long long>(data.ftCreationTime.dwHighDateTime) << 32) |
               data.ftCreationTime.dwLowDateTime;
    };
    {
        // A creation time long ago: 1 January 2001.
        const HANDLE handle = CreateFileW(file.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        const long long long_ago = 126227808000000000LL;
        FILETIME time{static_cast<DWORD>(long_ago & 0xffffffff),
                      static_cast<DWORD>(long_ago >> 32)};
        const bool set = SetFileTime(handle, &time, nullptr, nullptr) != 0;
        CloseHandle(handle);
        if (!set || creation_time() != long_ago)
            GTEST_SKIP() << "this file system keeps no creation time that can be set";
    }
    const long long before = creation_time();
    const ToolResult result = run_tool(scratch.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(file), kSaved);
    EXPECT_EQ(creation_time(), before);
}

} // namespace
} // namespace frustum_sync::testing

#endif
