// Each allocation of a run failing in turn, through the real binaries: the
// run either succeeds or ends in its one diagnostic line with the view-group
// file as it was, and is never ended by a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "support/rigs.h"
#include "support/tool_runner.h"

#if !defined(_WIN32) && defined(FRUSTUM_SYNC_FAIL_ALLOCATION_LIBRARY)

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

struct Walk {
    const char* name;
    bool preview;
    bool update; // the group is there already: an update run
    const std::string* view_groups;
    std::vector<std::string> arguments = {}; // the preview's
    // The file's folder takes no new file and the file is writable: the save
    // rewrites it in place. (Run as "nobody" when the tests run as root.)
    bool in_place = false;
    bool guard = false; // frustum-sync-guard, answered yes
};

// How a walk shows in the test's name and its messages.
void PrintTo(const Walk& walk, std::ostream* out) {
    *out << walk.name;
}

struct Outcome {
    ToolResult result;
    bool failed_one = false; // the run reached the allocation that was made to fail
};

// Runs the walk's program in `rig` with its allocation number `failing`
// failing. `helpers` is a folder that everyone may write to, for the marker
// file and a copy of the library that an unprivileged run can load.
Outcome run_failing(const Walk& walk, const fs::path& rig, const fs::path& helpers,
                    unsigned long failing) {
    const fs::path mark = helpers / "allocation-failed";
    fs::remove(mark);
    RunLimits limits;
    limits.timeout_seconds = 60;
    limits.unprivileged = walk.in_place;
    limits.environment = {{"LD_PRELOAD", (helpers / "fail_allocation.so").string()},
                          {"FRUSTUM_SYNC_FAIL_ALLOCATION", std::to_string(failing)},
                          {"FRUSTUM_SYNC_FAIL_ALLOCATION_MARK", mark.string()}};
    Outcome outcome;
    outcome.result = walk.guard     ? run_guard_limited(rig, walk.arguments, typed("y"), limits)
                     : walk.preview ? run_preview_limited(rig, walk.arguments, limits)
                                    : run_tool_limited(rig, limits);
    outcome.failed_one = fs::exists(mark);
    return outcome;
}

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

// A view-group file that takes the loader's other ways: a document type
// declaration with an entity and an attribute default, a namespace prefix on
// an attribute, a comment and a processing instruction.
const std::string kDeclaringFile =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
    "<!DOCTYPE R [<!ENTITY e \"ent&#233;\"><!ATTLIST A k CDATA \"d&e;\">]>\n"
    "<R xmlns:x=\"urn:x\"><A x:y=\"1\">&e;</A><ViewGroups.ViewGroupSet><ViewGroup><Name>Other"
    "</Name></ViewGroup></ViewGroups.ViewGroupSet><!-- c --><?pi x?></R>\n";

class AllocationFaults : public ::testing::TestWithParam<Walk> {};

TEST_P(AllocationFaults, EachAllocationFailingInTurnEndsInTheResultOrOneDiagnostic) {
    const Walk& walk = GetParam();
    ScratchFolder scratch;
    const fs::path rig = scratch.path() / "rig";
    const fs::path file = view_groups_file(rig);
    write_file(file, *walk.view_groups);
    write_file(rig / "data" / "frustum_0.csv", frustum_file(kValues0));
    write_file(rig / "data" / "frustum_1.csv", frustum_file(kValues1));
    if (walk.update) {
        ASSERT_EQ(run_tool(rig).exit_status, 0);
        write_file(rig / "data" / "frustum_1.csv", changed_frustum_file());
    }
    const std::string before = read_file(file);
    ASSERT_EQ(run_tool(rig).exit_status, 0);
    const std::string after = read_file(file);

    const fs::path helpers = scratch.path() / "helpers";
    fs::create_directory(helpers);
    fs::copy_file(FRUSTUM_SYNC_FAIL_ALLOCATION_LIBRARY, helpers / "fail_allocation.so");
    fs::permissions(helpers, fs::perms::all);
    if (walk.in_place) {
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
        fs::permissions(scratch.path(), fs::perms(0755));
        fs::permissions(helpers, fs::perms::all);
        fs::permissions(file, fs::perms(0666));
        fs::permissions(file.parent_path(), fs::perms(0555));
    }

    // The report with enough memory (no allocation fails), which every
    // preview that ends with status 0 must give word for word: its heading,
    // warnings, verdict and diff alike.
    write_file(file, before);
    const Outcome enough = run_failing(walk, rig, helpers, 0);
    ASSERT_EQ(enough.result.exit_status, 0) << enough.result.err;
    if (walk.preview) {
        ASSERT_NE(enough.result.out.find("A run would succeed"), std::string::npos);
    }

    unsigned long failing = 1;
    for (;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " fails");
        write_file(file, before);
        // Each run starts from the same folder: the guard's copies of earlier
        // runs would otherwise add to what the next run lists and prunes, and
        // the walk would chase a run that allocates more each time.
        fs::remove_all(rig / "backup");
        const Outcome outcome = run_failing(walk, rig, helpers, failing);
        const ToolResult& result = outcome.result;
        ASSERT_EQ(result.end_signal, 0) << result.err;
        EXPECT_EQ(entries_in(file.parent_path()), 1u) << "nothing beside the file";
        if (result.exit_status == 0) {
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(read_file(file) == (walk.preview ? before : after));
            // Never another report than the one enough memory gives. (The
            // guard's closing lines name its dated copy, whose name differs
            // from run to run.)
            if (walk.preview) {
                EXPECT_EQ(result.out, enough.result.out);
            }
        } else {
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_TRUE(read_file(file) == before);
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_TRUE(result.err.starts_with("frustum-sync: error: ") ||
                        (walk.preview && result.err.starts_with("frustum-sync-preview: error: ")) ||
                        (walk.guard && result.err.starts_with("frustum-sync-guard: error: ")))
                << result.err;
            // Out of memory is never taken for a fault of the file.
            EXPECT_TRUE(result.err.find("not enough memory") != std::string::npos) << result.err;
            // The preview's own lack of memory gives no report with a verdict.
            if (walk.preview) {
                EXPECT_EQ(result.out.find("A run would"), std::string::npos) << result.out;
            }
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

INSTANTIATE_TEST_SUITE_P(
    Runs, AllocationFaults,
    ::testing::Values(
        Walk{"FirstRun", false, false, &kPlainFile}, Walk{"UpdateRun", false, true, &kPlainFile},
        Walk{"UpdateRunRewritingInPlace", false, true, &kPlainFile, {}, true},
        Walk{"FirstRunOfADeclaringFile", false, false, &kDeclaringFile},
        Walk{"PreviewOfAFirstRun", true, false, &kPlainFile},
        Walk{"PreviewOfAFirstRunWithItsDiff", true, false, &kPlainFile, {"--diff"}},
        Walk{"PreviewOfStartingOverWithItsDiff", true, true, &kPlainFile, {"--recreate", "--diff"}},
        Walk{"PreviewOfAnUpdateRunWithItsDiff", true, true, &kPlainFile, {"--diff"}},
        Walk{"PreviewOfAnInPlaceRewrite", true, true, &kPlainFile, {}, true},
        Walk{"GuardedUpdateRun", false, true, &kPlainFile, {}, false, true}),
    [](const ::testing::TestParamInfo<Walk>& walk) { return std::string(walk.param.name); });

} // namespace
} // namespace frustum_sync::testing

#endif
