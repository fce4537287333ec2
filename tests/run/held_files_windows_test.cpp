// Files that another program holds open, through the real binary on Windows:
// a program that does not share a file the way a run needs fails the run
// before anything is written, with a diagnostic that says so; one that shares
// everything does not stand in the way.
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

// Wine cannot replace a file that another program holds open, however that
// program shares it; Windows 10 (version 1809 and later, on NTFS) can.
bool replaces_held_files() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}

// Names in the view-group file's folder that a run left behind.
std::string left_behind(const fs::path& folder) {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find("frustum-sync") != std::string::npos) names += name + " ";
    }
    return names;
}

TEST(HeldFiles, ARunFailsCleanlyUnlessTheHolderSharesWhatItNeeds) {
    enum class Held { view_groups, frustum };
    const std::string open_elsewhere = "the file is open in another program";
    const std::string not_writable =
        "ViewGroups.xml: cannot open the file for writing: " + open_elsewhere;
    const std::string not_replaceable =
        "ViewGroups.xml: cannot replace the file (it is unchanged): " + open_elsewhere;
    const struct Case {
        const char* what;
        Held held;
        const char* sharing;
        std::string fragment; // expected in the diagnostic; empty: the run succeeds
    } cases[] = {
        {"view-group file shared for reading only", Held::view_groups, "r", not_writable},
        {"view-group file shared for reading and writing", Held::view_groups, "rw", not_writable},
        {"view-group file shared for reading and deleting", Held::view_groups, "rd", not_writable},
        {"view-group file shared for everything", Held::view_groups, "rwd",
         replaces_held_files() ? "" : not_replaceable},
        {"view-group file not shared for reading", Held::view_groups, "wd",
         "ViewGroups.xml: cannot open the file for reading: " + open_elsewhere},
        {"frustum file not shared for reading", Held::frustum, "wd",
         "data/frustum_0.csv: cannot open the file for reading: " + open_elsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const fs::path file = view_groups_file(scratch.path());
        const fs::path frustum = scratch.path() / "data" / "frustum_0.csv";
        write_file(file, kFile);
        write_file(frustum, kSmallFrustumFile);
        ToolResult result;
        ToolResult preview;
        {
            const FileHolder holder(c.held == Held::view_groups ? file : frustum, c.sharing);
            preview = run_preview(scratch.path());
            result = run_tool(scratch.path());
        }
        // The preview foresees the run, with the run's own diagnostic; only the
        // refusal of a replacement that Wine alone makes shows in the run alone.
        if (result.exit_status == 0) {
            EXPECT_EQ(preview.exit_status, 0) << preview.err;
        } else if (c.fragment == not_writable) {
            EXPECT_EQ(
                without_cr(preview.err),
                "frustum-sync-preview: error: a run would fail at the save: " +
                    without_cr(result.err).substr(std::string("frustum-sync: error: ").size()));
        } else if (c.fragment != not_replaceable) {
            EXPECT_EQ(without_cr(preview.err), without_cr(result.err));
        }
        EXPECT_EQ(result.out, "");
        if (c.fragment.empty()) {
            EXPECT_EQ(result.exit_status, 0) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(read_file(file), kSaved);
        } else {
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.err.rfind("frustum-sync: error: ", 0), 0u) << result.err;
            EXPECT_NE(result.err.find(c.fragment), std::string::npos) << result.err;
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
            EXPECT_EQ(read_file(file), kFile);
        }
        EXPECT_EQ(left_behind(file.parent_path()), "");
    }
}

TEST(HeldFiles, ASaveRemovesTemporaryFilesThatNoLiveRunHolds) {
    // A killed run's temporary file goes with the next save; one that a live
    // run holds (open without sharing it for deleting) stays, and so do names
    // of another pattern, a person's own file among them.
    ScratchFolder scratch;
    const fs::path file = view_groups_file(scratch.path());
    write_file(file, kFile);
    write_file(scratch.path() / "data" / "frustum_0.csv", kSmallFrustumFile);
    const fs::path folder = file.parent_path();
    const fs::path leftover = folder / "~ViewGroups.frustum-sync-999999-0.tmp";
    const fs::path read_only_leftover = folder / "~ViewGroups.frustum-sync-999999-1.tmp";
    const fs::path live = folder / "~ViewGroups.frustum-sync-999999-2.tmp";
    const fs::path other = folder / "~Other.frustum-sync-999999-0.tmp";
    const fs::path backup = folder / "~ViewGroups.frustum-sync-backup.tmp";
    for (const fs::path& path : {leftover, read_only_leftover, live, other, backup})
        write_file(path, kFile);
    ASSERT_TRUE(SetFileAttributesW(read_only_leftover.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    ToolResult result;
    {
        const FileHolder holder(live, "rw");
        result = run_tool(scratch.path());
    }
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(file), kSaved);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(read_only_leftover));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(backup));
}

} // namespace
} // namespace frustum_sync::testing

#endif
