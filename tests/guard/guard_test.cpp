// End-to-end runs of the real frustum-sync-guard binary: it shows the
// preview's report, asks, and only on a yes keeps a dated copy and writes
// exactly what frustum-sync writes; a file changed while the question is on
// screen, a copy or a save that fails, and every answer leave the file and
// every earlier copy as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "guard/guard_runs.h"
#include "support/files.h"
#include "support/random_rigs.h"
#include "support/rigs.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

const std::string kNotChanged = "ViewGroups.xml was not changed.\n";
const std::string kAskPlain = "Change ViewGroups.xml as shown above? [Y/n] ";
const std::string kAskWarned = "Change ViewGroups.xml as shown above? [y/N] ";
// The first line of every screen of the guard, and the line before its question.
const std::string kFirstLine = "frustum-sync-guard " FRUSTUM_SYNC_VERSION "\n";
const std::string kCopyFirst = "On a yes, ViewGroups.xml as it is now is kept in backup\\ first.\n";

// A rig whose run changes the file and warns about nothing: a first run with
// two frustum files.
void lay_out_plain(const fs::path& folder) {
    lay_out_values(folder, kPlainFile, {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}});
}

// A rig whose run changes the file with a warning: a gap in the numbering.
void lay_out_warned(const fs::path& folder) {
    lay_out_values(folder, kPlainFile, {{"frustum_0.csv", kValues0}, {"frustum_2.csv", kValues1}});
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What frustum-sync writes for the rig that `lay` makes.
std::string frustum_sync_bytes(void (*lay)(const fs::path&)) {
    ScratchFolder scratch;
    lay(scratch.path());
    const ToolResult run = run_tool(scratch.path());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return read_file(view_groups_file(scratch.path()));
}

TEST(Guard, EachAnswerToEachQuestion) {
    struct Case {
        std::optional<std::string> typed; // nothing: the end of the input
        bool goes_on_plain;               // at [Y/n]
        bool goes_on_warned;              // at [y/N]
    };
    // A Windows program that writes to a pipe ends its lines with CR LF: the
    // CR is part of the line end, not of the answer.
    const Case cases[] = {
        {"", true, false},      {"y", true, true},
        {"Y", true, true},      {"YES", true, true},
        {"y\r", true, true},    {"YES\r", true, true},
        {"\r", true, false},    {"n", false, false},
        {"sure", false, false}, {std::nullopt, false, false},
    };
    const std::string plain_written = frustum_sync_bytes(lay_out_plain);
    const std::string warned_written = frustum_sync_bytes(lay_out_warned);
    for (const Case& c : cases) {
        for (const bool warned : {false, true}) {
            std::string shown = c.typed ? "\"" + *c.typed + "\"" : std::string("end of input");
            for (std::size_t cr = shown.find('\r'); cr != std::string::npos; cr = shown.find('\r'))
                shown.replace(cr, 1, "\\r");
            SCOPED_TRACE(shown + (warned ? " at [y/N]" : " at [Y/n]"));
            ScratchFolder scratch;
            warned ? lay_out_warned(scratch.path()) : lay_out_plain(scratch.path());
            const fs::path file = view_groups_file(scratch.path());
            // A row that ends in CR is the whole line as a Windows program
            // writes it, "y\r\n" (typed() would add a line end of the
            // platform's own).
            const Answering answering = !c.typed ? Answering{}
                                        : c.typed->ends_with('\r')
                                            ? Answering{"", {}, *c.typed + "\n"}
                                            : typed(*c.typed);
            const ToolResult result = guard(scratch.path(), answering);
            EXPECT_NE(result.out.find(kCopyFirst + (warned ? kAskWarned : kAskPlain)),
                      std::string::npos)
                << result.out;
            const bool goes_on = warned ? c.goes_on_warned : c.goes_on_plain;
            if (goes_on) {
                EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
                EXPECT_TRUE(read_file(file) == (warned ? warned_written : plain_written));
                const std::vector<std::string> dated = dated_copies(scratch.path());
                ASSERT_EQ(dated.size(), 1u);
                EXPECT_EQ(backup_names(scratch.path()),
                          (std::vector<std::string>{dated[0], "ViewGroups.first.xml"}));
                EXPECT_TRUE(read_file(scratch.path() / "backup" / dated[0]) == kPlainFile);
                EXPECT_TRUE(read_file(scratch.path() / "backup" / "ViewGroups.first.xml") ==
                            kPlainFile);
                EXPECT_TRUE(ends_with(result.out, dated[0] + "\"\n")) << result.out;
            } else {
                EXPECT_EQ(result.exit_status, 3) << result.out << result.err;
                EXPECT_TRUE(read_file(file) == kPlainFile);
                EXPECT_FALSE(fs::exists(scratch.path() / "backup"));
                EXPECT_TRUE(ends_with(result.out, kNotChanged)) << result.out;
            }
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST(Guard, VerdictsWithoutAQuestion) {
    // A run that would fail: the report, the reason, the file as it was.
    {
        ScratchFolder scratch;
        write_file(view_groups_file(scratch.path()), kPlainFile); // no data folder
        const ToolResult result = guard(scratch.path(), typed("y"));
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(ends_with(unwrapped(result.out),
                              "A run would fail (the error below) and leave the view-group file "
                              "as it is.\nWhat to do: The package belongs in the folder that "
                              "holds data\\ (the calibration program's output folder): extract "
                              "all files of the zip there and start frustum-sync.cmd there.\n" +
                                  kNotChanged))
            << result.out;
        EXPECT_EQ(result.out.find("[Y/n]"), std::string::npos);
        EXPECT_EQ(result.err.rfind("frustum-sync-guard: error: cannot list the data folder ", 0),
                  0u)
            << result.err;
        EXPECT_TRUE(read_file(view_groups_file(scratch.path())) == kPlainFile);
        EXPECT_FALSE(fs::exists(scratch.path() / "backup"));
    }
    // Nothing to change: after a change, a second run asks nothing and writes
    // nothing; with warnings it never says "up to date".
    for (const bool warned : {false, true}) {
        SCOPED_TRACE(warned ? "with warnings" : "without warnings");
        ScratchFolder scratch;
        warned ? lay_out_warned(scratch.path()) : lay_out_plain(scratch.path());
        ASSERT_EQ(guard(scratch.path(), typed("y")).exit_status, 0);
        const std::string written = read_file(view_groups_file(scratch.path()));
        const std::vector<std::string> copies = backup_names(scratch.path());
        const ToolResult again = guard(scratch.path(), Answering{});
        EXPECT_EQ(again.exit_status, 0) << again.out << again.err;
        EXPECT_EQ(again.out.find("[Y/n]"), std::string::npos);
        EXPECT_EQ(again.out.find("[y/N]"), std::string::npos);
        EXPECT_TRUE(ends_with(unwrapped(again.out),
                              warned
                                  ? "A run would not change ViewGroups.xml, but the warnings above "
                                    "still stand: a view may not get the values you mean. Nothing "
                                    "was written.\n"
                                  : "ViewGroups.xml is already up to date. Nothing was written.\n"))
            << again.out;
        EXPECT_EQ(again.out.find("up to date"),
                  warned ? std::string::npos : again.out.find("up to date"));
        EXPECT_TRUE(read_file(view_groups_file(scratch.path())) == written);
        EXPECT_EQ(backup_names(scratch.path()), copies);
    }
}

// On random rigs of every kind, a yes writes exactly the bytes frustum-sync
// writes, keeps the bytes from before as its copy, and a run that fails
// fails in both.
TEST(Guard, WritesWhatFrustumSyncWritesOnRandomRigs) {
#ifdef _WIN32
    const std::uint64_t rigs = 40; // each rig starts two processes under Wine
#else
    const std::uint64_t rigs = 120;
#endif
    for (std::uint64_t number = 1; number <= rigs; ++number) {
        const Rig rig = random_rig(number);
        SCOPED_TRACE(rig.what);
        // One rig, run twice from the same files (on Windows the view-group
        // file is the machine's one): frustum-sync, then the guard.
        ScratchFolder scratch;
        lay_out(rig, scratch.path());
        const fs::path file = view_groups_file(scratch.path());
        const bool there = fs::exists(file);
        const std::string before = there ? read_file(file) : std::string();
        const ToolResult run = run_tool(scratch.path());
        const std::string plain = fs::exists(file) ? read_file(file) : std::string();
        if (there)
            write_file(file, before);
        else
            fs::remove(file);
        const ToolResult result = guard(scratch.path(), typed("y"));
        const std::string written = fs::exists(file) ? read_file(file) : std::string();
        EXPECT_TRUE(written == plain);
        if (run.exit_status != 0) {
            EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
            EXPECT_TRUE(written == before);
            continue;
        }
        EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
        const std::vector<std::string> dated = dated_copies(scratch.path());
        if (written == before) {
            EXPECT_TRUE(dated.empty());
        } else {
            ASSERT_EQ(dated.size(), 1u);
            EXPECT_TRUE(read_file(scratch.path() / "backup" / dated[0]) == before);
        }
    }
}

TEST(Guard, AFileChangedWhileTheQuestionIsOnScreenStopsTheSave) {
    struct Case {
        const char* what;
        void (*lay)(const fs::path& folder);
        const std::string& question;
        void (*change)(const fs::path& folder);
        const char* named; // in the diagnostic, naming what changed
    };
    const Case cases[] = {
        {"a frustum file", lay_out_plain, kAskPlain,
         [](const fs::path& folder) {
             write_file(folder / "data" / "frustum_1.csv", changed_frustum_file());
         },
         "frustum_1.csv changed while"},
        {"the view-group file", lay_out_plain, kAskPlain,
         [](const fs::path& folder) { write_file(view_groups_file(folder), kPlainFile + "\n"); },
         "ViewGroups.xml changed while"},
        {"the names in data", lay_out_plain, kAskPlain,
         [](const fs::path& folder) { write_file(folder / "data" / "notes.txt", "x"); },
         "the list of names in "},
        // As many names as before, but frustum_2.csv, which the gap kept from
        // being read, is now frustum_1.csv, which a run reads.
        {"a frustum file renamed", lay_out_warned, kAskWarned,
         [](const fs::path& folder) {
             fs::rename(folder / "data" / "frustum_2.csv", folder / "data" / "frustum_1.csv");
         },
         "the list of names in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        c.lay(scratch.path());
        const fs::path folder = scratch.path();
        const ToolResult result =
            guard(folder, Answering{c.question, [&] { c.change(folder); }, "y\n"});
        EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
        EXPECT_NE(result.err.find(" changed while the report was on screen"), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
        EXPECT_TRUE(ends_with(result.out, kNotChanged)) << result.out;
        const std::string now = read_file(view_groups_file(folder));
        EXPECT_TRUE(now == kPlainFile || now == kPlainFile + "\n");
        EXPECT_FALSE(fs::exists(folder / "backup"));
    }
}

// Changes one frustum file's values to the `round`th set.
void change_values(const fs::path& folder, int round) {
    write_file(folder / "data" / "frustum_0.csv",
               frustum_file("-1200;0;850;0;0;-55;-38.5;21.25;19.75;" + std::to_string(round)));
}

TEST(Guard, QuickChangesEachKeepACopyInTimeOrder) {
    ScratchFolder scratch;
    lay_out_plain(scratch.path());
    const fs::path file = view_groups_file(scratch.path());
    std::vector<std::string> befores;
    for (int round = 1; round <= 3; ++round) {
        change_values(scratch.path(), round);
        befores.push_back(read_file(file));
        const ToolResult result = guard(scratch.path(), typed("y"));
        ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
        const std::vector<std::string> dated = dated_copies(scratch.path());
        ASSERT_EQ(dated.size(), befores.size());
        // The newest copy is the one this change made, named last.
        EXPECT_TRUE(ends_with(result.out, dated.back() + "\"\n")) << result.out;
    }
    const std::vector<std::string> dated = dated_copies(scratch.path());
    for (std::size_t i = 0; i < dated.size(); ++i)
        EXPECT_TRUE(read_file(scratch.path() / "backup" / dated[i]) == befores[i]) << dated[i];
    EXPECT_TRUE(read_file(scratch.path() / "backup" / "ViewGroups.first.xml") == befores[0]);
    EXPECT_EQ(backup_names(scratch.path()).size(), 4u);
}

TEST(Guard, TwentyOneChangesKeepTheNewestTwentyAndTheFirst) {
    ScratchFolder scratch;
    lay_out_plain(scratch.path());
    const fs::path file = view_groups_file(scratch.path());
    std::vector<std::string> befores;
    for (int round = 1; round <= 21; ++round) {
        change_values(scratch.path(), round);
        befores.push_back(read_file(file));
        ASSERT_EQ(guard(scratch.path(), typed("y")).exit_status, 0);
    }
    // Something of the owner's own in backup/ stays.
    const std::vector<std::string> dated = dated_copies(scratch.path());
    ASSERT_EQ(dated.size(), 20u);
    for (std::size_t i = 0; i < dated.size(); ++i)
        EXPECT_TRUE(read_file(scratch.path() / "backup" / dated[i]) == befores[i + 1]) << dated[i];
    EXPECT_TRUE(read_file(scratch.path() / "backup" / "ViewGroups.first.xml") == befores[0]);
    EXPECT_EQ(backup_names(scratch.path()).size(), 21u);
}

TEST(Guard, NamesOfItsOwnOnlyAreRemoved) {
    ScratchFolder scratch;
    lay_out_plain(scratch.path());
    const std::vector<std::string> others = {"ViewGroups 2000-01-01 00-00-00 mine.xml",
                                             "ViewGroups.previous.xml", "notes.txt"};
    for (const std::string& name : others)
        write_file(scratch.path() / "backup" / name, name);
    for (int round = 1; round <= 22; ++round) {
        change_values(scratch.path(), round);
        ASSERT_EQ(guard(scratch.path(), typed("y")).exit_status, 0);
    }
    EXPECT_EQ(dated_copies(scratch.path()).size(), 20u); // the owner's is not one of them
    for (const std::string& name : others)
        EXPECT_EQ(read_file(scratch.path() / "backup" / name), name);
}

#ifndef _WIN32
// A copy or a save made to fail by a system call: the file as it was, every
// earlier copy as it was, and no new one.
TEST(Guard, ACopyOrASaveThatFailsLeavesEveryCopyAsItWas) {
    struct Case {
        const char* what;
        const char* rules; // for the run after one change made the first copy
        const char* applied;
        const char* said;
    };
    // The copy gets its name by linkat, the first of the second run; the save
    // puts its temporary file in place by renameat.
    const Case cases[] = {
        {"the copy", "linkat:1:e28", "linkat 1 e28", "No space left on device"},
        {"the save", "renameat:1:e5", "renameat 1 e5", "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        lay_out_plain(scratch.path());
        ASSERT_EQ(guard(scratch.path(), typed("y")).exit_status, 0);
        change_values(scratch.path(), 2);
        const fs::path file = view_groups_file(scratch.path());
        const std::string before = read_file(file);
        const TreeSnapshot copies = snapshot({scratch.path() / "backup"});
        RunLimits limits;
        limits.system_call_faults = c.rules;
        ToolResult result = run_guard_limited(scratch.path(), {}, typed("y"), limits);
        result.out = without_cr(result.out);
        EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
        EXPECT_NE(result.faults_applied.find(c.applied), std::string::npos)
            << result.faults_applied;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_TRUE(ends_with(result.out, kNotChanged)) << result.out;
        EXPECT_TRUE(read_file(file) == before);
        EXPECT_TRUE(snapshot({scratch.path() / "backup"}) == copies);
    }
}

// backup/ that cannot be made, its folder not letting the user add one (a
// run as "nobody" when the tests run as root): the message names backup/ and
// the reason, and nothing is written.
TEST(Guard, ABackupFolderThatCannotBeMadeIsNamedWithItsReason) {
    ScratchFolder scratch;
    lay_out_plain(scratch.path());
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    fs::permissions(view_groups_file(scratch.path()), fs::perms(0666)); // a run could save it
    fs::permissions(scratch.path(), fs::perms(0555));
    RunLimits limits;
    limits.unprivileged = true;
    ToolResult result = run_guard_limited(scratch.path(), {}, typed("y"), limits);
    fs::permissions(scratch.path(), fs::perms(0755));
    result.out = without_cr(result.out);
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    EXPECT_NE(result.err.find("frustum-sync-guard: error: cannot make the folder "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("backup: Permission denied"), std::string::npos) << result.err;
    EXPECT_TRUE(ends_with(result.out, kNotChanged)) << result.out;
    EXPECT_TRUE(read_file(view_groups_file(scratch.path())) == kPlainFile);
    EXPECT_FALSE(fs::exists(scratch.path() / "backup"));
}
#endif

TEST(Guard, CommandLine) {
    ScratchFolder scratch;
    lay_out_plain(scratch.path());
    const TreeSnapshot before = snapshot({scratch.path()});
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--bogus"},
                                                  {"data"},
                                                  {"--folder"},
                                                  {"--restore", "--recreate"}}) {
        const ToolResult result = guard(scratch.path(), typed("y"), wrong);
        EXPECT_EQ(result.exit_status, 2) << wrong[0];
        EXPECT_NE(result.err.find("usage: frustum-sync-guard"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    const ToolResult help = guard(scratch.path(), Answering{}, {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out.rfind("usage: frustum-sync-guard", 0), 0u);
    const ToolResult version = guard(scratch.path(), Answering{}, {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out.rfind("frustum-sync-guard ", 0), 0u);
    EXPECT_TRUE(snapshot({scratch.path()}) == before);
}

TEST(Guard, WorksInTheFolderItIsGiven) {
    // Started elsewhere, with --folder naming a folder whose name holds
    // characters that shells and consoles treat specially. (The Wine that runs
    // the Windows suite maps file names through the C locale, which has no
    // letter beyond ASCII.)
    ScratchFolder scratch;
#ifdef _WIN32
    const fs::path rig = scratch.path() / u8"Sim & Calibration ^%!";
#else
    const fs::path rig = scratch.path() / u8"Sim & Calibration ^%!é";
#endif
    fs::create_directories(rig);
    lay_out_plain(rig);
    const std::u8string name = rig.u8string();
    fs::create_directories(scratch.path() / "elsewhere");
    // Run without the width check of guard(): the heading's folder line is one
    // path alone, which may be wider than a console, and its spaces keep the
    // check from telling it from words.
    ToolResult result = run_guard(scratch.path() / "elsewhere",
                                  {"--folder", std::string(name.begin(), name.end())}, typed("y"));
    EXPECT_EQ(result.end_signal, 0);
    result.out = without_cr(result.out);
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(std::string(name.begin(), name.end())), std::string::npos);
    EXPECT_EQ(dated_copies(rig).size(), 1u);
    EXPECT_FALSE(fs::exists(scratch.path() / "elsewhere" / "backup"));
}

// Every screen names the guard and its version on its first line: a run
// with its question, a run that would fail, a restore, a folder that cannot
// be entered. A run that drops a comment does not advise keeping a copy: the
// guard keeps one.
TEST(Guard, EveryScreenStartsWithItsVersion) {
    const struct Case {
        const char* what;
        std::vector<std::string> arguments;
        void (*lay)(const fs::path& folder);
        int status;
    } cases[] = {
        {"a run with a comment dropped",
         {},
         [](const fs::path& folder) {
             std::string commented = kPlainFile;
             commented.insert(commented.find("<ViewGroups>"), "<!-- mine -->\n");
             lay_out_values(folder, commented, {{"frustum_0.csv", kValues0}});
         },
         3},
        {"a run that would fail",
         {},
         [](const fs::path& folder) { write_file(view_groups_file(folder), kPlainFile); },
         1},
        {"a restore without copies", {"--restore"}, lay_out_plain, 1},
        {"a folder that is not there", {"--folder", "no such folder"}, lay_out_plain, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        c.lay(scratch.path());
        const ToolResult result = guard(scratch.path(), typed("n"), c.arguments);
        EXPECT_EQ(result.exit_status, c.status) << result.out << result.err;
        EXPECT_EQ(result.out.rfind(kFirstLine, 0), 0u) << result.out;
        EXPECT_EQ(result.out.find(kFirstLine, 1), std::string::npos) << result.out;
        EXPECT_EQ(unwrapped(result.out).find("keep a copy"), std::string::npos) << result.out;
        if (c.status == 3) { // the comment's warning, which ends without that advice
            EXPECT_NE(unwrapped(result.out)
                          .find("a run does not keep it, since the file it saves holds none\n"),
                      std::string::npos)
                << result.out;
        }
    }
}

// Started in the folder that holds the guard itself (programs\ of the
// package, where a double-click on the .exe starts it), in every mode and
// whether that folder is the working folder or --folder names it: it says
// where to double-click instead, writes nothing and ends with 1.
TEST(Guard, StartedInItsOwnFolderSaysWhereToDoubleClick) {
    const fs::path programs = guard_executable().parent_path();
    const std::u8string name = programs.u8string();
    const std::string given(name.begin(), name.end());
    ScratchFolder elsewhere;
    const struct Case {
        const char* what;
        fs::path working;
        std::vector<std::string> arguments;
    } cases[] = {
        {"a run", programs, {}},
        {"a start over", programs, {"--recreate"}},
        {"a restore", programs, {"--restore"}},
        {"a run, --folder", elsewhere.path(), {"--folder", given}},
        {"a restore, --folder", elsewhere.path(), {"--restore", "--folder", given, "--wait"}},
    };
    const TreeSnapshot before = snapshot({programs / "backup", view_groups_file(programs)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolResult result = guard(c.working, typed("y"), c.arguments);
        EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
        EXPECT_EQ(unwrapped(result.out),
                  kFirstLine +
                      "This folder holds the programs of the package, not its data: to run "
                      "frustum-sync, double-click frustum-sync.cmd in the folder above it.\n"
                      "Nothing was written.\n");
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(snapshot({programs / "backup", view_groups_file(programs)}) == before);
    }
}

TEST(Guard, SaysToDeleteProgramsLeftAtTheTopOfItsFolder) {
    ScratchFolder scratch;
    lay_out_plain(scratch.path());
    const ToolResult clean = guard(scratch.path(), Answering{});
    EXPECT_EQ(clean.out.find("older version"), std::string::npos) << clean.out;
    write_file(scratch.path() / "frustum-sync.exe", "MZ");
    write_file(scratch.path() / "frustum-sync-preview.exe", "MZ");
    const ToolResult left = guard(scratch.path(), Answering{});
    EXPECT_EQ(left.exit_status, 3);
    EXPECT_EQ(unwrapped(left.out).rfind(
                  kFirstLine + "warning: frustum-sync.exe and frustum-sync-preview.exe are "
                               "left in this folder from an older version of the "
                               "package: delete them",
                  0),
              0u)
        << left.out;
}

// The guarded start over writes what frustum-sync-recreate writes, after its
// report and a yes, and keeps a copy like a change.
TEST(Guard, RecreateWritesWhatFrustumSyncRecreateWrites) {
    ScratchFolder scratch;
    const fs::path file = view_groups_file(scratch.path());
    lay_out_plain(scratch.path());
    ASSERT_EQ(run_tool(scratch.path()).exit_status, 0);
    write_file(scratch.path() / "data" / "frustum_1.csv", changed_frustum_file());
    const std::string before = read_file(file);
    ASSERT_EQ(run_recreate(scratch.path()).exit_status, 0);
    const std::string recreated = read_file(file);
    write_file(file, before);
    const ToolResult result = guard(scratch.path(), typed("y"), {"--recreate"});
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(result.out.rfind(kFirstLine + "What frustum-sync-recreate does; ", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("\nMode: start over."), std::string::npos);
    EXPECT_TRUE(read_file(file) == recreated);
    const std::vector<std::string> dated = dated_copies(scratch.path());
    ASSERT_EQ(dated.size(), 1u);
    EXPECT_TRUE(read_file(scratch.path() / "backup" / dated[0]) == before);
}

// The preview works in the folder it is given, and --wait does not wait when
// its input is no console.
TEST(PreviewFolder, ReportsOnTheFolderItIsGiven) {
    ScratchFolder scratch;
    const fs::path rig = scratch.path() / "rig";
    fs::create_directories(rig);
    lay_out_plain(rig);
    const ToolResult here = run_preview(rig, {"--diff"});
    const std::u8string name = rig.u8string();
    const ToolResult given = run_preview(
        scratch.path(), {"--folder", std::string(name.begin(), name.end()), "--diff", "--wait"});
    EXPECT_EQ(given.exit_status, 0) << given.err;
    EXPECT_EQ(given.out, here.out);
    const ToolResult missing = run_preview(scratch.path(), {"--folder", "no such folder"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_NE(missing.err.find("cannot work in the folder no such folder"), std::string::npos)
        << missing.err;
    EXPECT_EQ(run_preview(scratch.path(), {"--folder"}).exit_status, 2);
}

} // namespace
} // namespace frustum_sync::testing
