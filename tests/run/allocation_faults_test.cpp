// Each allocation of a run failing in turn, through the real binaries: the
// run either succeeds or ends in its one diagnostic line with the view-group
// file as it was, and is never ended by a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>

#include "support/rigs.h"
#include "support/tool_runner.h"

#if !defined(_WIN32) && defined(FRUSTUM_SYNC_FAIL_ALLOCATION_LIBRARY)

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    ToolResult result;
    bool failed_one = false; // the run reached the allocation that was made to fail
};

// Runs frustum-sync, or the preview, in `rig` with its allocation number
// `failing` failing (0: none).
Outcome run_failing(const fs::path& rig, bool preview, unsigned long failing) {
    const fs::path mark = rig.parent_path() / "allocation-failed";
    fs::remove(mark);
    RunLimits limits;
    limits.timeout_seconds = 60;
    if (failing > 0)
        limits.environment = {{"LD_PRELOAD", FRUSTUM_SYNC_FAIL_ALLOCATION_LIBRARY},
                              {"FRUSTUM_SYNC_FAIL_ALLOCATION", std::to_string(failing)},
                              {"FRUSTUM_SYNC_FAIL_ALLOCATION_MARK", mark.string()}};
    Outcome outcome;
    outcome.result = preview ? run_preview_limited(rig, {}, limits) : run_tool_limited(rig, limits);
    outcome.failed_one = fs::exists(mark);
    return outcome;
}

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

TEST(AllocationFaults, EachAllocationFailingInTurnEndsInTheResultOrOneDiagnostic) {
    struct Case {
        const char* what;
        bool preview;
        bool update; // the group is there already: an update run
    };
    const Case cases[] = {
        {"frustum-sync, first run", false, false},
        {"frustum-sync, update run", false, true},
        {"frustum-sync-preview, first run", true, false},
        {"frustum-sync-preview, update run", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const fs::path rig = scratch.path() / "rig";
        const fs::path file = view_groups_file(rig);
        write_file(file, kPlainFile);
        write_file(rig / "data" / "frustum_0.csv", frustum_file(kValues0));
        write_file(rig / "data" / "frustum_1.csv", frustum_file(kValues1));
        if (c.update) {
            ASSERT_EQ(run_tool(rig).exit_status, 0);
            write_file(rig / "data" / "frustum_1.csv", changed_frustum_file());
        }
        const std::string before = read_file(file);
        ASSERT_EQ(run_tool(rig).exit_status, 0);
        const std::string after = read_file(file);

        unsigned long failing = 1;
        for (;; ++failing) {
            SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
            write_file(file, before);
            const Outcome outcome = run_failing(rig, c.preview, failing);
            const ToolResult& result = outcome.result;
            ASSERT_EQ(result.end_signal, 0) << result.err;
            EXPECT_EQ(entries_in(file.parent_path()), 1u) << "nothing beside the file";
            if (result.exit_status == 0) {
                EXPECT_EQ(result.err, "");
                EXPECT_TRUE(read_file(file) == (c.preview ? before : after));
            } else {
                EXPECT_EQ(result.exit_status, 1);
                EXPECT_TRUE(read_file(file) == before);
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
                EXPECT_TRUE(result.err.starts_with("frustum-sync: error: ") ||
                            (c.preview && result.err.starts_with("frustum-sync-preview: error: ")))
                    << result.err;
            }
            if (!outcome.failed_one) {
                // Fewer allocations than `failing`: the walk is complete.
                EXPECT_EQ(result.exit_status, 0) << result.err;
                break;
            }
            if (::testing::Test::HasFatalFailure()) break;
        }
        EXPECT_GT(failing, 10u) << "the run allocates; the library must have been preloaded";
    }
}

} // namespace
} // namespace frustum_sync::testing

#endif
