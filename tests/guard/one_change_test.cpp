// End-to-end runs of frustum-sync-guard side by side and with a standard
// output that fails: one change of the view-group file at a time, under a lock
// that no question holds and that ends with its process; nothing changed
// unless the report and the question were written; and --wait on every end.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "guard/guard_runs.h"
#include "support/files.h"
#include "support/rigs.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

const std::string kQuestion = "Change ViewGroups.xml as shown above? ";
const std::string kRestoreQuestion = "Which copy do you want back?";
const std::string kOtherGuard = "another frustum-sync-guard is changing ViewGroups.xml";
const std::string kChangedMeanwhile = " changed while the report was on screen";

// A rig whose managed group holds two views and whose data folder now holds
// three files with new values: an update rewrites two views' values, a start
// over makes three views, so the two write different bytes. backup/ holds
// the copy of the first change.
void lay_out_two_ways(const fs::path& folder) {
    lay_out_values(folder, kPlainFile, {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}});
    ASSERT_EQ(guard(folder, typed("y")).exit_status, 0);
    write_file(folder / "data" / "frustum_0.csv", changed_frustum_file());
    write_file(folder / "data" / "frustum_2.csv", frustum_file(kValues0));
}

// What a run of frustum-sync (`recreate`: frustum-sync-recreate) writes in a
// copy of `folder`.
std::string bytes_of_run(const fs::path& folder, bool recreate) {
    ScratchFolder scratch;
    fs::copy(folder, scratch.path(), fs::copy_options::recursive);
    const ToolResult run = recreate ? run_recreate(scratch.path()) : run_tool(scratch.path());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return read_file(view_groups_file(scratch.path()));
}

// Holds the change lock of the view-group file in `folder` as a guard does,
// while it lives.
class HeldLock {
public:
    explicit HeldLock(const fs::path& folder)
        : fd_(::open(view_groups_file(folder).parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << errno;
    }
    ~HeldLock() { ::close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

// Two guards shown their report, then both answered yes at once: one writes
// and names its copy of what the file held; the other finds the file changed
// and writes nothing. Tried several times per pair, since which one comes
// first is up to the system.
TEST(OneChangeAtATime, TwoGuardsAnsweredAtOnce) {
    struct Case {
        const char* what;
        std::vector<std::string> first, second;
    };
    const Case cases[] = {
        {"a start over and an update", {"--recreate"}, {}},
        {"two updates", {}, {}},
        {"two starts over", {"--recreate"}, {"--recreate"}},
    };
    for (const Case& c : cases) {
        for (int trial = 0; trial < 4; ++trial) {
            SCOPED_TRACE(std::string(c.what) + ", trial " + std::to_string(trial));
            ScratchFolder scratch;
            const fs::path folder = scratch.path();
            lay_out_two_ways(folder);
            const std::string before = read_file(view_groups_file(folder));
            const std::vector<std::string> copies_before = dated_copies(folder);
            const std::string update_bytes = bytes_of_run(folder, false);
            const std::string recreate_bytes = bytes_of_run(folder, true);
            ASSERT_FALSE(update_bytes == recreate_bytes);
            RunLimits limits;
            limits.timeout_seconds = 60;
            std::vector<std::unique_ptr<RunningTool>> guards;
            for (const std::vector<std::string>* arguments : {&c.first, &c.second}) {
                guards.push_back(
                    std::make_unique<RunningTool>(guard_executable(), folder, *arguments, limits));
                ASSERT_TRUE(guards.back()->wait_for(kQuestion)) << guards.back()->output();
            }
            for (const auto& running : guards)
                running->answer("y\n");
            std::vector<ToolResult> results;
            for (const auto& running : guards)
                results.push_back(running->finish());
            int changed = 0;
            for (std::size_t i = 0; i < results.size(); ++i) {
                const ToolResult& result = results[i];
                if (result.exit_status == 0) {
                    ++changed;
                    EXPECT_NE(result.out.find("ViewGroups.xml was changed."), std::string::npos);
                    const bool recreate = !(i == 0 ? c.first : c.second).empty();
                    EXPECT_TRUE(read_file(view_groups_file(folder)) ==
                                (recreate ? recreate_bytes : update_bytes));
                } else {
                    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
                    EXPECT_NE(result.err.find(kChangedMeanwhile), std::string::npos) << result.err;
                    EXPECT_EQ(result.out.find("was changed"), std::string::npos) << result.out;
                }
            }
            EXPECT_EQ(changed, 1);
            // One new copy, of what the file held before both.
            const std::vector<std::string> copies = dated_copies(folder);
            ASSERT_EQ(copies.size(), copies_before.size() + 1);
            EXPECT_TRUE(read_file(folder / "backup" / copies.back()) == before);
        }
    }
}

// A guard waiting at its question holds nothing: another runs through and
// changes the file; the one that waited then finds the file changed and
// writes nothing.
TEST(OneChangeAtATime, AQuestionLeftOpenBlocksNobody) {
    struct Case {
        const char* what;
        std::vector<std::string> waiting;
        std::string question, answer;
        std::string changed_words;
    };
    const Case cases[] = {
        {"an update", {}, kQuestion, "y\n", kChangedMeanwhile},
        {"a start over", {"--recreate"}, kQuestion, "y\n", kChangedMeanwhile},
        {"a restore",
         {"--restore"},
         kRestoreQuestion,
         "\n",
         "changed while the list was on screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const fs::path folder = scratch.path();
        lay_out_two_ways(folder);
        const fs::path file = view_groups_file(folder);
        const std::string before = read_file(file);
        RunLimits limits;
        limits.timeout_seconds = 60;
        RunningTool waiting(guard_executable(), folder, c.waiting, limits);
        ASSERT_TRUE(waiting.wait_for(c.question)) << waiting.output();
        const ToolResult through = guard(folder, typed("y"));
        EXPECT_EQ(through.exit_status, 0) << through.out << through.err;
        const std::string changed = read_file(file);
        ASSERT_FALSE(changed == before);
        waiting.answer(c.answer);
        const ToolResult result = waiting.finish();
        EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
        EXPECT_NE(result.err.find(c.changed_words), std::string::npos) << result.err;
        EXPECT_TRUE(read_file(file) == changed);
        const std::vector<std::string> copies = dated_copies(folder);
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_TRUE(read_file(folder / "backup" / copies[1]) == before);
    }
}

// While another holds the lock past the wait, a guard writes nothing and says
// to run it again. The wait's 50 ms sleeps are made to pass at once (failed
// nanosleep calls): 200 of them wait 10 seconds.
TEST(OneChangeAtATime, AGuardThatCannotTakeTheLockWritesNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string answer;
    };
    const Case cases[] = {
        {"an update", {}, "y\n"},
        {"a start over", {"--recreate"}, "y\n"},
        {"a restore", {"--restore"}, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const fs::path folder = scratch.path();
        lay_out_two_ways(folder);
        const TreeSnapshot before = snapshot({folder});
        RunLimits limits;
        limits.system_call_faults = "nanosleep:*:e4";
        limits.timeout_seconds = 60;
        {
            const HeldLock held(folder);
            const ToolResult result =
                run_guard_limited(folder, c.arguments, Answering{"", {}, c.answer}, limits);
            EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
            EXPECT_NE(result.err.find(kOtherGuard), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("run this one again"), std::string::npos) << result.err;
            EXPECT_NE(result.faults_applied.find("nanosleep 200 e4"), std::string::npos)
                << result.faults_applied;
            EXPECT_EQ(result.faults_applied.find("nanosleep 202 "), std::string::npos)
                << result.faults_applied;
            EXPECT_TRUE(snapshot({folder}) == before);
        }
        // Once the lock is let go, the same run goes through.
        const ToolResult again = guard(folder, Answering{"", {}, c.answer}, c.arguments);
        EXPECT_EQ(again.exit_status, 0) << again.out << again.err;
    }
}

// A guard killed while it holds the lock (after its copy is named, before its
// save) leaves no lock behind: the next guard goes through without waiting.
TEST(OneChangeAtATime, TheLockEndsWithItsProcess) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    lay_out_two_ways(folder);
    const std::string expected = bytes_of_run(folder, false);
    RunLimits killed;
    killed.system_call_faults = "renameat:1:s9";
    const ToolResult first = run_guard_limited(folder, {}, typed("y"), killed);
    EXPECT_EQ(first.end_signal, SIGKILL) << first.out << first.err;
    EXPECT_NE(first.faults_applied.find("renameat 1 s9"), std::string::npos);
    RunLimits quick;
    quick.timeout_seconds = 5; // well within the 10-second wait for a lock
    const ToolResult next = run_guard_limited(folder, {}, typed("y"), quick);
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    EXPECT_TRUE(read_file(view_groups_file(folder)) == expected);
}

// frustum-sync, frustum-sync-recreate and the preview take no lock: they run
// through while a guard holds it.
TEST(OneChangeAtATime, TheOtherProgramsTakeNoLock) {
    for (const fs::path& program :
         {tool_executable(), recreate_executable(), preview_executable()}) {
        SCOPED_TRACE(program.filename().string());
        ScratchFolder scratch;
        const fs::path folder = scratch.path();
        lay_out_two_ways(folder);
        const HeldLock held(folder);
        RunLimits quick;
        quick.timeout_seconds = 5;
        RunningTool running(program, folder, {}, quick);
        running.answer(std::nullopt);
        const ToolResult result = running.finish();
        EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    }
}

// Standard output that refuses the report or the question (a full disk):
// exit 1, a diagnostic, and nothing written, for each change a guard makes.
TEST(GuardOutput, AReportOrQuestionThatCannotBeWrittenChangesNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string answer;
    };
    const Case cases[] = {
        {"an update", {}, "y\n"},
        {"a start over", {"--recreate"}, "y\n"},
        {"a restore", {"--restore"}, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const fs::path folder = scratch.path();
        lay_out_two_ways(folder);
        const TreeSnapshot before = snapshot({folder});
        RunLimits limits;
        limits.output_path = "/dev/full";
        const ToolResult result =
            run_guard_limited(folder, c.arguments, Answering{"", {}, c.answer}, limits);
        EXPECT_EQ(result.exit_status, 1) << result.err;
        EXPECT_NE(result.err.find("frustum-sync-guard: error: cannot write"), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
        EXPECT_TRUE(snapshot({folder}) == before);
    }
}

// Each write of a guarded change failing in turn (an I/O error): before the
// save nothing is written and the run ends with 1; a closing line that fails
// after the save keeps 0, and standard error says that the file was changed.
TEST(GuardOutput, EachWriteFailingInTurn) {
    ScratchFolder laid_out;
    lay_out_two_ways(laid_out.path());
    const std::string before = read_file(view_groups_file(laid_out.path()));
    const std::string expected = bytes_of_run(laid_out.path(), false);
    const std::vector<std::string> copies = dated_copies(laid_out.path());
    int refused_before = 0, refused_after = 0;
    for (int step = 1; step < 1000; ++step) {
        SCOPED_TRACE("write " + std::to_string(step));
        ScratchFolder scratch;
        const fs::path folder = scratch.path();
        fs::copy(laid_out.path(), folder, fs::copy_options::recursive);
        const fs::path file = view_groups_file(folder);
        const std::string rules = "write:" + std::to_string(step) + ":e" + std::to_string(EIO);
        RunLimits limits;
        limits.system_call_faults = rules.c_str();
        limits.output_cut = true;
        const ToolResult result = run_guard_limited(folder, {}, typed("y"), limits);
        if (result.faults_applied.empty()) {
            EXPECT_EQ(result.exit_status, 0) << result.err;
            break;
        }
        if (result.exit_status == 0) {
            EXPECT_NE(result.out.find(kQuestion), std::string::npos) << result.out;
            EXPECT_TRUE(read_file(file) == expected);
            EXPECT_EQ(dated_copies(folder).size(), copies.size() + 1);
            if (!result.err.empty()) {
                ++refused_after;
                EXPECT_NE(result.err.find("standard output refused the closing lines"),
                          std::string::npos)
                    << result.err;
                EXPECT_NE(result.err.find("ViewGroups.xml was changed."), std::string::npos)
                    << result.err;
            }
        } else {
            EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
            EXPECT_TRUE(read_file(file) == before);
            EXPECT_EQ(dated_copies(folder), copies);
            if (result.err.find("cannot write to standard output") != std::string::npos ||
                result.err.find("cannot write the report") != std::string::npos)
                ++refused_before;
        }
    }
    EXPECT_GT(refused_before, 0);
    EXPECT_GT(refused_after, 0);
}

// With --wait, every end waits for a key on a console, the ends of a wrong
// command line (a file dropped on a launcher comes after its --wait), of
// --help and of --version included.
TEST(Wait, EveryEndWaitsForAKey) {
    struct Case {
        fs::path program;
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {guard_executable(), {"--wait", "dropped.xml"}, 2},
        {guard_executable(), {"--bogus", "--wait"}, 2},
        {guard_executable(), {"--restore", "--recreate", "--wait"}, 2},
        {guard_executable(), {"--help", "--wait"}, 0},
        {guard_executable(), {"--wait", "--version"}, 0},
        {preview_executable(), {"--wait", "dropped.xml"}, 2},
        {preview_executable(), {"--version", "--wait"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.filename().string() + " " + c.arguments[0] + " " + c.arguments[1]);
        ScratchFolder scratch;
        RunLimits limits;
        limits.terminal_input = true;
        limits.timeout_seconds = 20;
        RunningTool running(c.program, scratch.path(), c.arguments, limits);
        EXPECT_TRUE(running.wait_for("Press a key to close this window.")) << running.output();
        running.answer("x");
        const ToolResult result = running.finish();
        EXPECT_EQ(result.exit_status, c.status) << result.err;
    }
}

} // namespace
} // namespace frustum_sync::testing
#endif
