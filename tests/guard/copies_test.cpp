// End-to-end runs of frustum-sync-guard on the copies in backup/: a copy is
// whole under its name or not there, whatever ends the run; the order goes
// by the copies' numbers, not by the clock; pruning takes only its own
// numbered copies, never the one just made or put back; a system that cannot
// tell what is in backup/ fails the run before anything is written; and the
// restore reads plain files only, one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "guard/guard_runs.h"
#include "support/files.h"
#include "support/rigs.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

void lay_out_plain(const fs::path& folder) {
    lay_out_values(folder, kPlainFile, {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}});
}

// Changes one frustum file's values to the `round`th set.
void change_values(const fs::path& folder, int round) {
    write_file(folder / "data" / "frustum_0.csv",
               frustum_file("-1200;0;850;0;0;-55;-38.5;21.25;19.75;" + std::to_string(round)));
}

// A change answered yes, which must succeed.
void change(const fs::path& folder, int round) {
    change_values(folder, round);
    const ToolResult result = guard(folder, typed("y"));
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Copies, RestoringTheOldestOfTwentyKeepsIt) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    lay_out_plain(folder);
    for (int round = 1; round <= 20; ++round)
        change(folder, round);
    const std::string oldest = dated_copies(folder).front();
    const std::string oldest_bytes = read_file(folder / "backup" / oldest);
    // The list: 20 numbered copies, then the first copy.
    const ToolResult result = guard(folder, typed("20"), {"--restore"});
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(oldest + "\"\n"), std::string::npos) << result.out;
    EXPECT_TRUE(read_file(view_groups_file(folder)) == oldest_bytes);
    EXPECT_TRUE(read_file(folder / "backup" / oldest) == oldest_bytes);
    // The restore's own copy stays too, and so do the newest twenty.
    const std::vector<std::string> copies = dated_copies(folder);
    EXPECT_EQ(copies.size(), 21u);
    EXPECT_TRUE(ends_with(unwrapped(result.out), "first if its values were the trouble.\n"))
        << result.out;
    // The next change prunes it like any other.
    change(folder, 30);
    EXPECT_FALSE(fs::exists(folder / "backup" / oldest));
    EXPECT_EQ(dated_copies(folder).size(), 20u);
}

#ifndef _WIN32

// Every regular file in backup/ by name, with its bytes.
std::map<std::string, std::string> backup_files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : backup_names(folder))
        if (fs::is_regular_file(fs::symlink_status(folder / "backup" / name)))
            files[name] = read_file(folder / "backup" / name);
    return files;
}

// A run of the guard with the fault library loaded: with `rules`, and with the
// time the run reads set to `time` (seconds since 1970) in the time zone `tz`
// when they are given.
ToolResult guard_run(const fs::path& folder, const std::vector<std::string>& arguments,
                     const Answering& answering, const char* rules,
                     std::optional<long long> time = std::nullopt, const char* tz = nullptr) {
    RunLimits limits;
    // A rule for no call loads the library for the time alone.
    limits.system_call_faults = rules != nullptr ? rules : "none:1:n0";
    if (time) limits.environment.emplace_back("FRUSTUM_SYNC_FAKE_TIME", std::to_string(*time));
    if (tz != nullptr) limits.environment.emplace_back("TZ", tz);
    ToolResult result = run_guard_limited(folder, arguments, answering, limits);
    result.out = without_cr(result.out);
    result.err = without_cr(result.err);
    return result;
}

ToolResult timed_change(const fs::path& folder, int round, long long time, const char* tz) {
    change_values(folder, round);
    return guard_run(folder, {}, typed("y"), nullptr, time, tz);
}

// The faults report's lines: "CALL N ACTION MADE[ PATH]", the path empty
// for a call without one.
std::vector<std::vector<std::string>> report_lines(const std::string& report) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream words(line);
        for (std::string word; fields.size() < 4 && words >> word;)
            fields.push_back(word);
        std::string path;
        std::getline(words, path);
        fields.push_back(path.empty() ? path : path.substr(1));
        lines.push_back(fields);
    }
    return lines;
}

// The guarded changes whose copy a signal cuts short.
struct ChangeCase {
    const char* what;
    int changes_before; // guarded changes before the run: 0, no backup/ yet
    std::vector<std::string> arguments;
    const char* answer;
    // Also where the file system makes no unnamed files: the copy then has a
    // temporary name until it has its own.
    bool also_named;
};

const ChangeCase kChangeCases[] = {
    {"the first change", 0, {}, "y", false},
    {"an update", 1, {}, "y", true},
    {"a start over", 1, {"--recreate"}, "y", false},
    {"a restore", 2, {"--restore"}, "", false},
};

// A rig ready for the case's run.
void prepare(const fs::path& folder, const ChangeCase& c) {
    lay_out_plain(folder);
    for (int round = 1; round <= c.changes_before; ++round)
        change(folder, round);
    change_values(folder, 10);
}

TEST(Copies, ASignalDuringACopyLeavesNoEmptyOrPartialCopy) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
    for (const ChangeCase& c : kChangeCases) {
        for (const bool named : {false, true}) {
            if (named && !c.also_named) continue;
            SCOPED_TRACE(std::string(c.what) + (named ? ", named" : ", unnamed"));
            const std::string naming_rule = named ? ";openat-tmpfile:*:e95" : "";
            ScratchFolder prepared;
            prepare(prepared.path(), c);
            // A run that fails nothing finds the copy's system calls: from the
            // sweep of backup/ to the save's first call on the file.
            long first = 0, end = 0;
            {
                ScratchFolder scratch;
                fs::copy(prepared.path(), scratch.path(), fs::copy_options::recursive);
                const std::string rules = "any:*:n0" + naming_rule;
                const ToolResult dry =
                    guard_run(scratch.path(), c.arguments, typed(c.answer), rules.c_str());
                ASSERT_EQ(dry.exit_status, 0) << dry.out << dry.err;
                for (const std::vector<std::string>& line : report_lines(dry.faults_applied)) {
                    if (line[0] != "any") continue;
                    if (first == 0 && line[3] == "open" && line[4] == "backup")
                        first = std::stol(line[1]);
                    if (first != 0 && line[4].find("Prepar3D") != std::string::npos) {
                        end = std::stol(line[1]);
                        break;
                    }
                }
                ASSERT_NE(first, 0) << dry.faults_applied;
                ASSERT_GT(end, first + 5) << dry.faults_applied;
            }
            for (const int signal : signals) {
                for (long call = first; call < end; ++call) {
                    SCOPED_TRACE("signal " + std::to_string(signal) + " after call " +
                                 std::to_string(call));
                    ScratchFolder scratch;
                    const fs::path folder = scratch.path();
                    fs::copy(prepared.path(), folder, fs::copy_options::recursive);
                    const std::map<std::string, std::string> before = backup_files(folder);
                    const std::string file_before = read_file(view_groups_file(folder));
                    const std::string rules =
                        "any:" + std::to_string(call) + ":s" + std::to_string(signal) + naming_rule;
                    const ToolResult result =
                        guard_run(folder, c.arguments, typed(c.answer), rules.c_str());
                    EXPECT_EQ(result.end_signal, signal) << result.out << result.err;
                    // Each copy is whole: as it was, or a new one holding the
                    // file as it was before this run.
                    for (const auto& [name, bytes] : backup_files(folder)) {
                        if (name.starts_with(".")) continue;
                        const auto old = before.find(name);
                        EXPECT_TRUE(old != before.end() ? bytes == old->second
                                                        : bytes == file_before)
                            << name << " holds " << bytes.size() << " bytes";
                    }
                    for (const auto& [name, bytes] : before)
                        EXPECT_TRUE(fs::exists(folder / "backup" / name)) << name;
                    // A signal that can be held waits until the temporary name
                    // is gone; after a kill, the next change sweeps it away.
                    if (signal == SIGKILL) {
                        change_values(folder, 20);
                        const ToolResult next = guard_run(folder, {}, typed("y"), nullptr);
                        EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
                    }
                    for (const std::string& name : backup_names(folder))
                        EXPECT_FALSE(name.starts_with(".")) << name;
                }
            }
        }
    }
}

TEST(Copies, LeftoversOfCopiesAreSweptAndNothingElse) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    lay_out_plain(folder);
    change(folder, 1);
    // What killed copies of this version and of earlier ones left, and names
    // that only look like that.
    const std::vector<std::string> leftovers = {
        ".ViewGroups #7 2026-03-07 09-05-01.xml.frustum-sync-0a1b2c3d.tmp",
        ".ViewGroups 2026-03-07 09-05-01.xml.frustum-sync-zz99aa00.tmp",
        ".ViewGroups 2026-03-07 09-05-01_02.xml.frustum-sync-00000000.tmp",
        ".ViewGroups.first.xml.frustum-sync-abcdefgh.tmp"};
    const std::vector<std::string> others = {
        ".notes.txt.frustum-sync-0a1b2c3d.tmp",
        ".ViewGroups #7 2026-03-07 09-05-01.xml.frustum-sync-0a1b2c3.tmp",
        ".ViewGroups.previous.xml.frustum-sync-abcdefgh.tmp",
        ".ViewGroups 2026-03-07 09-05-01_01.xml.frustum-sync-abcdefgh.tmp"};
    for (const std::string& name : leftovers)
        write_file(folder / "backup" / name, "left");
    for (const std::string& name : others)
        write_file(folder / "backup" / name, "mine");
    // A folder of a leftover's name is no leftover either.
    fs::create_directory(folder / "backup" / ".ViewGroups.first.xml.frustum-sync-12345678.tmp");
    change(folder, 2);
    for (const std::string& name : leftovers)
        EXPECT_FALSE(fs::exists(folder / "backup" / name)) << name;
    for (const std::string& name : others)
        EXPECT_EQ(read_file(folder / "backup" / name), "mine") << name;
    EXPECT_TRUE(
        fs::is_directory(folder / "backup" / ".ViewGroups.first.xml.frustum-sync-12345678.tmp"));
}

// 2026-10-25, when central European summer time ends: 02:00 to 03:00 comes
// twice.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr long long kAt0250Summer = 1792889400; // 00:50 UTC: 02:50 CEST
constexpr long long kAt0210Winter = 1792890600; // 01:10 UTC: 02:10 CET

TEST(Copies, TheRepeatedHourKeepsTheOrderOfTheChanges) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    lay_out_plain(folder);
    ASSERT_EQ(timed_change(folder, 1, kAt0250Summer, kCentralEurope).exit_status, 0);
    const std::string after_first = read_file(view_groups_file(folder));
    const ToolResult second = timed_change(folder, 2, kAt0210Winter, kCentralEurope);
    ASSERT_EQ(second.exit_status, 0) << second.out << second.err;
    EXPECT_EQ(dated_copies(folder),
              (std::vector<std::string>{"ViewGroups #1 2026-10-25 02-50-00.xml",
                                        "ViewGroups #2 2026-10-25 02-10-00.xml"}));
    // Enter puts back the state before the last change.
    const ToolResult restore =
        guard_run(folder, {"--restore"}, typed(""), nullptr, kAt0210Winter + 60, kCentralEurope);
    EXPECT_EQ(restore.exit_status, 0) << restore.out << restore.err;
    EXPECT_TRUE(read_file(view_groups_file(folder)) == after_first);
}

TEST(Copies, ATimeZoneChangeKeepsTheCopyJustMade) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    lay_out_plain(folder);
    constexpr long long kNoon = 1780315200; // 2026-06-01 12:00 UTC
    for (int round = 1; round <= 20; ++round)
        ASSERT_EQ(timed_change(folder, round, kNoon + round, "UTC0").exit_status, 0);
    const std::string before_last = read_file(view_groups_file(folder));
    // Ten minutes later, in a time zone ten hours behind.
    const ToolResult last = timed_change(folder, 21, kNoon + 600, "HST10");
    ASSERT_EQ(last.exit_status, 0) << last.out << last.err;
    const std::vector<std::string> copies = dated_copies(folder);
    ASSERT_EQ(copies.size(), 20u);
    EXPECT_EQ(copies.back(), "ViewGroups #21 2026-06-01 02-10-00.xml");
    EXPECT_TRUE(ends_with(last.out, copies.back() + "\"\n")) << last.out;
    EXPECT_EQ(copies.front().rfind("ViewGroups #2 ", 0), 0u) << copies.front();
    const ToolResult restore =
        guard_run(folder, {"--restore"}, typed(""), nullptr, kNoon + 700, "UTC0");
    EXPECT_EQ(restore.exit_status, 0) << restore.out << restore.err;
    EXPECT_TRUE(read_file(view_groups_file(folder)) == before_last);
}

// Every row of a list longer than nine shows when its copy was made, as
// "YYYY-MM-DD HH:MM:SS", and every row can be chosen: the last one (the first
// copy) and one numbered past nine.
TEST(Copies, EveryRowOfALongListShowsItsTimeAndCanBeChosen) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    lay_out_plain(folder);
    constexpr long long kNewYear = 1767225600; // 2026-01-01 00:00 UTC
    // Copy #N is made at N hours, N minutes and N seconds past midnight.
    auto made_at = [](int number) {
        return "2026-01-01 " + std::string(number < 10 ? "0" : "") + std::to_string(number) + ":" +
               (number < 10 ? "0" : "") + std::to_string(number) + ":" + (number < 10 ? "0" : "") +
               std::to_string(number);
    };
    for (int round = 1; round <= 11; ++round)
        ASSERT_EQ(timed_change(folder, round, kNewYear + round * 3661LL, "UTC0").exit_status, 0);
    const std::vector<std::string> copies = dated_copies(folder);
    ASSERT_EQ(copies.size(), 11u);

    // Rows 1 to 11: copies #11 down to #1; row 12, the last: the first copy.
    const ToolResult listed =
        guard_run(folder, {"--restore"}, Answering{}, nullptr, kNewYear + 86000, "UTC0");
    for (int row = 1; row <= 11; ++row) {
        const int number = 12 - row;
        SCOPED_TRACE("row " + std::to_string(row));
        const std::string& name = copies[static_cast<std::size_t>(number - 1)];
        const std::size_t at = listed.out.find(name);
        ASSERT_NE(at, std::string::npos) << listed.out;
        const std::size_t start = listed.out.rfind('\n', at) + 1;
        const std::string line = listed.out.substr(start, at - start);
        EXPECT_EQ(line.rfind("  " + std::to_string(row) + " ", 0), 0u) << line;
        EXPECT_NE(line.find(" " + made_at(number) + " "), std::string::npos) << line;
    }

    struct Choice {
        const char* answer;
        std::string chosen; // in backup/
    };
    // The first choice's restore keeps a copy of its own (#12), which then
    // heads the list: row 10 is copy #3.
    const Choice choices[] = {{"12", "ViewGroups.first.xml"}, {"10", copies[2]}};
    for (const Choice& choice : choices) {
        SCOPED_TRACE(std::string("choosing ") + choice.answer);
        const std::string bytes = read_file(folder / "backup" / choice.chosen);
        const ToolResult result = guard_run(folder, {"--restore"}, typed(choice.answer), nullptr,
                                            kNewYear + 90000, "UTC0");
        ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
        EXPECT_TRUE(read_file(view_groups_file(folder)) == bytes);
        EXPECT_NE(result.out.find(choice.chosen + "\"\n"), std::string::npos) << result.out;
    }
}

TEST(Copies, EarlierCopiesAndForeignNamesStayThroughTwentyFiveChanges) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    lay_out_plain(folder);
    const fs::path backup = folder / "backup";
    // Copies of the earlier form: the owner's to delete.
    const std::vector<std::string> earlier = {"ViewGroups 2026-03-07 09-05-01.xml",
                                              "ViewGroups 2026-03-07 09-05-01_02.xml",
                                              "ViewGroups 2025-12-31 23-59-59.xml"};
    // Names near a copy's that the guard never made.
    const std::vector<std::string> foreign = {"ViewGroups 2026-03-07 09-05-01_00.xml",
                                              "ViewGroups 2026-03-07 09-05-01_01.xml",
                                              "ViewGroups 2026-03-07 09-05-01_02_03.xml",
                                              "ViewGroups 2026-13-40 25-61-61.xml",
                                              "ViewGroups #3 2026-02-30 10-00-00.xml",
                                              "ViewGroups #04 2026-03-07 10-00-00.xml",
                                              "notes.txt"};
    for (const std::string& name : earlier)
        write_file(backup / name, "earlier " + name);
    for (const std::string& name : foreign)
        write_file(backup / name, "foreign " + name);
    // A folder and a link named exactly like copies of the new form.
    const std::string folder_name = "ViewGroups #1 2020-01-01 00-00-00.xml";
    const std::string link_name = "ViewGroups #2 2020-01-01 00-00-00.xml";
    fs::create_directories(backup / folder_name);
    write_file(folder / "secret.txt", "secret bytes");
    fs::create_symlink(folder / "secret.txt", backup / link_name);

    for (int round = 1; round <= 25; ++round)
        change(folder, round);
    for (const std::string& name : earlier)
        EXPECT_EQ(read_file(backup / name), "earlier " + name);
    for (const std::string& name : foreign)
        EXPECT_EQ(read_file(backup / name), "foreign " + name);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(backup / folder_name)));
    EXPECT_TRUE(fs::is_symlink(backup / link_name));
    EXPECT_EQ(read_file(folder / "secret.txt"), "secret bytes");
    // Twenty regular copies of the guard's, numbered after the folder and
    // the link.
    std::vector<std::string> made;
    for (const std::string& name : dated_copies(folder))
        if (fs::is_regular_file(fs::symlink_status(backup / name)) &&
            std::find(foreign.begin(), foreign.end(), name) == foreign.end())
            made.push_back(name);
    ASSERT_EQ(made.size(), 20u);
    EXPECT_EQ(made.front().rfind("ViewGroups #8 ", 0), 0u) << made.front();
    EXPECT_EQ(made.back().rfind("ViewGroups #27 ", 0), 0u) << made.back();
    EXPECT_TRUE(fs::exists(backup / "ViewGroups.first.xml"));

    // The list: 20 copies, newest first, then the folder and the link, then
    // the earlier copies newest first, then the first copy.
    const std::string now = read_file(view_groups_file(folder));
    const ToolResult listed = guard(folder, Answering{}, {"--restore"});
    EXPECT_EQ(listed.exit_status, 3);
    const std::size_t row_21 = listed.out.find("\n  21 ");
    const std::size_t row_22 = listed.out.find("\n  22 ");
    const std::size_t row_23 = listed.out.find("\n  23 ");
    const std::size_t row_24 = listed.out.find("\n  24 ");
    const std::size_t row_25 = listed.out.find("\n  25 ");
    const std::size_t row_26 = listed.out.find("\n  26 ");
    ASSERT_NE(row_26, std::string::npos) << listed.out;
    auto row = [&](std::size_t at) {
        return listed.out.substr(at, listed.out.find('\n', at + 1) - at);
    };
    EXPECT_NE(row(row_21).find(link_name), std::string::npos) << row(row_21);
    EXPECT_NE(row(row_21).find("a link"), std::string::npos) << row(row_21);
    EXPECT_NE(row(row_22).find("a folder"), std::string::npos) << row(row_22);
    EXPECT_NE(row(row_23).find(earlier[1]), std::string::npos) << row(row_23);
    EXPECT_NE(row(row_24).find(earlier[0]), std::string::npos) << row(row_24);
    EXPECT_NE(row(row_25).find(earlier[2]), std::string::npos) << row(row_25);
    EXPECT_NE(row(row_26).find("ViewGroups.first.xml"), std::string::npos) << row(row_26);

    // The link cannot be put back: the secret stays where it is.
    const TreeSnapshot before = snapshot({folder});
    const ToolResult link = guard(folder, typed("21"), {"--restore"});
    EXPECT_EQ(link.exit_status, 3) << link.out << link.err;
    EXPECT_TRUE(ends_with(link.out, "ViewGroups.xml was not changed.\n")) << link.out;
    EXPECT_TRUE(snapshot({folder}) == before);
    EXPECT_TRUE(read_file(view_groups_file(folder)) == now);
    // An earlier copy can.
    const ToolResult put_back = guard(folder, typed("24"), {"--restore"});
    EXPECT_EQ(put_back.exit_status, 0) << put_back.out << put_back.err;
    EXPECT_EQ(read_file(view_groups_file(folder)), "earlier " + earlier[0]);
}

TEST(Copies, AStatusThatCannotBeToldBeforeTheCopyWritesNothing) {
    struct Case {
        const char* what;
        const char* rules;
    };
    const Case cases[] = {
        {"backup/", "stat@backup:1:e5"},
        {"the first copy's name", "lstat@ViewGroups.first.xml:1:e5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const fs::path folder = scratch.path();
        lay_out_plain(folder);
        change(folder, 1);
        change_values(folder, 2);
        const TreeSnapshot before = snapshot({folder});
        const ToolResult result = guard_run(folder, {}, typed("y"), c.rules);
        EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
        EXPECT_NE(result.faults_applied.find(" e5 "), std::string::npos) << result.faults_applied;
        EXPECT_NE(result.err.find("Input/output error"), std::string::npos) << result.err;
        EXPECT_TRUE(ends_with(result.out, "ViewGroups.xml was not changed.\n")) << result.out;
        EXPECT_TRUE(snapshot({folder}) == before);
    }
}

TEST(Copies, AStatusThatCannotBeToldAfterTheSaveLeavesEveryCopy) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    lay_out_plain(folder);
    for (int round = 1; round <= 20; ++round)
        change(folder, round);
    change_values(folder, 21);
    const ToolResult result = guard_run(folder, {}, typed("y"), "lstat@backup/ViewGroups #:1:e5");
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(dated_copies(folder).size(), 21u);
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = result.out.find("warning:", at)) != std::string::npos; ++at)
        ++warnings;
    EXPECT_EQ(warnings, 1u) << result.out;
    const std::string said = unwrapped(result.out);
    EXPECT_NE(said.find("warning: the old copies in " + (folder / "backup").string()),
              std::string::npos)
        << result.out;
    EXPECT_NE(said.find("Input/output error"), std::string::npos) << result.out;
    EXPECT_TRUE(ends_with(result.out, dated_copies(folder).back() + "\"\n")) << result.out;
}

TEST(Copies, ABackupFolderThatMayNotBeWrittenIsNamed) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    lay_out_plain(folder);
    change(folder, 1);
    change_values(folder, 2);
    // Everything readable by everyone and the file writable, so that an
    // unprivileged run gets as far as the copy; backup/ written by no one.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(view_groups_file(folder), fs::perms(0666));
    fs::permissions(folder / "backup", fs::perms(0555));
    const TreeSnapshot before = snapshot({folder / "backup"});
    const std::string file_before = read_file(view_groups_file(folder));
    RunLimits limits;
    // Run as another user when this one is root, whom no permission stops.
    limits.unprivileged = true;
    ToolResult result = run_guard_limited(folder, {}, typed("y"), limits);
    fs::permissions(folder / "backup", fs::perms(0755));
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    EXPECT_NE(unwrapped(without_cr(result.err))
                  .find("the folder " + (folder / "backup").string() +
                        " must be writable for the user who runs frustum-sync-guard"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(snapshot({folder / "backup"}) == before);
    EXPECT_TRUE(read_file(view_groups_file(folder)) == file_before);
}

TEST(Copies, ACopyTooLargeForMemoryLetsAnotherBeRestored) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#endif
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    lay_out_plain(folder);
    change(folder, 1);
    const std::string kept = read_file(folder / "backup" / dated_copies(folder).front());
    change(folder, 2);
    // 300 MB named exactly like the newest copy, without taking the disk.
    const fs::path large = folder / "backup" / "ViewGroups #9 2026-01-01 00-00-00.xml";
    write_file(large, "<?xml");
    fs::resize_file(large, 300ull * 1000 * 1000);
    RunLimits limits;
    limits.address_space_limit = 700ll * 1000 * 1000;
    // The list: the large one, then the two copies of the changes.
    ToolResult result = run_guard_limited(folder, {"--restore"}, typed("3"), limits);
    result.out = without_cr(result.out);
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("unread, 300 MB"), std::string::npos) << result.out;
    EXPECT_TRUE(read_file(view_groups_file(folder)) == kept);
    EXPECT_EQ(fs::file_size(large), 300ull * 1000 * 1000);
}

#endif

} // namespace
} // namespace frustum_sync::testing
