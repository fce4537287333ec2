// The preview's save check against the save itself, through the real binaries:
// in each situation the preview says what a run then does (replace the file,
// rewrite it in place, or fail with the very diagnostic the run prints), and
// creates nothing.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "run/small_view_groups.h"
#include "support/rigs.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

enum class Verdict { replace, in_place, refused };

// One situation, laid out in a scratch folder.
struct Rig {
    fs::path working; // where the programs run
    RunLimits limits; // how they run
    std::string skip; // why this machine cannot lay it out; empty: it can
    std::function<void()> undo = [] {};
};

struct Case {
    const char* name;
    Verdict verdict;
    const char* words; // in the save line or the diagnostic
    std::function<Rig(const fs::path& scratch, const fs::path& file)> lay_out;
};

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Removes `name` in the folder `folder` and everything under it, however deep,
// one folder at a time.
void remove_tree_at(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(folder, name, 0);
        return;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd/" + std::to_string(fd)))
        names.push_back(entry.path().filename().string());
    for (const std::string& inner : names)
        remove_tree_at(fd, inner.c_str());
    ::close(fd);
    ::unlinkat(folder, name, AT_REMOVEDIR);
}

// The folders of a working folder deeper than PATH_MAX: 25 levels of 200
// characters under `scratch`/deep, reached through three links that each skip
// part of the way, so that the path the programs get is short.
fs::path deep_working_folder(const fs::path& scratch) {
    const std::string level(200, 'd');
    fs::create_directories(scratch / "deep");
    int fd = ::open((scratch / "deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string part;
    int parts = 0;
    fs::path reached = scratch;
    for (int i = 1; i <= 25; ++i) {
        ::mkdirat(fd, level.c_str(), 0755);
        const int inner = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        part += (part.empty() ? "" : "/") + level;
        if (i % 9 == 0 || i == 25) {
            // A link from where the last part ended to here.
            const std::string link = "w" + std::to_string(++parts);
            const std::string target = (parts == 1 ? "deep/" : "") + part;
            if (::symlink(target.c_str(), (reached / link).c_str()) != 0) return {};
            reached /= link;
            part.clear();
        }
        ::close(fd);
        fd = inner;
    }
    ::close(fd);
    return reached;
}

// A plain rig: a view-group file that a first run fills, one frustum file,
// everything readable by everyone.
void lay_out_files(const fs::path& working, const std::string& old = kFile) {
    const fs::path file = view_groups_file(working);
    write_file(file, old);
    write_file(working / "data" / "frustum_0.csv", kSmallFrustumFile);
    fs::permissions(file, fs::perms(0644));
    fs::permissions(working / "data" / "frustum_0.csv", fs::perms(0644));
    for (fs::path folder = file.parent_path(); folder != working; folder = folder.parent_path())
        fs::permissions(folder, fs::perms(0755));
    fs::permissions(working / "data", fs::perms(0755));
}

constexpr uid_t kNobody = 65534;
// A hard file-size limit far above every file of these rigs.
constexpr long long kHighHardLimit = 1LL << 40;

// The file's identity: a replacement gives the name a new one, an in-place
// rewrite keeps it.
ino_t file_number(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The size of the file that a run saves for the view-group file `old`, found
// by a run in a folder of its own. (A limit at the saved size of the small file
// would also cut the preview's report, which goes to a file here.)
long long saved_size(const std::string& old) {
    const ScratchFolder probe;
    lay_out_files(probe.path(), old);
    if (run_tool(probe.path()).exit_status != 0) return 0;
    return static_cast<long long>(fs::file_size(view_groups_file(probe.path())));
}

enum class Way { temporary_file, in_place };
enum class SizeLimit {
    old_size,           // the old file's size, below the saved size
    old_size_soft_only, // the same as the soft limit, under a far higher hard limit
    saved_size,         // exactly the saved size
};

// A view-group file of 100 groups saved under a file-size limit, through a
// temporary file, or in place: run by "nobody" in a folder that takes no new
// file.
Rig size_limited(const fs::path& scratch, const fs::path& file, Way way, SizeLimit limit) {
    Rig rig;
    const std::string old = wide_view_groups(100);
    lay_out_files(scratch, old);
    if (way == Way::in_place) {
        if (!running_as_root()) rig.skip = "running as another user needs root";
        fs::permissions(file, fs::perms(0666));
        fs::permissions(file.parent_path(), fs::perms(0555));
        rig.limits.unprivileged = true;
    }
    rig.limits.file_size_limit =
        limit == SizeLimit::saved_size ? saved_size(old) : static_cast<long long>(old.size());
    if (limit == SizeLimit::old_size_soft_only) rig.limits.file_size_hard_limit = kHighHardLimit;
    return rig;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"an append-only file (chattr +a)", Verdict::refused, "cannot open the file for writing",
         [](const fs::path&, const fs::path& file) {
             Rig rig;
             const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
             int flags = 0;
             if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
                 rig.skip = "cannot read the file's flags here";
             } else {
                 flags |= FS_APPEND_FL;
                 if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
                     rig.skip = "cannot make a file append-only here (needs root)";
             }
             if (fd >= 0) ::close(fd);
             rig.undo = [file] {
                 const int undo_fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                 int undo_flags = 0;
                 if (::ioctl(undo_fd, FS_IOC_GETFLAGS, &undo_flags) == 0) {
                     undo_flags &= ~FS_APPEND_FL;
                     ::ioctl(undo_fd, FS_IOC_SETFLAGS, &undo_flags);
                 }
                 ::close(undo_fd);
             };
             return rig;
         }},
        {"a file that is the target of a bind mount", Verdict::refused, "Device or resource busy",
         [](const fs::path& scratch, const fs::path& file) {
             Rig rig;
             const fs::path other = scratch / "other.xml";
             write_file(other, kFile);
             if (::mount(other.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0)
                 rig.skip = "cannot bind-mount a file here (needs root)";
             else
                 rig.undo = [file] { ::umount2(file.c_str(), MNT_DETACH); };
             return rig;
         }},
        {"another user's file in a sticky folder", Verdict::in_place, "sticky",
         [](const fs::path&, const fs::path& file) {
             Rig rig;
             if (!running_as_root()) rig.skip = "running as another user needs root";
             fs::permissions(file, fs::perms(0666));
             ::chmod(file.parent_path().c_str(), 01777);
             rig.limits.unprivileged = true;
             return rig;
         }},
        {"another user's group-writable file, saved by a member of its group", Verdict::in_place,
         "its owner or group is not the user's",
         [](const fs::path&, const fs::path& file) {
             Rig rig;
             if (!running_as_root()) rig.skip = "running as another user needs root";
             ::chown(file.c_str(), 0, 5000);
             fs::permissions(file, fs::perms(0664));
             fs::permissions(file.parent_path(), fs::perms(0777));
             rig.limits.unprivileged = true;
             rig.limits.extra_group = 5000;
             return rig;
         }},
        // The folder's stickiness stops no one in their own folder: the one
        // reason is the owner, which a new file could not keep.
        {"another user's file in a sticky folder of the user's own", Verdict::in_place,
         "because its owner or group is not the user's, which a new file could not keep; the "
         "file keeps",
         [](const fs::path&, const fs::path& file) {
             Rig rig;
             if (!running_as_root()) rig.skip = "running as another user needs root";
             fs::permissions(file, fs::perms(0666));
             ::chown(file.parent_path().c_str(), kNobody, kNobody);
             ::chmod(file.parent_path().c_str(), 01777);
             rig.limits.unprivileged = true;
             return rig;
         }},
        {"the user's own file in a sticky folder", Verdict::replace,
         "a run replaces the view-group file by a new file",
         [](const fs::path&, const fs::path& file) {
             // The folder's stickiness stops others, never the file's owner.
             Rig rig;
             if (!running_as_root()) rig.skip = "running as another user needs root";
             ::chown(file.c_str(), kNobody, kNobody);
             ::chmod(file.parent_path().c_str(), 01777);
             rig.limits.unprivileged = true;
             return rig;
         }},
        {"a chain of links longer than PATH_MAX", Verdict::refused,
         "cannot work out where the file is",
         [](const fs::path&, const fs::path& file) {
             std::string hops;
             for (int i = 0; i < 1500; ++i)
                 hops += "./";
             fs::rename(file, file.parent_path() / "real.xml");
             fs::create_symlink(hops + "second", file);
             fs::create_symlink(hops + "real.xml", file.parent_path() / "second");
             return Rig{};
         }},
        {"a link in a folder that takes no new file, to a file in one that does", Verdict::replace,
         "a run replaces the view-group file by a new file",
         [](const fs::path& scratch, const fs::path& file) {
             Rig rig;
             if (!running_as_root()) rig.skip = "running as another user needs root";
             const fs::path target = scratch / "real" / "ViewGroups.xml";
             write_file(target, kFile);
             // The user's own file, which a new file of theirs can replace.
             if (::chown(target.c_str(), kNobody, kNobody) != 0)
                 rig.skip = "cannot give the file away";
             fs::permissions(target, fs::perms(0666));
             fs::permissions(target.parent_path(), fs::perms(0777));
             fs::remove(file);
             fs::create_symlink(target, file);
             fs::permissions(file.parent_path(), fs::perms(0555));
             rig.limits.unprivileged = true;
             return rig;
         }},
        {"an in-place rewrite that the file-size limit would cut", Verdict::refused, "ulimit -f",
         [](const fs::path& scratch, const fs::path& file) {
             return size_limited(scratch, file, Way::in_place, SizeLimit::old_size);
         }},
        {"a temporary file that the file-size limit would cut", Verdict::refused, "File too large",
         [](const fs::path& scratch, const fs::path& file) {
             return size_limited(scratch, file, Way::temporary_file, SizeLimit::old_size);
         }},
        {"an in-place rewrite that the soft file-size limit would cut, under a higher hard limit",
         Verdict::refused, "ulimit -f",
         [](const fs::path& scratch, const fs::path& file) {
             return size_limited(scratch, file, Way::in_place, SizeLimit::old_size_soft_only);
         }},
        {"a temporary file that the soft file-size limit would cut, under a higher hard limit",
         Verdict::refused, "File too large",
         [](const fs::path& scratch, const fs::path& file) {
             return size_limited(scratch, file, Way::temporary_file, SizeLimit::old_size_soft_only);
         }},
        {"an in-place rewrite exactly at the file-size limit", Verdict::in_place,
         "its folder does not let this user add a file",
         [](const fs::path& scratch, const fs::path& file) {
             return size_limited(scratch, file, Way::in_place, SizeLimit::saved_size);
         }},
        {"a temporary file exactly at the file-size limit", Verdict::replace,
         "a run replaces the view-group file by a new file",
         [](const fs::path& scratch, const fs::path& file) {
             return size_limited(scratch, file, Way::temporary_file, SizeLimit::saved_size);
         }},
        {"a working folder deeper than PATH_MAX", Verdict::replace,
         "a run replaces the view-group file by a new file",
         [](const fs::path& scratch, const fs::path&) {
             Rig rig;
             rig.working = deep_working_folder(scratch);
             if (rig.working.empty()) {
                 rig.skip = "cannot make the deep folder here";
                 return rig;
             }
             lay_out_files(rig.working);
             rig.undo = [scratch] {
                 const int fd = ::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                 remove_tree_at(fd, "deep");
                 ::close(fd);
             };
             return rig;
         }},
    };
    return all;
}

std::string after(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : "(not found) " + text;
}

TEST(SaveCheck, PreviewSaysWhatTheRunThenDoes) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        lay_out_files(scratch.path());
        Rig rig = c.lay_out(scratch.path(), view_groups_file(scratch.path()));
        if (rig.working.empty()) rig.working = scratch.path();
        fs::permissions(scratch.path(), fs::perms(0755));
        if (!rig.skip.empty()) {
            rig.undo();
            std::cout << "[  SKIPPED ] " << c.name << ": " << rig.skip << "\n";
            continue;
        }
        const fs::path file = view_groups_file(rig.working);
        const std::string old = read_file(file);
        const std::set<std::string> before = entries(file.parent_path());

        const ToolResult preview = run_preview_limited(rig.working, {}, rig.limits);
        EXPECT_EQ(entries(file.parent_path()), before) << "the preview created a file";
        EXPECT_TRUE(read_file(file) == old) << "the preview changed the file";
        const ino_t number_before = file_number(file);
        const ToolResult run = run_tool_limited(rig.working, rig.limits);
        const ino_t number_after = file_number(file);
        rig.undo();

        switch (c.verdict) {
        case Verdict::replace:
        case Verdict::in_place: {
            EXPECT_EQ(preview.exit_status, 0) << preview.err;
            const std::size_t save = preview.out.find("\nSave: ");
            ASSERT_NE(save, std::string::npos) << preview.out;
            // The save line, with the lines it wraps onto joined again.
            std::string line;
            for (std::size_t at = save + 1;;) {
                const std::size_t end = preview.out.find('\n', at);
                line += preview.out.substr(at, end - at);
                if (end == std::string::npos || preview.out.compare(end + 1, 2, "  ") != 0) break;
                line += ' ';
                at = end + 3;
            }
            EXPECT_NE(line.find(c.words), std::string::npos) << line;
            EXPECT_NE(line.find(c.verdict == Verdict::in_place
                                    ? "a run rewrites the view-group file in place, because "
                                    : "a run replaces the view-group file by a new file"),
                      std::string::npos)
                << line;
            EXPECT_EQ(run.exit_status, 0) << run.err;
            if (c.verdict == Verdict::in_place) {
                EXPECT_EQ(number_after, number_before) << "the run replaced the file";
            } else {
                EXPECT_NE(number_after, number_before) << "the run rewrote the file in place";
            }
            break;
        }
        case Verdict::refused: {
            EXPECT_EQ(preview.exit_status, 1) << preview.out;
            const std::string said =
                after(preview.err, "frustum-sync-preview: error: a run would fail at the save: ");
            EXPECT_NE(said.find(c.words), std::string::npos) << said;
            EXPECT_NE(preview.out.find("\nSave: a run would fail: "), std::string::npos)
                << preview.out;
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(after(run.err, "frustum-sync: error: "), said);
            break;
        }
        }
    }
}

TEST(SaveCheck, PreviewWarnsAboutAFileWithMoreThanOneName) {
    ScratchFolder scratch;
    lay_out_files(scratch.path());
    const fs::path file = view_groups_file(scratch.path());
    fs::create_hard_link(file, scratch.path() / "second-name.xml");
    const ToolResult preview = run_preview(scratch.path());
    EXPECT_EQ(preview.exit_status, 0) << preview.err;
    EXPECT_NE(unwrapped(without_cr(preview.out))
                  .find("warning: the view-group file has 2 names (hard links): a run gives "
                        "this name a new file, and the other names keep the old content"),
              std::string::npos)
        << preview.out;
    // What the warning says.
    const ToolResult run = run_tool(scratch.path());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(file), kSaved);
    EXPECT_EQ(read_file(scratch.path() / "second-name.xml"), kFile);
}

} // namespace
} // namespace frustum_sync::testing

#endif
