// The save under faults, through the real binary: after each, the run ended
// with status 0 and the view-group file holds its new content complete, or with
// status 1, one line on stderr and the old content complete; and no temporary
// file is left beside it.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run/small_view_groups.h"
#include "support/rigs.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

// Rules for the test library that fails system calls (RunLimits::system_call_faults)
// that send each save down one path: through an unnamed temporary file (the
// default here), through a named one (as on a file system without unnamed
// files), or in place (as in a folder that takes no new file). The last path
// is also taken the way users meet it, without the library: run by "nobody"
// in a folder that only root may add files to (folder_takes_no_new_file).
struct SavePath {
    const char* name;
    std::string rules;
    bool folder_takes_no_new_file = false;
};
const SavePath kUnnamedTemporary{"unnamed temporary file", ""};
const SavePath kNamedTemporary{"named temporary file",
                               "openat-tmpfile:*:e" + std::to_string(EOPNOTSUPP) + ";"};
const SavePath kInPlace{"in place", "openat-tmpfile:*:e" + std::to_string(EACCES) + ";"};
const SavePath kInPlaceForNobody{"in place, as nobody in a folder that takes no new file", "",
                                 true};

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

    // Runs frustum-sync under `limits`, and for a path with
    // folder_takes_no_new_file as "nobody", with the file writable by all in a
    // folder that only root may add files to.
    ToolResult run_on(const SavePath& path, RunLimits limits) const {
        if (!path.folder_takes_no_new_file) return run_tool_limited(scratch.path(), limits);
        fs::permissions(file, fs::perms(0666));
        fs::permissions(folder, fs::perms(0555));
        limits.unprivileged = true;
        const ToolResult result = run_tool_limited(scratch.path(), limits);
        fs::permissions(folder, fs::perms(0755));
        return result;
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

TEST_F(SaveFaults, RefusalsBeforeTheFirstByteLeaveTheOldFileComplete) {
    // A temporary file that the file-size limit cuts, a read-only file, a file
    // that cannot be opened for an I/O error, and an in-place rewrite that the
    // file-size limit would cut: each run fails with its own diagnostic and
    // the old file complete, with nothing beside it.
    struct Case {
        const char* name;
        std::function<RunLimits()> lay_out; // sets up the rig, and how the run goes
        const char* said;                   // in the diagnostic
    };
    const Case cases[] = {
        {"a temporary file that the file-size limit cuts before its last byte",
         [] {
             // Room for the diagnostic, not for the new file.
             RunLimits limits;
             limits.file_size_limit = static_cast<long long>(kSaved.size()) - 1;
             return limits;
         },
         "ViewGroups.xml: cannot write the file"},
        // Only a refusal for lack of permission asks for a writable file.
        {"a read-only file",
         [this] {
             fs::permissions(file, fs::perms(0444));
             return RunLimits{.unprivileged = true};
         },
         "ViewGroups.xml: cannot open the file for writing: Permission denied; the file must be "
         "writable for the user who runs frustum-sync\n"},
        {"an I/O error opening the file for writing",
         [] {
             // The run's first openat: its reads go through open.
             RunLimits limits;
             limits.system_call_faults = "openat:1:e5";
             return limits;
         },
         "ViewGroups.xml: cannot open the file for writing: Input/output error\n"},
        {"an in-place rewrite that the file-size limit would cut",
         [] {
             RunLimits limits;
             limits.system_call_faults = kInPlace.rules.c_str();
             limits.file_size_limit = static_cast<long long>(kSaved.size()) - 1;
             return limits;
         },
         "larger than this process may write to a file (ulimit -f); the file is unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, kFile);
        fs::permissions(file, fs::perms(0644));
        const ToolResult result = run_tool_limited(scratch.path(), c.lay_out());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        expect_whole_outcome(result, kFile, kSaved);
    }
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

struct Ownership {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

Ownership ownership_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return {status.st_uid, status.st_gid, static_cast<mode_t>(status.st_mode & 07777)};
}

::testing::AssertionResult same_ownership(const Ownership& expected, const Ownership& found) {
    if (expected.uid == found.uid && expected.gid == found.gid && expected.mode == found.mode)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected " << expected.uid << ":" << expected.gid << " " << std::oct << expected.mode
           << ", found " << std::dec << found.uid << ":" << found.gid << " " << std::oct
           << found.mode;
}

constexpr uid_t kNobody = 65534;

TEST_F(SaveFaults, OwnerGroupAndEveryModeBitStay) {
    // Run by root: the replacement has the old file's owner, group and mode,
    // setuid, setgid and sticky included (changing the owner clears the first
    // two, so the order of the steps shows here).
    if (!running_as_root()) GTEST_SKIP() << "giving a file to other users needs root";
    for (const mode_t mode : {0640u, 02664u, 01644u, 06644u}) {
        for (const auto& [uid, gid] : {std::pair<uid_t, gid_t>{0, 0}, {1234, 5000}, {0, 5000}}) {
            SCOPED_TRACE(std::to_string(uid) + ":" + std::to_string(gid) + " mode " +
                         std::to_string(mode));
            write_file(file, kFile);
            ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
            ASSERT_EQ(::chmod(file.c_str(), mode), 0);
            const ToolResult result = run_tool(scratch.path());
            EXPECT_EQ(result.exit_status, 0) << result.err;
            EXPECT_EQ(read_file(file), kSaved);
            EXPECT_TRUE(same_ownership({uid, gid, mode}, ownership_of(file)));
            EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
        }
    }
}

ino_t inode_of(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// setuid and setgid never come onto a file whose owner or group changed.
::testing::AssertionResult no_privilege_given_away(const Ownership& old, const Ownership& found) {
    if ((old.uid == found.uid && old.gid == found.gid) || (found.mode & 06000) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "setuid or setgid on a file whose owner changed: " << found.uid << ":" << found.gid
           << " " << std::oct << found.mode;
}

TEST_F(SaveFaults, ReplacementByAnotherUserKeepsTheGroupWhereItMay) {
    // A file of root's, group 5000, which "nobody" may change, in a folder that
    // takes new files: a new file made by "nobody" could not be given root as
    // its owner, so the file is rewritten in place and keeps its owner, group
    // and mode, whether or not "nobody" is in group 5000; the preview says so.
    if (!running_as_root()) GTEST_SKIP() << "running as another user needs root";
    struct Case {
        long long extra_group;
        mode_t mode;
        Ownership expected;
    };
    for (const Case& c : {Case{5000, 0664, {0, 5000, 0664}}, Case{5000, 02664, {0, 5000, 02664}},
                          Case{-1, 0666, {0, 5000, 0666}}}) {
        SCOPED_TRACE("extra group " + std::to_string(c.extra_group) + ", mode " +
                     std::to_string(c.mode));
        write_file(file, kFile);
        ASSERT_EQ(::chown(file.c_str(), 0, 5000), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const ino_t inode = inode_of(file);
        fs::permissions(folder, fs::perms(0777));
        RunLimits limits;
        limits.unprivileged = true;
        limits.extra_group = c.extra_group;
        const ToolResult preview = run_preview_limited(scratch.path(), {}, limits);
        const ToolResult result = run_tool_limited(scratch.path(), limits);
        fs::permissions(folder, fs::perms(0755));
        EXPECT_NE(unwrapped(preview.out)
                      .find("Save: a run rewrites the view-group file in place, because its "
                            "owner or group is not the user's, which a new file could not keep;"),
                  std::string::npos)
            << preview.out << preview.err;
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(read_file(file), kSaved);
        EXPECT_TRUE(same_ownership(c.expected, ownership_of(file)));
        EXPECT_TRUE(no_privilege_given_away({0, 5000, c.mode}, ownership_of(file)));
        EXPECT_EQ(inode_of(file), inode) << "not rewritten in place";
        EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
    }
}

TEST_F(SaveFaults, RootWhoseOwnerChangeIsRefusedRewritesInPlace) {
    // Root's save where the system refuses to give the new file its owner (a
    // user namespace without that owner, a network file system that maps root
    // to nobody): the temporary file goes, and the file is rewritten in place
    // with its owner, group and every mode bit, setuid and setgid included.
    if (!running_as_root()) GTEST_SKIP() << "giving a file to other users needs root";
    for (const int error : {EINVAL, EIO, EPERM}) {
        SCOPED_TRACE("errno " + std::to_string(error));
        write_file(file, kFile);
        const Ownership old{1, 4, 06660}; // daemon:adm -rwSrwS---
        ASSERT_EQ(::chown(file.c_str(), old.uid, old.gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), old.mode), 0);
        const ino_t inode = inode_of(file);
        RunLimits limits;
        const std::string rules = "fchown:*:e" + std::to_string(error);
        limits.system_call_faults = rules.c_str();
        const ToolResult result = run_tool_limited(scratch.path(), limits);
        EXPECT_NE(result.faults_applied.find("fchown 1"), std::string::npos)
            << result.faults_applied;
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(read_file(file), kSaved);
        EXPECT_TRUE(same_ownership(old, ownership_of(file)));
        EXPECT_TRUE(no_privilege_given_away(old, ownership_of(file)));
        EXPECT_EQ(inode_of(file), inode) << "not rewritten in place";
        EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
    }
}

TEST_F(SaveFaults, InPlaceRewriteByAUserKeepsSetuidAndSetgidAsLinuxLets) {
    // A file rewritten in place by a user other than root ("nobody", in a
    // folder that takes no new file), as README says: Linux clears setuid
    // whenever such a user writes the file, its owner included, and setgid
    // when that user is not in the file's group or the group may execute it.
    // Root's own writes keep both (OwnerGroupAndEveryModeBitStay).
    if (!running_as_root()) GTEST_SKIP() << "running as another user needs root";
    struct Case {
        const char* what;
        uid_t owner;
        long long extra_group; // of "nobody"; -1: none
        mode_t mode, after;
    };
    const Case cases[] = {
        {"the owner, not in the group", kNobody, -1, 06664, 0664},
        {"the owner, in the group", kNobody, 5000, 06664, 02664},
        {"another user, in the group", 0, 5000, 02666, 02666},
        {"another user, not in the group", 0, -1, 02666, 0666},
        {"another user, in a group that may execute", 0, 5000, 02676, 0676},
        {"another user, setuid", 0, 5000, 04666, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, kFile);
        ASSERT_EQ(::chown(file.c_str(), c.owner, 5000), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const ino_t inode = inode_of(file);
        fs::permissions(folder, fs::perms(0555));
        RunLimits limits;
        limits.unprivileged = true;
        limits.extra_group = c.extra_group;
        const ToolResult result = run_tool_limited(scratch.path(), limits);
        fs::permissions(folder, fs::perms(0755));
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(read_file(file), kSaved);
        EXPECT_EQ(inode_of(file), inode) << "not rewritten in place";
        EXPECT_TRUE(same_ownership({c.owner, 5000, c.after}, ownership_of(file)));
    }
}

// The bytes of a POSIX ACL as the kernel stores it in system.posix_acl_access:
// owner rw, user 1234 rw, owning group r, mask rw, others r.
std::string access_control_list() {
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(2, 4); // version
    struct Entry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    for (const Entry& entry :
         {Entry{0x01, 6, 0xffffffff}, Entry{0x02, 6, 1234}, Entry{0x04, 4, 0xffffffff},
          Entry{0x10, 6, 0xffffffff}, Entry{0x20, 4, 0xffffffff}}) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}

std::string extended_attribute(const fs::path& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0) return "(none: " + std::string(std::strerror(errno)) + ")";
    value.resize(static_cast<std::size_t>(size));
    return value;
}

TEST_F(SaveFaults, WhoMayReadTheFileStaysOrTheSaveFails) {
    // The ACL says who besides the owner and group may read the file; user.*
    // attributes belong to the user. Both go with the file through the save,
    // and a new file that cannot be given them does not replace the old one.
    // The SELinux label goes with it where the system lets the user set it
    // (root here); where it does not, the new file gets the folder's label and
    // the save goes on.
    struct Case {
        const char* name;
        std::string value;
        bool required;
    };
    for (const Case& c : {Case{"user.x", "kept", true},
                          Case{"system.posix_acl_access", access_control_list(), true},
                          Case{"security.selinux", "system_u:object_r:etc_t:s0", false}}) {
        // Kept, and then not given to the new file, for lack of permission or
        // of room.
        for (const int error : {0, EPERM, ENOSPC}) {
            SCOPED_TRACE(std::string(c.name) + ", errno " + std::to_string(error));
            fs::remove(file); // a new file, with no attribute of the case before
            write_file(file, kFile);
            if (::setxattr(file.c_str(), c.name, c.value.data(), c.value.size(), 0) != 0) {
                const std::string reason = std::strerror(errno);
                std::cout << "[  SKIPPED ] this file system takes no " << c.name << ": " << reason
                          << "\n";
                break;
            }
            const mode_t mode = ownership_of(file).mode;
            RunLimits limits;
            const std::string rules = "fsetxattr:*:e" + std::to_string(error);
            if (error != 0) limits.system_call_faults = rules.c_str();
            const ToolResult result = run_tool_limited(scratch.path(), limits);
            if (error != 0) {
                EXPECT_NE(result.faults_applied.find("fsetxattr 1 e"), std::string::npos)
                    << "the attribute was not set: " << result.faults_applied;
            }
            if (error != 0 && c.required) {
                EXPECT_EQ(result.exit_status, 1);
                EXPECT_NE(result.err.find(std::string(c.name) + " (the file is unchanged)"),
                          std::string::npos)
                    << result.err;
                expect_whole_outcome(result, kFile, kSaved);
            } else {
                EXPECT_EQ(result.exit_status, 0) << result.err;
                EXPECT_EQ(read_file(file), kSaved);
            }
            if (error == 0 || c.required) {
                EXPECT_TRUE(extended_attribute(file, c.name) == c.value)
                    << extended_attribute(file, c.name);
            }
            EXPECT_EQ(ownership_of(file).mode, mode);
            EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
        }
    }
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
            while (out.write(block.data(), std::ssize(block)))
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

TEST_F(SaveFaults, SignalsWaitUntilTheReplacementIsDone) {
    // Each signal that ends a run, raised at a fixed step: just after the
    // temporary file gets its name (by linkat, or as it is made), and just after
    // the first write of an in-place rewrite; and, in a folder that takes no new
    // file, just after an in-place rewrite goes back to the file's start, after
    // its first write over a longer old file and after it cuts the file. The run
    // ends by that signal, but only once the new file stands whole, with nothing
    // beside it.
    struct Step {
        const SavePath& path;
        const char* call;
        const std::string& old = kFile;
    };
    for (const Step& step :
         {Step{kUnnamedTemporary, "linkat"}, Step{kNamedTemporary, "openat-create"},
          Step{kInPlace, "write"}, Step{kInPlaceForNobody, "lseek", kLongFile},
          Step{kInPlaceForNobody, "write", kLongFile},
          Step{kInPlaceForNobody, "ftruncate", kLongFile}}) {
        if (step.path.folder_takes_no_new_file && !running_as_root()) {
            std::cout << "[  SKIPPED ] " << step.path.name
                      << ": running as another user needs root\n";
            continue;
        }
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
            SCOPED_TRACE(std::string(step.path.name) + ", after " + step.call + ", signal " +
                         std::to_string(signal_number));
            write_file(file, step.old);
            RunLimits limits;
            const std::string rules =
                step.path.rules + step.call + ":1:s" + std::to_string(signal_number);
            limits.system_call_faults = rules.c_str();
            const ToolResult result = run_on(step.path, limits);
            EXPECT_NE(result.faults_applied.find(std::string(step.call) + " 1 s"),
                      std::string::npos)
                << "the step was not reached: " << result.faults_applied;
            EXPECT_EQ(result.end_signal, signal_number) << result.err;
            EXPECT_TRUE(read_file(file) == kSaved) << "not the new content";
            EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
        }
    }
}

TEST_F(SaveFaults, AKilledRunsNamedTemporaryFileGoesWithTheNextSave) {
    // A run killed while its named temporary file exists leaves it; the next
    // save removes it, but nothing that is not certainly a dead run's own: a
    // file of the same form that a live run holds locked, one of another user,
    // a folder of that form, and names of another form (old leftovers and a
    // person's own files among them, one differing only in letter case).
    RunLimits limits;
    const std::string rules = kNamedTemporary.rules + "openat-create:1:s" + std::to_string(SIGKILL);
    limits.system_call_faults = rules.c_str();
    const ToolResult killed = run_tool_limited(scratch.path(), limits);
    ASSERT_EQ(killed.end_signal, SIGKILL);
    std::set<std::string> left = folder_entries();
    ASSERT_EQ(left.size(), 2u) << "the killed run left no temporary file";
    EXPECT_EQ(read_file(file), kFile);

    const fs::path held = folder / ".ViewGroups.xml.frustum-sync-held00";
    const fs::path other = folder / ".ViewGroups.xml.frustum-sync-notours";
    const fs::path held_now = folder / ".ViewGroups.xml.frustum-sync-held0000.tmp";
    const fs::path backup = folder / ".ViewGroups.xml.frustum-sync-backup";
    const fs::path another_users = folder / ".ViewGroups.xml.frustum-sync-nobody00.tmp";
    const fs::path a_folder = folder / ".ViewGroups.xml.frustum-sync-folder00.tmp";
    // The letters of a save's own names are lower case: a person's name of
    // that form that differs in letter case stays.
    const fs::path capitals = folder / ".ViewGroups.xml.frustum-sync-Notes001.tmp";
    for (const fs::path& path : {held, other, held_now, backup, another_users, capitals})
        write_file(path, "");
    fs::create_directory(a_folder);
    const bool root = running_as_root();
    if (root) {
        ASSERT_EQ(::chown(another_users.c_str(), kNobody, kNobody), 0);
    }
    std::set<std::string> kept = {"ViewGroups.xml"};
    for (const fs::path& path : {held, other, held_now, backup, a_folder, capitals})
        kept.insert(path.filename().string());
    if (root)
        kept.insert(another_users.filename().string());
    else
        fs::remove(another_users);
    std::vector<int> locks;
    for (const fs::path& path : {held, held_now}) {
        locks.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(locks.back(), 0);
        ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0);
    }
    const ToolResult next = run_tool(scratch.path());
    for (const int lock : locks)
        ::close(lock);
    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_EQ(read_file(file), kSaved);
    EXPECT_EQ(folder_entries(), kept);
}

// The process of a run started in `working` that a signal has stopped; 0
// while there is none.
pid_t stopped_run_in(const fs::path& working) {
    const fs::path wanted = fs::canonical(working);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (fs::read_symlink(entry.path() / "cwd", error) != wanted || error) continue;
        // The state follows the command's name in parentheses.
        std::ifstream stat_file(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(stat_file)),
                               std::istreambuf_iterator<char>());
        const std::size_t end = stat.rfind(')');
        if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T')
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

TEST_F(SaveFaults, ASecondSaveLeavesALiveRunsNamedTemporaryFileAlone) {
    // A run stopped while its temporary file has a name (given just before the
    // replacement to one made without a name, or from the start) holds it
    // locked: a second save in the same folder, whose sweep sees the name,
    // leaves it, and the first run then ends with its own file in place. The
    // second run works through a folder of its own whose "C:" leads to the
    // same view-group folder, so that the two runs' outputs stay apart.
    struct Case {
        const SavePath& path;
        const char* stopped_after; // a call made while the file has its name
    };
    for (const Case& c : {Case{kUnnamedTemporary, "linkat"}, Case{kNamedTemporary, "fsync"}}) {
        SCOPED_TRACE(c.path.name);
        write_file(file, kFile);
        const ScratchFolder second;
        write_file(second.path() / "data" / "frustum_0.csv", kSmallFrustumFile);
        fs::create_directory_symlink(scratch.path() / "C:", second.path() / "C:");
        const std::string rules = c.path.rules + c.stopped_after + ":1:s" + std::to_string(SIGSTOP);
        RunLimits limits;
        limits.system_call_faults = rules.c_str();
        std::atomic<bool> first_ended = false;
        ToolResult first;
        std::thread first_run([&] {
            first = run_tool_limited(scratch.path(), limits);
            first_ended = true;
        });
        pid_t stopped = 0;
        while (!first_ended && (stopped = stopped_run_in(scratch.path())) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stopped == 0) {
            first_run.join();
            ADD_FAILURE() << "the first run was not stopped: " << first.faults_applied << first.err;
            continue;
        }
        std::set<std::string> named;
        for (const std::string& name : folder_entries())
            if (name != "ViewGroups.xml") named.insert(name);
        EXPECT_EQ(named.size(), 1u) << "the first run's temporary file has no name";

        const ToolResult next = run_tool(second.path());
        EXPECT_EQ(next.exit_status, 0) << next.err;
        std::set<std::string> left = folder_entries();
        for (const std::string& name : named)
            EXPECT_EQ(left.count(name), 1u) << "the second save removed " << name;

        ::kill(stopped, SIGCONT);
        first_run.join();
        EXPECT_EQ(first.exit_status, 0) << first.err;
        EXPECT_EQ(read_file(file), kSaved);
        EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
    }
}

TEST_F(SaveFaults, FailingStepOfAnInPlaceRewriteSaysWhatItLeft) {
    // A file whose new content goes out in several pieces, rewritten in place,
    // with one step failing: up to the first write the file is unchanged and
    // the diagnostic says so; from the first write on it says that the file is
    // now incomplete.
    const std::string big = wide_view_groups(50000);
    const std::string incomplete =
        "cannot write the file, which was being rewritten in place and is now incomplete";
    struct Step {
        const char* call; // the call that fails
        int number;       // which one of them
        std::string said; // the diagnostic, up to the system's reason
        bool unchanged;
    };
    for (const Step& step :
         {Step{"fallocate", 1, "cannot reserve room for the new content (the file is unchanged)",
               true},
          Step{"lseek", 1, "cannot write the file (it is unchanged)", true},
          Step{"write", 1, incomplete, false}, Step{"write", 2, incomplete, false},
          Step{"ftruncate", 1, incomplete, false}, Step{"fsync", 1, incomplete, false}}) {
        for (const int error : {ENOSPC, EIO}) {
            const std::string call = step.call + (" " + std::to_string(step.number));
            SCOPED_TRACE(call + ", errno " + std::to_string(error));
            write_file(file, big);
            RunLimits limits;
            const std::string rules = kInPlace.rules + step.call + ":" +
                                      std::to_string(step.number) + ":e" + std::to_string(error);
            limits.system_call_faults = rules.c_str();
            const ToolResult result = run_tool_limited(scratch.path(), limits);
            EXPECT_NE(result.faults_applied.find(call + " e"), std::string::npos)
                << "the step was not reached: " << result.faults_applied;
            EXPECT_EQ(result.end_signal, 0);
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_NE(result.err.find("ViewGroups.xml: " + step.said + ": " + std::strerror(error) +
                                      "\n"),
                      std::string::npos)
                << result.err;
            if (step.unchanged) {
                EXPECT_TRUE(read_file(file) == big) << "the old file changed";
            }
            EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
        }
    }
}

TEST_F(SaveFaults, FailingCloseAfterAConfirmedInPlaceRewriteIsNoFailure) {
    // Count the calls of close() in an in-place save, then fail each in turn:
    // none of them comes before the rewrite is complete and confirmed by
    // fsync, so none fails the run.
    RunLimits counting;
    const std::string counting_rules = kInPlace.rules + "close:*:s0";
    counting.system_call_faults = counting_rules.c_str();
    const ToolResult counted = run_tool_limited(scratch.path(), counting);
    ASSERT_EQ(counted.exit_status, 0) << counted.err;
    long long closes = 0;
    for (std::size_t at = counted.faults_applied.find("close "); at != std::string::npos;
         at = counted.faults_applied.find("close ", at + 1))
        ++closes;
    ASSERT_GT(closes, 0);
    for (long long step = 1; step <= closes; ++step) {
        SCOPED_TRACE("close " + std::to_string(step));
        write_file(file, kFile);
        RunLimits limits;
        const std::string rules =
            kInPlace.rules + "close:" + std::to_string(step) + ":e" + std::to_string(EIO);
        limits.system_call_faults = rules.c_str();
        const ToolResult result = run_tool_limited(scratch.path(), limits);
        EXPECT_NE(result.faults_applied.find("close " + std::to_string(step)), std::string::npos);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(read_file(file), kSaved);
        EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
    }
}

TEST_F(SaveFaults, StickyFolderThatRefusesTheReplacementGetsAnInPlaceRewrite) {
    // A folder like /tmp takes new files from everyone but lets only a file's
    // owner replace it: "nobody" saving root's writable file there rewrites
    // it in place, and it stays root's.
    if (!running_as_root()) GTEST_SKIP() << "running as another user needs root";
    write_file(file, kFile);
    fs::permissions(file, fs::perms(0666));
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const ToolResult result = run_tool_limited(scratch.path(), {.unprivileged = true});
    fs::permissions(folder, fs::perms(0755));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(file), kSaved);
    EXPECT_TRUE(same_ownership({0, 0, 0666}, ownership_of(file)));
    EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
}

TEST_F(SaveFaults, EachSystemCallOfTheSaveFailingInTurn) {
    // Every system call of the run that the test library can fail, failed once
    // in turn (the first, then the second, ...) until a run reaches none, on
    // each save path and with a few reasons. Each run ends with the new file,
    // or with one line and the old file, or, once an in-place rewrite has
    // begun, with the line that says the file is incomplete; never with a
    // file beside it.
    for (const SavePath* path : {&kUnnamedTemporary, &kNamedTemporary, &kInPlace}) {
        for (const int error : {EIO, ENOSPC, EACCES}) {
            for (int step = 1;; ++step) {
                SCOPED_TRACE(std::string(path->name) + ", errno " + std::to_string(error) +
                             ", call " + std::to_string(step));
                write_file(file, kFile);
                RunLimits limits;
                // The counting rule first, so that it also counts (and may fail)
                // the call that sends the save down its path.
                const std::string rules = "any:" + std::to_string(step) + ":e" +
                                          std::to_string(error) + ";" + path->rules;
                limits.system_call_faults = rules.c_str();
                const ToolResult result = run_tool_limited(scratch.path(), limits);
                if (result.faults_applied.find("any ") == std::string::npos) {
                    EXPECT_EQ(result.exit_status, 0) << result.err;
                    EXPECT_GT(step, 10) << "too few calls counted";
                    break;
                }
                EXPECT_EQ(result.end_signal, 0);
                if (result.err.find("incomplete") != std::string::npos) {
                    EXPECT_EQ(result.exit_status, 1);
                    EXPECT_STREQ(path->name, kInPlace.name) << result.err;
                    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
                    EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
                } else {
                    expect_whole_outcome(result, kFile, kSaved);
                }
                if (step > 500) FAIL() << "the calls do not end";
            }
        }
    }
}

TEST_F(SaveFaults, EachSystemCallOfThePreviewFailingInTurn) {
    // The preview's calls failed once in turn, as the save's are above: it
    // ends with status 0, or 1 with one line on stderr; it never changes the
    // file or leaves anything beside it.
    for (const int error : {EIO, EACCES}) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE("errno " + std::to_string(error) + ", call " + std::to_string(step));
            RunLimits limits;
            const std::string rules = "any:" + std::to_string(step) + ":e" + std::to_string(error);
            limits.system_call_faults = rules.c_str();
            const ToolResult result = run_preview_limited(scratch.path(), {}, limits);
            EXPECT_EQ(result.end_signal, 0);
            EXPECT_TRUE(read_file(file) == kFile) << "the preview changed the file";
            EXPECT_EQ(folder_entries(), std::set<std::string>{"ViewGroups.xml"});
            if (result.faults_applied.find("any ") == std::string::npos) {
                EXPECT_EQ(result.exit_status, 0) << result.err;
                break;
            }
            if (result.exit_status != 0) {
                EXPECT_EQ(result.exit_status, 1);
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            }
            if (step > 500) FAIL() << "the calls do not end";
        }
    }
}

} // namespace
} // namespace frustum_sync::testing

#endif
