// The save under faults, through the real binary: after each, the run ended
// with status 0 and the view-group file holds its new content complete, or with
// status 1, one line on stderr and the old content complete; and no temporary
// file is left beside it.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "run/small_view_groups.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

class SaveFaults : public ::testing::Test {
protected:
    ScratchFolder scratch;
    fs::path file = view_groups_file(scratch.path());
    fs::path folder = file.parent_path();

    void SetUp() override {
        write_file(file, kFile);
        write_file(scratch.path() / "data" / "frustum_0.csv", kSmallFrustumFile);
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

    // The run either saved `saved` whole (status 0) or failed with one line
    // and left `old` whole (status 1); nothing else is beside the file.
    void expect_whole_outcome(const ToolResult& result, const std::string& old,
                              const std::string& saved,
                              const std::set<std::string>& entries = {"ViewGroups.xml"}) const {
        EXPECT_EQ(result.end_signal, 0);
        if (result.exit_status == 0) {
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(read_file(file) == saved) << "the saved file is not the new content";
        } else {
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_TRUE(read_file(file) == old) << "the old file changed: " << result.err;
        }
        EXPECT_EQ(folder_entries(), entries);
    }
};

// An indented file with a comment, longer than its saved form.
const std::string kLongFile =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<!-- " + std::string(300, '=') +
    " -->\n" + kFile;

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

TEST_F(SaveFaults, InPlaceRewriteLeavesExactlyTheNewBytes) {
    // The folder refuses new files, the file is writable: whether the old file
    // is shorter or longer than its saved form, the result is the saved form
    // exactly, length included.
    for (const std::string& old : {kFile, kLongFile}) {
        SCOPED_TRACE(old.size());
        write_file(file, old);
        fs::permissions(file, fs::perms(0666));
        fs::permissions(folder, fs::perms(0555));
        const ToolResult result = run_tool_limited(scratch.path(), {.unprivileged = true});
        fs::permissions(folder, fs::perms(0755));
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(read_file(file), kSaved);
        EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
    }
}

TEST_F(SaveFaults, TooFewFileHandlesNeverCostTheOldFile) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need file handles of their own and report
    // false faults when there are none.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    // From too few handles to load anything (fewer than four cannot even start
    // the program) to enough for the whole save, with
    // and without a limit on the file size; somewhere in between the temporary
    // file cannot be made, which must fail the run, not rewrite in place.
    bool temporary_refused = false;
    // The size limit lets the diagnostic through but not the new file.
    for (const long long size_limit : {-1LL, static_cast<long long>(kSaved.size()) - 100}) {
        for (long long handles = 4; handles <= 8; ++handles) {
            SCOPED_TRACE("handles " + std::to_string(handles) + ", size limit " +
                         std::to_string(size_limit));
            write_file(file, kFile);
            RunLimits limits;
            limits.open_files_limit = handles;
            limits.file_size_limit = size_limit;
            const ToolResult result = run_tool_limited(scratch.path(), limits);
            expect_whole_outcome(result, kFile, kSaved);
            if (result.err.find("temporary file") != std::string::npos) temporary_refused = true;
        }
    }
    EXPECT_TRUE(temporary_refused);
}

TEST_F(SaveFaults, FullFileSystemNeverCostsTheOldFile) {
    // A small file system of its own for the folder, left without free blocks
    // or without free inodes by a filler.
    if (!running_as_root()) GTEST_SKIP() << "mounting a small file system needs root";
    struct Case {
        const char* name;
        const char* options;
        bool fill_inodes;
    };
    for (const Case& c : {Case{"no free block", "size=64k,mode=0755", false},
                          Case{"no free inode", "size=1m,nr_inodes=16,mode=0755", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, c.options) != 0)
            GTEST_SKIP() << "cannot mount a small file system here";
        struct Unmount {
            const fs::path& at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount{folder};
        write_file(file, kFile);
        const fs::path filler = folder / "filler";
        fs::create_directories(filler);
        if (c.fill_inodes) {
            for (int i = 0;; ++i) {
                std::error_code error;
                std::ofstream out(filler / std::to_string(i));
                if (!out) break;
            }
        } else {
            std::ofstream out(filler / "blocks", std::ios::binary);
            const std::string block(4096, 'x');
            while (out.write(block.data(), block.size()))
                out.flush();
        }
        const ToolResult result = run_tool(scratch.path());
        EXPECT_EQ(result.exit_status, 1) << result.err;
        expect_whole_outcome(result, kFile, kSaved, {"ViewGroups.xml", "filler"});
    }
}

TEST_F(SaveFaults, InterruptionLeavesOneWholeFileAndNothingBeside) {
    // A file large enough for its save to take a while, interrupted by each of
    // the signals that end a run from a terminal or a service manager, at
    // moments spread over the run; in a writable folder (temporary file) and
    // in one that refuses new files (in-place rewrite).
    const std::string big = wide_view_groups(200000);
    write_file(file, big);
    fs::permissions(file, fs::perms(0666));
    const auto started = std::chrono::steady_clock::now();
    const ToolResult plain = run_tool(scratch.path());
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    const auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const std::string saved = read_file(file);

    for (const bool read_only_folder : {false, true}) {
        for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            for (int step = 1; step <= 6; ++step) {
                SCOPED_TRACE(std::string(read_only_folder ? "in place" : "temporary file") +
                             ", signal " + std::to_string(signal_number) + ", step " +
                             std::to_string(step));
                write_file(file, big);
                fs::permissions(file, fs::perms(0666));
                if (read_only_folder) fs::permissions(folder, fs::perms(0555));
                RunLimits limits;
                limits.unprivileged = read_only_folder;
                limits.signal = signal_number;
                limits.signal_after_microseconds = run_time.count() * step / 6;
                const ToolResult result = run_tool_limited(scratch.path(), limits);
                fs::permissions(folder, fs::perms(0755));
                const std::string now = read_file(file);
                EXPECT_TRUE(now == big || now == saved) << "a file cut short: " << now.size();
                EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
            }
        }
    }
}

} // namespace
} // namespace frustum_sync::testing

#endif
