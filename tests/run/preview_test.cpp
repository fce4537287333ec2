// End-to-end runs of the real frustum-sync-preview binary beside the real
// frustum-sync: the preview reports what a run would do, warns about the
// outcomes a run passes over in silence, gives a failing run's own diagnostic,
// and changes nothing anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/random_rigs.h"
#include "support/rigs.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

// Everything the preview may look at: the working folder and the view-group
// file's folder (inside it on POSIX, the machine's own on Windows).
std::vector<fs::path> rig_folders(const fs::path& folder) {
    return {folder, view_groups_file(folder).parent_path()};
}

// The preview's usage, two lines that fit a console.
constexpr const char* kPreviewUsage =
    "usage: frustum-sync-preview [--folder FOLDER] [--diff|--diff=short]\n"
    "                            [--recreate] [--status] [--wait] [--help|--version]\n";

// Diagnostics through a pipe are one line each; the usage that may follow one
// counts as one line. (run_preview has checked that every report line fits a
// console, but the unified diff's lines, which quote the file, and a line
// that holds one path or one value alone.)
void expect_console_lines(const ToolResult& result) {
    std::string err = result.err;
    if (const std::size_t usage = err.find(kPreviewUsage); usage != std::string::npos)
        err.replace(usage, std::string_view(kPreviewUsage).size(), "usage\n");
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 2) << result.err;
}

// The view-group file's path as a run opens it, and the data folder.
const std::string kViewGroupsPath = "C:/ProgramData/Lockheed Martin/Prepar3D v4/ViewGroups.xml";

// A report as the tests below read it: the paths it shows written with "/".
// On Windows the report shows them with "\\" (the diff, which stays as it
// is, excepted); there it must hold no "/" form of them before its diff.
std::string with_slashes(const std::string& out) {
#ifdef _WIN32
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
        return text;
    };
    const std::string report = out.substr(0, out.find("\n--- "));
    EXPECT_EQ(report.find("data/"), std::string::npos) << out;
    EXPECT_EQ(report.find(kViewGroupsPath), std::string::npos) << out;
    return replaced(replaced(out, "data\\", "data/"), replaced(kViewGroupsPath, "/", "\\"),
                    kViewGroupsPath);
#else
    return out;
#endif
}

// Runs the preview in `folder` and checks that nothing there changed and that
// its report fits a console.
ToolResult preview(const fs::path& folder, const std::vector<std::string>& arguments = {}) {
    const TreeSnapshot before = snapshot(rig_folders(folder));
    ToolResult result = run_preview(folder, arguments);
    EXPECT_TRUE(snapshot(rig_folders(folder)) == before) << "the preview changed the rig";
    EXPECT_EQ(result.end_signal, 0);
    result.out = with_slashes(without_cr(result.out));
    result.err = without_cr(result.err);
    expect_console_lines(result);
    return result;
}

// The report without its heading, which names the working folder.
std::string report_body(const std::string& out) {
    EXPECT_EQ(out.rfind("frustum-sync-preview: what frustum-sync would do; nothing is written.\n"
                        "The working folder, where a run finds data/:\n  ",
                        0),
              0u)
        << out;
    const std::size_t folder = out.find("\n  ");
    return out.substr(out.find('\n', folder + 1) + 1);
}

// The report's warnings, each as one line: a warning's continuation lines,
// indented by two spaces, are joined to it again with the space they broke at.
std::vector<std::string> warnings_in(const std::string& out) {
    std::vector<std::string> warnings;
    bool in_warning = false;
    for (const std::string& line : text_lines(out)) {
        if (line.rfind("warning: ", 0) == 0) {
            warnings.push_back(line);
            in_warning = true;
        } else if (in_warning && line.rfind("  ", 0) == 0) {
            warnings.back() += " " + line.substr(2);
        } else {
            in_warning = false;
        }
    }
    return warnings;
}

// The files the report lists as read ("  data/frustum_1.csv -> view 2").
std::vector<std::string> files_read(const std::string& out) {
    std::vector<std::string> read;
    for (const std::string& line : text_lines(out))
        if (line.rfind("  data/", 0) == 0 && line.find(" -> view ") != std::string::npos)
            read.push_back(line.substr(2, line.find(" -> ") - 2));
    return read;
}

// No warning contradicts the list of files read: a file read is never "not
// read" or "not counted", and "there is no X" only where nothing that a run
// would find as X is in data/ (any letter case on Windows).
void expect_no_contradiction(const std::string& out, const std::vector<std::string>& data_names) {
    const std::vector<std::string> read = files_read(out);
    for (const std::string& warning : warnings_in(out)) {
        for (const std::string& path : read) {
            const std::size_t at = warning.find(path);
            if (at == std::string::npos) continue;
            const std::string after = warning.substr(at + path.size());
            EXPECT_NE(after.rfind(" is not read", 0), 0u) << warning;
            EXPECT_NE(after.rfind(" are not read", 0), 0u) << warning;
            EXPECT_EQ(warning.find("not counted"), std::string::npos) << warning;
            EXPECT_EQ(warning.find("there is no " + path), std::string::npos) << warning;
        }
        const std::size_t no = warning.find("there is no data/");
        if (no == std::string::npos) continue;
        const std::string named = warning.substr(no + 17, warning.find(' ', no + 17) - no - 17);
        for (const std::string& name : data_names) {
#ifdef _WIN32
            const bool same = std::equal(name.begin(), name.end(), named.begin(), named.end(),
                                         [](char a, char b) {
                                             return std::tolower(static_cast<unsigned char>(a)) ==
                                                    std::tolower(static_cast<unsigned char>(b));
                                         });
#else
            const bool same = name == named;
#endif
            EXPECT_FALSE(same) << warning;
        }
    }
}

// The --diff part of a report: its "form:" line, and the diff itself (empty
// when no line changes).
struct DiffPart {
    std::string form;
    std::string diff;
};
DiffPart diff_part(const std::string& out) {
    DiffPart part;
    const std::size_t form = out.find("\nform: ");
    if (form == std::string::npos) return part;
    // The form line, with the lines it wraps onto joined again.
    std::size_t form_end = out.find('\n', form + 1);
    part.form = out.substr(form + 1, form_end - form - 1);
    while (out.compare(form_end + 1, 2, "  ") == 0) {
        const std::size_t next = out.find('\n', form_end + 1);
        part.form += " " + out.substr(form_end + 3, next - form_end - 3);
        form_end = next;
    }
    if (out.compare(form_end + 1, 4, "--- ") == 0) part.diff = out.substr(form_end + 1);
    return part;
}

// The save line of a rig as the tests lay it out.
const std::string kSaveLine =
    "Save: a run replaces the view-group file by a new file, with its owner and\n"
    "  permissions kept; until the new file is complete, the old one stays as it is.\n";

// A file holding the managed group with `views` (XML), after a Cockpit group.
std::string managed_file(const std::string& views) {
    return "<ViewGroups><A/><ViewGroups.ViewGroupSet><ViewGroup><Name>Cockpit</Name></ViewGroup>"
           "<ViewGroup><Name>QuarnViewGroup</Name>" +
           views + "</ViewGroup></ViewGroups.ViewGroupSet></ViewGroups>";
}

std::string view_xml(const std::string& name) {
    return "<View><Name>" + name +
           "</Name><ViewFrustum><SideAngles>1,2,3,4</SideAngles><OffsetPBH>0.0,0.0,0</OffsetPBH>"
           "<OffsetXYZ>0.0,0.0,0.0</OffsetXYZ></ViewFrustum></View>";
}

TEST(Preview, ReportsWhatAFirstRunOnTheBundledSamplesDoes) {
    ScratchFolder scratch;
    lay_out(comparison_rigs().front(), scratch.path());
    const ToolResult result = preview(scratch.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(report_body(result.out),
              "\n"
              "Mode: add. The view-group file has no view group \"QuarnViewGroup\": a run\n"
              "  creates it and adds one view per frustum file read.\n"
              "\n"
              "Read, in order:\n"
              "  C:/ProgramData/Lockheed Martin/Prepar3D v4/ViewGroups.xml\n"
              "  data/ (listed: 3 names end in \".csv\")\n"
              "  data/frustum_0.csv -> view 1\n"
              "  data/frustum_1.csv -> view 2\n"
              "  data/frustum_2.csv -> view 3\n"
              "\n"
              "Views of \"QuarnViewGroup\":\n"
              "  view    element     before  after\n"
              "  view 1  SideAngles  -       -38.5,21.25,-17.5,19.75\n"
              "          OffsetPBH   -       -0.0,55.0,0\n"
              "          OffsetXYZ   -       -1.2,0.85,0.0\n"
              "  view 2  SideAngles  -       -30,30,-16,18.5\n"
              "          OffsetPBH   -       2.5,-0.0,0\n"
              "          OffsetXYZ   -       0.0,0.9,0.0\n"
              "  view 3  SideAngles  -       -21.25,38.5,-17.5,19.75\n"
              "          OffsetPBH   -       -0.0,-55.0,0\n"
              "          OffsetXYZ   -       1.2,0.85,0.0\n"
              "\n"
              "warning: the view-group file holds a comment; a run does not keep it, since the\n"
              "  file it saves holds none; keep a copy of the file if it matters\n"
              "\n" +
                  kSaveLine + "A run would succeed and write 1786 bytes to the view-group file.\n");
}

// Update mode: values before and after, "unchanged" where a text stays.
// The paths a report shows are in the platform's form, "\\" on Windows, in the
// preview and the guard alike; the diff and frustum-sync's own diagnostic keep
// the paths as a run opens them.
TEST(Preview, ShowsPathsInThePlatformsForm) {
    ScratchFolder scratch;
    lay_out_values(scratch.path(), kPlainFile,
                   {{"frustum_0.csv", kValues0}, {"frustum_2.csv", kValues1}});
#ifdef _WIN32
    const std::string file = "C:\\ProgramData\\Lockheed Martin\\Prepar3D v4\\ViewGroups.xml";
    const std::string data = "data\\";
#else
    const std::string file = kViewGroupsPath;
    const std::string data = "data/";
#endif
    const std::string read = "Read, in order:\n  " + file + "\n  " + data +
                             " (listed: 2 names end in \".csv\")\n  " + data +
                             "frustum_0.csv -> view 1\n  " + data +
                             "frustum_1.csv: missing, so the numbering stops here\n";
    const ToolResult shown = run_preview(scratch.path(), {"--diff"});
    EXPECT_NE(without_cr(shown.out).find(read), std::string::npos) << shown.out;
    EXPECT_NE(
        unwrapped(without_cr(shown.out)).find("warning: " + data + "frustum_2.csv is not read"),
        std::string::npos)
        << shown.out;
    EXPECT_NE(without_cr(shown.out).find("\n--- " + kViewGroupsPath + " (now)\n"),
              std::string::npos)
        << shown.out;
    const ToolResult guarded = run_guard(scratch.path(), {}, typed("n"));
    EXPECT_NE(without_cr(guarded.out).find(read), std::string::npos) << guarded.out;
    // A run that fails: frustum-sync's diagnostic as it is.
    write_file(scratch.path() / "data" / "frustum_0.csv", "");
    const ToolResult failed = run_preview(scratch.path());
    EXPECT_EQ(without_cr(failed.err).rfind("frustum-sync: error: data/frustum_0.csv: ", 0), 0u)
        << failed.err;
}

TEST(Preview, ShowsEachViewsTextsBeforeAndAfter) {
    ScratchFolder scratch;
    write_file(view_groups_file(scratch.path()),
               managed_file(view_xml("view 1") + view_xml("view 2")));
    write_file(scratch.path() / "data" / "frustum_0.csv", frustum_file(kValues0));
    write_file(scratch.path() / "data" / "frustum_1.csv", frustum_file("0;0;0;0;-0;-0;1;2;4;3"));
    const ToolResult result = preview(scratch.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::string body = report_body(result.out);
    EXPECT_NE(body.find("\nMode: update. The view group \"QuarnViewGroup\" is there"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("Views of \"QuarnViewGroup\":\n"
                        "  view    element     before       after\n"
                        "  view 1  SideAngles  1,2,3,4      -38.5,21.25,-17.5,19.75\n"
                        "          OffsetPBH   0.0,0.0,0    -0.0,55.0,0\n"
                        "          OffsetXYZ   0.0,0.0,0.0  -1.2,0.85,0.0\n"
                        "  view 2  SideAngles  1,2,3,4      unchanged\n"
                        "          OffsetPBH   0.0,0.0,0    unchanged\n"
                        "          OffsetXYZ   0.0,0.0,0.0  unchanged\n\n"
                        "No warnings.\n"),
              std::string::npos)
        << body;
}

// A rig for the preview's warnings, and the warnings it gives.
struct WarningCase {
    const char* what;
    std::string view_groups;
    std::vector<std::pair<std::string, std::string>> data; // name -> values line
    std::vector<std::string> warnings; // each the start of one warning line, in order
};

// The report holds exactly the warning lines that `expected` start, in order.
void expect_warnings(const ToolResult& result, const std::vector<std::string>& expected) {
    const std::vector<std::string> warnings = warnings_in(result.out);
    ASSERT_EQ(warnings.size(), expected.size()) << result.out;
    for (std::size_t i = 0; i < warnings.size(); ++i)
        EXPECT_EQ(warnings[i].rfind(expected[i], 0), 0u) << warnings[i];
}

// Each trap gives its warning, and only the warnings of the traps present.
TEST(Preview, WarnsAboutEachOutcomeThatARunPassesOverInSilence) {
    const std::string plain_update = managed_file(view_xml("view 1") + view_xml("view 2"));
    const std::string two_files = "frustum_0.csv frustum_1.csv";
    const WarningCase cases[] = {
        {"a clean first run",
         kPlainFile,
         {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}},
         {}},
        {"a clean later run",
         plain_update,
         {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}},
         {}},
        {"a first run with an empty data folder",
         kPlainFile,
         {},
         {"warning: data/ holds no frustum file (the first one read is data/frustum_0.csv), so a "
          "run reads no frustum file: the new group \"QuarnViewGroup\" gets no views, and later "
          "runs never add views to it; put the frustum files in data/ before the first run"}},
        {"a first run with files numbered from 1",
         kPlainFile,
         {{"frustum_1.csv", kValues0}, {"frustum_2.csv", kValues1}},
         {"warning: there is no data/frustum_0.csv, so a run reads no frustum file: the new "
          "group \"QuarnViewGroup\" gets no views"}},
        {"a first run with upper-case names",
         kPlainFile,
         {{"FRUSTUM_0.CSV", kValues0}},
         {"warning: a run reads 0 frustum files, not 1: FRUSTUM_0.CSV does not end in "
          "lower-case \".csv\", "}},
        {"a gap in a first run",
         kPlainFile,
         {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}, {"frustum_3.csv", kValues1}},
         {"warning: data/frustum_3.csv is not read: the numbering stops at the missing "
          "data/frustum_2.csv, so the new group gets views 1 and 2 only, and later runs never add "
          "views to it; number the frustum files without a gap"}},
        {"a gap in a later run",
         plain_update,
         {{"frustum_0.csv", kValues0}, {"frustum_2.csv", kValues1}, {"frustum_3.csv", kValues1}},
         {"warning: data/frustum_2.csv and data/frustum_3.csv are not read: the numbering stops "
          "at the missing data/frustum_1.csv, so the views after view 1 are not updated"}},
        {"a leading zero",
         kPlainFile,
         {{"frustum_0.csv", kValues0}, {"frustum_01.csv", kValues1}},
         {"warning: data/ holds frustum_01.csv, which a run never reads: numbers are written "
          "without leading zeros; rename it to frustum_1.csv"}},
        {"a leading zero after the files a run reads",
         kPlainFile,
         {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}, {"frustum_02.csv", kValues1}},
         {"warning: data/ holds frustum_02.csv, which a run never reads: numbers are written "
          "without leading zeros; rename it to frustum_2.csv"}},
        {"a leading zero where the numbering has a gap",
         kPlainFile,
         {{"frustum_0.csv", kValues0}, {"frustum_02.csv", kValues1}},
         {"warning: data/ holds frustum_02.csv, which a run never reads: numbers are written "
          "without leading zeros; rename it to frustum_2.csv"}},
        {"a later run with an empty data folder",
         plain_update,
         {},
         {"warning: the view \"view 1\" keeps its values: there is no data/frustum_0.csv to "
          "update it from; if the rig has 0 displays now, start over with "
          "frustum-sync-recreate.cmd, which makes one view per frustum file (0 views)",
          "warning: the view \"view 2\" keeps its values: there is no data/frustum_1.csv to "
          "update it from"}},
        {"a decimal comma",
         kPlainFile,
         {{"frustum_0.csv", kValues0}, {"frustum_1.csv", "1200;0;850;0;0;55;-21.25;-38,5;1;2"}},
         {"warning: data/frustum_1.csv: the values line holds a \",\" outside quotes; it is "
          "removed before the values are split, so \"-38,5\" becomes \"-385\"; write decimals "
          "with \".\""}},
        {"copied values that are not numbers",
         kPlainFile,
         {{"frustum_0.csv", "1;2;3;4o;5;6;7;8;;1O"}},
         {"warning: data/frustum_0.csv: value 4 (\"4o\"), copied as written into the third "
          "number of OffsetPBH, is not a number; a run passes it to the simulator unchecked",
          "warning: data/frustum_0.csv: value 9 (\"\"), copied as written into the fourth number "
          "of SideAngles, is not a number",
          "warning: data/frustum_0.csv: value 10 (\"1O\"), copied as written into the third "
          "number of SideAngles, is not a number"}},
        {"a group renamed by hand before a first run",
         "<ViewGroups><A/><ViewGroups.ViewGroupSet><ViewGroup><Name> quarnviewgroup</Name>"
         "</ViewGroup></ViewGroups.ViewGroupSet></ViewGroups>",
         {{"frustum_0.csv", kValues0}},
         {"warning: the view group named \" quarnviewgroup\" is not the managed group: its name "
          "must be exactly \"QuarnViewGroup\", so a run creates a second group; rename it to "
          "\"QuarnViewGroup\" first"}},
        {"a renamed view and its file without a view",
         managed_file(view_xml("view 1") + view_xml("View 2 ")),
         {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}},
         {"warning: the view named \"View 2 \" is not \"view 2\": names must match exactly, so a "
          "run never updates it; rename it to \"view 2\"",
          "warning: data/frustum_1.csv is read, but the group has no view named \"view 2\", so "
          "a run puts its values nowhere: a run never adds views to a group that is there; "
          "start over with frustum-sync-recreate.cmd, which makes one view per frustum file "
          "(2 views)"}},
        // "view 0" is no name a run gives: it neither stands for a frustum
        // file nor looks like a renamed view.
        {"a view named \"view 0\"",
         managed_file(view_xml("view 0") + view_xml("view 1") + view_xml("view 2")),
         {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}},
         {}},
        {"a view without a file",
         plain_update,
         {{"frustum_0.csv", kValues0}},
         {"warning: the view \"view 2\" keeps its values: there is no data/frustum_1.csv to "
          "update it from; if the rig has 1 display now, start over with "
          "frustum-sync-recreate.cmd, which makes one view per frustum file (1 view)"}},
        {"a group without views",
         managed_file(""),
         {{"frustum_0.csv", kValues0}},
         {"warning: the group \"QuarnViewGroup\" holds no views, so a run puts the values of "
          "the 1 frustum file nowhere: a run never adds views to a group that is there; start "
          "over with frustum-sync-recreate.cmd, which makes one view per frustum file (1 view)"}},
        {"going from 3 to 4 displays",
         managed_file(view_xml("view 1") + view_xml("view 2") + view_xml("view 3")),
         {{"frustum_0.csv", kValues0},
          {"frustum_1.csv", kValues1},
          {"frustum_2.csv", kValues0},
          {"frustum_3.csv", kValues1}},
         {"warning: data/frustum_3.csv is read, but the group has no view named \"view 4\", so "
          "a run puts its values nowhere: a run never adds views to a group that is there; "
          "start over with frustum-sync-recreate.cmd, which makes one view per frustum file "
          "(4 views)"}},
        {"going from 4 to 2 displays",
         managed_file(view_xml("view 1") + view_xml("view 2") + view_xml("view 3") +
                      view_xml("view 4")),
         {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}},
         {"warning: the view \"view 3\" keeps its values: there is no data/frustum_2.csv to "
          "update it from; if the rig has 2 displays now, start over with "
          "frustum-sync-recreate.cmd, which makes one view per frustum file (2 views)",
          "warning: the view \"view 4\" keeps its values: there is no data/frustum_3.csv to "
          "update it from; if the rig has 2 displays now, start over with "
          "frustum-sync-recreate.cmd, which makes one view per frustum file (2 views)"}},
        // What the saved form does not hold: the XML declaration is not among it.
        {"a comment",
         "<?xml version=\"1.0\"?>\n<ViewGroups><A/><ViewGroups.ViewGroupSet/><!-- end -->"
         "</ViewGroups>",
         {{"frustum_0.csv", kValues0}},
         {"warning: the view-group file holds a comment; a run does not keep it, since the file "
          "it saves holds none; keep a copy of the file if it matters"}},
        {"processing instructions",
         "<?xml-stylesheet href=\"v.css\"?><ViewGroups><A/><ViewGroups.ViewGroupSet/>"
         "<?p3d refresh?></ViewGroups>",
         {{"frustum_0.csv", kValues0}},
         {"warning: the view-group file holds 2 processing instructions; a run does not keep "
          "them, since the file it saves holds none; keep a copy of the file if they matter"}},
        {"a document type declaration",
         "<!DOCTYPE ViewGroups><ViewGroups><A/><ViewGroups.ViewGroupSet/></ViewGroups>",
         {{"frustum_0.csv", kValues0}},
         {"warning: the view-group file holds a document type declaration; a run does not keep "
          "it, since the file it saves holds none; keep a copy of the file if it matters"}},
        {"all three, in a later run",
         "<!DOCTYPE ViewGroups [<!-- in the declaration -->]>\n<!-- a -->" +
             managed_file(view_xml("view 1") + "<?p3d x?>"),
         {{"frustum_0.csv", kValues0}},
         {"warning: the view-group file holds 2 comments, a processing instruction and a "
          "document type declaration; a run does not keep them, since the file it saves holds "
          "none; keep a copy of the file if they matter"}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        lay_out_values(scratch.path(), c.view_groups, c.data);
        const ToolResult result = preview(scratch.path());
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::vector<std::string> names;
        for (const auto& file : c.data)
            names.push_back(file.first);
        expect_no_contradiction(result.out, names);
        expect_warnings(result, c.warnings);
        if (c.warnings.empty()) {
            EXPECT_NE(result.out.find("\nNo warnings.\n"), std::string::npos);
        }
    }
}

// A name that does not end in lower-case ".csv" keeps a run from reading
// files that are there: the report says so once, with the true cause, and no
// line contradicts the list of files read. Windows finds Frustum_1.CSV when a
// run asks for frustum_1.csv; elsewhere the name is not found.
TEST(Preview, SaysWhyNamesEndingInUpperCaseKeepFilesFromBeingRead) {
    const std::vector<std::pair<std::string, std::string>> data = {
        {"frustum_0.csv", kValues0}, {"Frustum_1.CSV", kValues1}, {"frustum_2.csv", kValues0}};
    const std::vector<std::string> names = {"frustum_0.csv", "Frustum_1.CSV", "frustum_2.csv"};
    ScratchFolder scratch;
    lay_out_values(scratch.path(),
                   managed_file(view_xml("view 1") + view_xml("view 2") + view_xml("view 3")),
                   data);
    const ToolResult result = preview(scratch.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    expect_no_contradiction(result.out, names);
#ifdef _WIN32
    EXPECT_EQ(files_read(result.out),
              (std::vector<std::string>{"data/frustum_0.csv", "data/frustum_1.csv"}));
    EXPECT_EQ(warnings_in(result.out),
              (std::vector<std::string>{
                  "warning: a run reads 2 frustum files, not 3: Frustum_1.CSV does not end in "
                  "lower-case \".csv\", so only 2 names in data/ count, and a run reads no more "
                  "frustum files than that; therefore data/frustum_2.csv is not read; rename "
                  "Frustum_1.CSV to frustum_1.csv",
                  "warning: the view \"view 3\" keeps its values: data/frustum_2.csv is not read, "
                  "since a name before it does not end in lower-case \".csv\"; rename "
                  "Frustum_1.CSV to frustum_1.csv"}))
        << result.out;
#else
    EXPECT_EQ(files_read(result.out), (std::vector<std::string>{"data/frustum_0.csv"}));
    EXPECT_EQ(warnings_in(result.out),
              (std::vector<std::string>{
                  "warning: a run reads 1 frustum file, not 3: Frustum_1.CSV does not end in "
                  "lower-case \".csv\", and a run counts only names that do, and finds a frustum "
                  "file only by its lower-case name; therefore data/Frustum_1.CSV and "
                  "data/frustum_2.csv are not read; rename Frustum_1.CSV to frustum_1.csv"}))
        << result.out;
#endif
}

// In a 2-view rig whose second frustum file is named Frustum_1.CSV, renaming
// it is the whole fix: the warning about view 2 says so, and no line advises
// starting over, which would drop the view. One name counts, and says so.
TEST(Preview, AMisnamedFrustumFileIsToBeRenamedNotStartedOverFor) {
    ScratchFolder scratch;
    lay_out_values(scratch.path(), managed_file(view_xml("view 1") + view_xml("view 2")),
                   {{"frustum_0.csv", kValues0}, {"Frustum_1.CSV", kValues1}});
    const ToolResult result = preview(scratch.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(files_read(result.out), (std::vector<std::string>{"data/frustum_0.csv"}));
    const std::string counted =
#ifdef _WIN32
        "warning: a run reads 1 frustum file, not 2: Frustum_1.CSV does not end in lower-case "
        "\".csv\", so only 1 name in data/ counts, and a run reads no more frustum files than "
        "that; therefore data/Frustum_1.CSV is not read; rename Frustum_1.CSV to frustum_1.csv";
#else
        "warning: a run reads 1 frustum file, not 2: Frustum_1.CSV does not end in lower-case "
        "\".csv\", and a run counts only names that do, and finds a frustum file only by its "
        "lower-case name; therefore data/Frustum_1.CSV is not read; rename Frustum_1.CSV to "
        "frustum_1.csv";
#endif
    EXPECT_EQ(warnings_in(result.out),
              (std::vector<std::string>{
                  counted, "warning: the view \"view 2\" keeps its values: data/Frustum_1.CSV is "
                           "not read, since its name does not end in lower-case \".csv\"; rename "
                           "it to frustum_1.csv"}))
        << result.out;
    EXPECT_EQ(unwrapped(result.out).find("start over"), std::string::npos) << result.out;
}

// A frustum file written long before the others, on a first run or a
// start-over, is likely left from an earlier calibration: the preview warns
// when it is more than an hour older. Not for files written a minute apart,
// and in update mode, where a calibration may redo one display, only in the
// warning about a file that no view takes: its age, and removing it beside
// starting over. The files' times are set, not waited for.
TEST(Preview, WarnsAboutAFrustumFileLeftFromAnEarlierCalibration) {
    using namespace std::chrono_literals;
    const std::string three_views =
        managed_file(view_xml("view 1") + view_xml("view 2") + view_xml("view 3"));
    const std::string two_views = managed_file(view_xml("view 1") + view_xml("view 2"));
    const struct Case {
        const char* what;
        std::string view_groups;
        std::vector<std::string> arguments;
        fs::file_time_type::duration older;
        bool warned;
        // An update whose group has no view for frustum_2.csv: that file's
        // warning, which gives its age only when it is old.
        const char* without_view = nullptr;
        const char* age = "3 days"; // as the warning says it
    } cases[] = {
        {"a first run", kPlainFile, {}, 72h, true},
        {"starting over", three_views, {"--recreate"}, 72h, true},
        {"an update", three_views, {}, 72h, false},
        {"a first run, a minute apart", kPlainFile, {}, 1min, false},
        {"starting over, a minute apart", three_views, {"--recreate"}, 1min, false},
        {"a first run, 61 minutes apart", kPlainFile, {}, 61min, true, nullptr, "1 hour"},
        {"a first run, 59 minutes apart", kPlainFile, {}, 59min, false},
        {"an update without its view",
         two_views,
         {},
         72h,
         false,
         "warning: data/frustum_2.csv is read, but the group has no view named \"view 3\", so a "
         "run puts its values nowhere: a run never adds views to a group that is there; it was "
         "last written 3 days before the newest frustum file: if it is left from an earlier "
         "calibration, remove it from data/; otherwise start over with "
         "frustum-sync-recreate.cmd, which makes one view per frustum file (3 views)"},
        {"an update without its view, 2 hours apart",
         two_views,
         {},
         2h,
         false,
         "warning: data/frustum_2.csv is read, but the group has no view named \"view 3\", so a "
         "run puts its values nowhere: a run never adds views to a group that is there; it was "
         "last written 2 hours before the newest frustum file: if it is left from an earlier "
         "calibration, remove it from data/; otherwise start over with "
         "frustum-sync-recreate.cmd, which makes one view per frustum file (3 views)"},
        {"an update without its view, a minute apart",
         two_views,
         {},
         1min,
         false,
         "warning: data/frustum_2.csv is read, but the group has no view named \"view 3\", so a "
         "run puts its values nowhere: a run never adds views to a group that is there; start "
         "over with frustum-sync-recreate.cmd, which makes one view per frustum file (3 views)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        lay_out_values(scratch.path(), c.view_groups,
                       {{"frustum_0.csv", kValues0},
                        {"frustum_1.csv", kValues1},
                        {"frustum_2.csv", kValues0}});
        const fs::path data = scratch.path() / "data";
        const fs::file_time_type now = fs::last_write_time(data / "frustum_0.csv");
        fs::last_write_time(data / "frustum_1.csv", now - 5min);
        fs::last_write_time(data / "frustum_2.csv", now - c.older);
        const ToolResult result = preview(scratch.path(), c.arguments);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        std::vector<std::string> warnings; // about frustum_2.csv; a DisplayID may give more
        for (const std::string& warning : warnings_in(result.out))
            if (warning.find("data/frustum_2.csv") != std::string::npos)
                warnings.push_back(warning);
        std::vector<std::string> expected;
        if (c.warned)
            expected.push_back(
                "warning: data/frustum_2.csv was last written " + std::string(c.age) +
                " before the newest frustum file, so it may be left from an earlier calibration; a "
                "run makes view 3 from it: remove it from data/ first if the rig has fewer "
                "displays");
        if (c.without_view) expected.push_back(c.without_view);
        EXPECT_EQ(warnings, expected) << result.out;
        // The files that update a view say nothing about their age.
        EXPECT_EQ(result.out.find("data/frustum_0.csv was"), std::string::npos);
        EXPECT_EQ(result.out.find("data/frustum_1.csv was"), std::string::npos);
    }
}

// The core promise: the bytes the preview reports are the bytes that the
// program then writes. For each rig, a first run and then a second one after a
// frustum file changed: the preview's --diff (with `options`) applied to the
// file as it was gives the file as the program wrote it, line for line, and
// the size it names is the size written.
void expect_diff_is_what_is_written(const std::vector<std::string>& options,
                                    const std::string& program,
                                    ToolResult (*run_program)(const fs::path&,
                                                              const std::vector<std::string>&)) {
    for (const Rig& rig : comparison_rigs()) {
        SCOPED_TRACE(rig.what);
        ScratchFolder scratch;
        lay_out(rig, scratch.path());
        const fs::path file = view_groups_file(scratch.path());
        std::vector<std::string> lines_before = text_lines(rig.view_groups);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::vector<std::string> arguments = options;
            arguments.push_back("--diff");
            const ToolResult shown = preview(scratch.path(), arguments);
            ASSERT_EQ(shown.exit_status, 0) << shown.err;
            EXPECT_EQ(shown.out.rfind("frustum-sync-preview: what " + program + " would do", 0),
                      0u);
            const DiffPart part = diff_part(shown.out);
            if (round == 1 && options.empty()) {
                EXPECT_EQ(part.form, rig.form_change);
            }

            const ToolResult run = run_program(scratch.path(), {});
            ASSERT_EQ(run.exit_status, 0) << run.err;
            const std::string written = read_file(file);
            EXPECT_NE(shown.out.find("A run would succeed and write " +
                                     std::to_string(written.size()) + " bytes"),
                      std::string::npos)
                << shown.out;
            const auto applied = apply_unified_diff(lines_before, part.diff);
            ASSERT_TRUE(applied.has_value()) << shown.out;
            EXPECT_TRUE(*applied == text_lines(written)) << shown.out;

            lines_before = text_lines(written);
            write_file(scratch.path() / "data" / "frustum_0.csv", changed_frustum_file());
        }
    }
}

TEST(Preview, ItsDiffAndSizeAreWhatFrustumSyncThenWrites) {
    expect_diff_is_what_is_written({}, "frustum-sync", run_tool);
}

// The same promise for starting over, on a file without the group and then on
// one with it.
TEST(Preview, ItsRecreateDiffIsWhatFrustumSyncRecreateThenWrites) {
    expect_diff_is_what_is_written({"--recreate"}, "frustum-sync-recreate", run_recreate);
}

// --recreate names the mode and warns about each thing of the old group that
// starting over drops, and about nothing else.
TEST(Preview, RecreateWarnsAboutWhatStartingOverDrops) {
    const std::string view1 = view_xml("view 1");
    const std::string view2 = view_xml("view 2");
    auto with_id = [](std::string view, const std::string& id) {
        return view.insert(view.find("</Name>") + 7, "<DisplayID>" + id + "</DisplayID>");
    };
    auto group = [](const std::string& start, const std::string& content) {
        return "<ViewGroups><A/><ViewGroups.ViewGroupSet>" + start + "<Name>QuarnViewGroup</Name>" +
               content + "</ViewGroup></ViewGroups.ViewGroupSet></ViewGroups>";
    };
    const std::vector<std::pair<std::string, std::string>> two_files = {
        {"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}};
    const WarningCase cases[] = {
        {"a group as a run makes it",
         group("<ViewGroup>", with_id(view1, "1") + with_id(view2, "2")),
         two_files,
         {}},
        {"the group's attributes, text and other children",
         group("<ViewGroup a=\"1\" b=\"x\">note", "\n <Zoom/><View/>"),
         {},
         {"warning: data/ holds no frustum file",
          "warning: starting over drops 2 attributes of <ViewGroup>, the first a=\"1\" in the "
          "group \"QuarnViewGroup\"",
          "warning: starting over drops 1 text that is not white space: \"note\" in the group "
          "\"QuarnViewGroup\"",
          "warning: starting over drops 1 element that the new group does not hold: <Zoom> in "
          "the group \"QuarnViewGroup\"",
          "warning: starting over drops the view number 1 (without a name): 0 frustum files are "
          "read, so the new group gets 0 views and the old group had 1"}},
        {"a view's attributes and other children, and its frustum's",
         group("<ViewGroup>",
               "<View on=\"yes\"><Name>view 1</Name><DisplayID>1</DisplayID><Extra/><ViewFrustum "
               "fov=\"2\"><SideAngles/><Zoom/><OffsetPBH/><OffsetXYZ/></ViewFrustum></View>" +
                   with_id(view2, "2")),
         two_files,
         {"warning: starting over drops 1 attribute of <View>: on=\"yes\" in the view \"view 1\"",
          "warning: starting over drops 2 elements that the new group does not hold, the first "
          "<Extra> in the view \"view 1\"",
          "warning: starting over drops 1 attribute of <ViewFrustum>: fov=\"2\" in the view "
          "\"view 1\""}},
        {"texts between and inside the group's children, attributes of Name and DisplayID",
         "<ViewGroups><A/><ViewGroups.ViewGroupSet><ViewGroup><Name id=\"q\">QuarnViewGroup"
         "</Name>tail<View>x<Name lang=\"en\">view 1</Name>between<DisplayID kind=\"n\">1"
         "</DisplayID><ViewFrustum>in<SideAngles unit=\"deg\">1</SideAngles><OffsetPBH/>"
         "<OffsetXYZ/></ViewFrustum></View>" +
             with_id(view2, "2") + "</ViewGroup></ViewGroups.ViewGroupSet></ViewGroups>",
         two_files,
         {"warning: starting over drops 4 texts that are not white space, the first \"tail\" in "
          "the group \"QuarnViewGroup\"",
          "warning: starting over drops 2 attributes of <Name>, the first id=\"q\" in the group "
          "\"QuarnViewGroup\"",
          "warning: starting over drops 1 attribute of <DisplayID>: kind=\"n\" in the view "
          "\"view 1\"",
          "warning: starting over drops 1 attribute of <SideAngles>: unit=\"deg\" in the view "
          "\"view 1\""}},
        {"a DisplayID that differs from its view's index, and one that is missing",
         group("<ViewGroup>", with_id(view1, "2") + view2),
         two_files,
         {"warning: the view \"view 1\" has the DisplayID \"2\"; starting over gives view 1 the "
          "DisplayID 1",
          "warning: the view \"view 2\" has no DisplayID; starting over gives view 2 the "
          "DisplayID 2"}},
        {"views without a frustum file",
         group("<ViewGroup>",
               with_id(view1, "1") + with_id(view2, "2") + with_id(view_xml("x"), "3")),
         {{"frustum_0.csv", kValues0}},
         {"warning: starting over drops the views \"view 2\" and \"x\": 1 frustum file is read, "
          "so the new group gets 1 view and the old group had 3"}},
        // DEL escaped as the diagnostic line escapes it.
        {"a view whose name holds DEL, without a frustum file",
         group("<ViewGroup>", with_id(view1, "1") + with_id(view_xml("x\x7Fy"), "2")),
         {{"frustum_0.csv", kValues0}},
         {"warning: starting over drops the view \"x\\x7Fy\": 1 frustum file is read, so the "
          "new group gets 1 view and the old group had 2"}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        lay_out_values(scratch.path(), c.view_groups, c.data);
        const ToolResult result = preview(scratch.path(), {"--recreate"});
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_NE(unwrapped(result.out)
                      .find("\nMode: start over. The view group \"QuarnViewGroup\" is there: "
                            "a run of frustum-sync-recreate replaces it"),
                  std::string::npos)
            << result.out;
        expect_warnings(result, c.warnings);
    }
}

// Starting over shows each old view's values in the "before" column, the old
// views that the new group lacks as removed, and --diff lists first each
// element that changes, one line each.
TEST(Preview, StartingOverShowsTheOldValuesAndEachChangedElement) {
    ScratchFolder scratch;
    std::string view2 = view_xml("view 2");
    view2.replace(view2.find("1,2,3,4"), 7, "-30,30,-16,18.5");
    lay_out_values(scratch.path(), managed_file(view_xml("view 1") + view2 + view_xml("view 3")),
                   {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}});
    const ToolResult result = preview(scratch.path(), {"--recreate", "--diff"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("Views of \"QuarnViewGroup\":\n"
                              "  view    element     before           after\n"
                              "  view 1  SideAngles  1,2,3,4          -38.5,21.25,-17.5,19.75\n"
                              "          OffsetPBH   0.0,0.0,0        -0.0,55.0,0\n"
                              "          OffsetXYZ   0.0,0.0,0.0      -1.2,0.85,0.0\n"
                              "  view 2  SideAngles  -30,30,-16,18.5  unchanged\n"
                              "          OffsetPBH   0.0,0.0,0        2.5,-0.0,0\n"
                              "          OffsetXYZ   0.0,0.0,0.0      0.0,0.9,0.0\n"
                              "  view 3  SideAngles  1,2,3,4          (removed)\n"
                              "          OffsetPBH   0.0,0.0,0        (removed)\n"
                              "          OffsetXYZ   0.0,0.0,0.0      (removed)\n\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\nChanged elements:\n"
                              "  view 1  SideAngles  1,2,3,4 -> -38.5,21.25,-17.5,19.75\n"
                              "  view 1  OffsetPBH   0.0,0.0,0 -> -0.0,55.0,0\n"
                              "  view 1  OffsetXYZ   0.0,0.0,0.0 -> -1.2,0.85,0.0\n"
                              "  view 2  OffsetPBH   0.0,0.0,0 -> 2.5,-0.0,0\n"
                              "  view 2  OffsetXYZ   0.0,0.0,0.0 -> 0.0,0.9,0.0\n"
                              "  view 3  SideAngles  1,2,3,4 -> (removed)\n"
                              "  view 3  OffsetPBH   0.0,0.0,0 -> (removed)\n"
                              "  view 3  OffsetXYZ   0.0,0.0,0.0 -> (removed)\n"
                              "\nChanges to the view-group file (lines compared without their "
                              "line ends):\nform: "),
              std::string::npos)
        << result.out;
    // Without changes: the one line says so, before the unchanged diff.
    ASSERT_EQ(run_tool(scratch.path()).exit_status, 0);
    const ToolResult again = preview(scratch.path(), {"--diff"});
    EXPECT_NE(again.out.find("\nChanged elements: none\n\nChanges to the view-group file"),
              std::string::npos)
        << again.out;
}

// The exact diff of a first run and of a later one on a small file.
TEST(Preview, DiffShowsAddModeAndUpdateMode) {
    ScratchFolder scratch;
    write_file(view_groups_file(scratch.path()), kPlainFile);
    write_file(scratch.path() / "data" / "frustum_0.csv", frustum_file(kValues0));
    const std::string name = "C:/ProgramData/Lockheed Martin/Prepar3D v4/ViewGroups.xml";
    const std::string header = "--- " + name + " (now)\n+++ " + name + " (after a run)\n";
    // The line of the managed group with its one view, as a run writes it.
    auto group_line = [](const std::string& side, const std::string& pbh, const std::string& xyz) {
        return "    <ViewGroup><Name>QuarnViewGroup</Name><View><Name>view 1</Name><DisplayID>1"
               "</DisplayID><ViewFrustum><SideAngles>" +
               side + "</SideAngles><OffsetPBH>" + pbh + "</OffsetPBH><OffsetXYZ>" + xyz +
               "</OffsetXYZ></ViewFrustum></View></ViewGroup></ViewGroups.ViewGroupSet>\n";
    };

    ToolResult result = preview(scratch.path(), {"--diff"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find(
                  "\nChanges to the view-group file (lines compared without their line ends):\n"
                  "form: line ends LF -> CR LF; the line end after the last line goes\n" +
                  header +
                  "@@ -1,9 +1,9 @@\n"
                  "-<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "+<?xml version='1.0' encoding='utf-8'?>\n"
                  " <ViewGroups>\n"
                  "     <Options Theme=\"dark\" />\n"
                  "     <ViewGroups.ViewGroupSet>\n"
                  "         <ViewGroup>\n"
                  "             <Name>Cockpit</Name>\n"
                  "         </ViewGroup>\n"
                  "-    </ViewGroups.ViewGroupSet>\n"
                  "+" +
                  group_line("-38.5,21.25,-17.5,19.75", "-0.0,55.0,0", "-1.2,0.85,0.0") +
                  " </ViewGroups>\n"),
              std::string::npos)
        << result.out;
    ASSERT_EQ(run_tool(scratch.path()).exit_status, 0);

    write_file(scratch.path() / "data" / "frustum_0.csv", frustum_file(kValues1));
    result = preview(scratch.path(), {"--diff"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find(
                  "form: unchanged: UTF-8 without byte-order mark, CR LF line ends\n" + header +
                  "@@ -5,5 +5,5 @@\n"
                  "         <ViewGroup>\n"
                  "             <Name>Cockpit</Name>\n"
                  "         </ViewGroup>\n"
                  "-" +
                  group_line("-38.5,21.25,-17.5,19.75", "-0.0,55.0,0", "-1.2,0.85,0.0") + "+" +
                  group_line("-30,30,-16,18.5", "2.5,-0.0,0", "0.0,0.9,0.0") + " </ViewGroups>\n"),
              std::string::npos)
        << result.out;
    ASSERT_EQ(run_tool(scratch.path()).exit_status, 0);
    result = preview(scratch.path(), {"--diff"});
    EXPECT_NE(unwrapped(result.out).find("(the same bytes it holds now).\n"), std::string::npos);
    EXPECT_NE(result.out.find("\nno line changes\n"), std::string::npos) << result.out;
}

// --diff=short: the report of --diff up to its diff, and a diff whose long
// changed lines show only each changed stretch with text around it, the
// removed text on a "-" line and the added text on a "+" line, every line
// within 79 columns. --diff stays as it was.
TEST(Preview, ShortDiffCutsLongLinesToWhatChanged) {
    ScratchFolder scratch;
    lay_out_values(scratch.path(), kPlainFile,
                   {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}});
    const std::string name = "C:/ProgramData/Lockheed Martin/Prepar3D v4/ViewGroups.xml";
    const std::string header = "--- " + name + " (now)\n+++ " + name + " (after a run)\n";
    const std::string kept = "\nChanges to the view-group file (lines compared without their "
                             "line ends";
    struct Case {
        const char* what;
        void (*change)(const fs::path& folder);
        std::string diff; // from the form line on
    };
    const Case cases[] = {
        {"a first run: the group's long line added whole, its start shown", [](const fs::path&) {},
         "form: line ends LF -> CR LF; the line end after the last line goes\n" + header +
             "@@ -1,9 +1,9 @@\n"
             "-<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
             "+<?xml version='1.0' encoding='utf-8'?>\n"
             " <ViewGroups>\n"
             "     <Options Theme=\"dark\" />\n"
             "     <ViewGroups.ViewGroupSet>\n"
             "         <ViewGroup>\n"
             "             <Name>Cockpit</Name>\n"
             "         </ViewGroup>\n"
             "-    </ViewGroups.ViewGroupSet>\n"
             "+    <ViewGroup><Name>QuarnViewGroup</Name><View><Name>view 1</Name><Displa...\n"
             " </ViewGroups>\n"},
        {"an update: two changes far apart in the group's line, two stretches",
         [](const fs::path& folder) {
             write_file(folder / "data" / "frustum_0.csv",
                        frustum_file("-1200;0;850;0;0;-55;-40.5;21.25;19.75;-17.5"));
             write_file(folder / "data" / "frustum_1.csv",
                        frustum_file("0;0;950;0;-2.5;0;-30;30;18.5;-16"));
         },
         "form: unchanged: UTF-8 without byte-order mark, CR LF line ends\n" + header +
             "@@ -5,5 +5,5 @@\n"
             "         <ViewGroup>\n"
             "             <Name>Cockpit</Name>\n"
             "         </ViewGroup>\n"
             "-...iewFrustum><SideAngles>-38.5,21.25,-17.5,19.75</Si...\n"
             "+...iewFrustum><SideAngles>-40.5,21.25,-17.5,19.75</Si...\n"
             "-...etPBH><OffsetXYZ>0.0,0.9,0.0</OffsetXYZ></ViewFr...\n"
             "+...etPBH><OffsetXYZ>0.0,0.95,0.0</OffsetXYZ></ViewFr...\n"
             " </ViewGroups>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(scratch.path());
        const ToolResult full = preview(scratch.path(), {"--diff"});
        const ToolResult cut = preview(scratch.path(), {"--diff=short"});
        EXPECT_EQ(cut.exit_status, 0) << cut.err;
        const std::size_t at = full.out.find(kept);
        ASSERT_NE(at, std::string::npos) << full.out;
        // Everything up to the diff is the report of --diff.
        EXPECT_EQ(cut.out.substr(0, at + kept.size()), full.out.substr(0, at + kept.size()));
        const std::string intro = "; a long\n  line shows only what changed):\n";
        EXPECT_EQ(cut.out.substr(at + kept.size()), intro + c.diff) << cut.out;
        for (const std::string& line : text_lines(cut.out.substr(at)))
            EXPECT_LE(line.size(), 79u) << line;
        ASSERT_EQ(run_tool(scratch.path()).exit_status, 0);
    }
}

// A run that would fail: frustum-sync's own diagnostic, word for word, status
// 1, and a report of what the run did up to the failure.
TEST(Preview, AFailingRunGivesFrustumSyncsDiagnostic) {
    struct Case {
        const char* what;
        std::string view_groups; // empty: no file
        std::vector<std::pair<std::string, std::string>> data;
        const char* last_read; // the last line of the report's file list
        bool data_folder = true;
    } cases[] = {
        {"missing view-group file", "", {{"frustum_0.csv", kValues0}}, nullptr},
        {"malformed view-group file", "<ViewGroups>\n  <A>\n</ViewGroups>", {}, nullptr},
        {"a value that is not a number in the second file",
         kPlainFile,
         {{"frustum_0.csv", kValues0}, {"frustum_1.csv", "1;2;3;4;oops;6;7;8;9;10"}},
         "  data/frustum_1.csv -> view 2"},
        {"a view without a Name in update mode",
         managed_file("<View/>"),
         {{"frustum_0.csv", kValues0}},
         "  data/frustum_0.csv -> view 1"},
        {"a missing data folder", kPlainFile, {}, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const fs::path file = view_groups_file(scratch.path());
        if (!c.view_groups.empty())
            write_file(file, c.view_groups);
        else
            fs::create_directories(file.parent_path());
        for (const auto& [name, values] : c.data)
            write_file(scratch.path() / "data" / name, frustum_file(values));
        if (c.data_folder) fs::create_directories(scratch.path() / "data");

        const ToolResult shown = preview(scratch.path(), {"--diff"});
        const ToolResult run = run_tool(scratch.path());
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(shown.exit_status, 1);
        EXPECT_EQ(shown.err, without_cr(run.err));
        EXPECT_NE(shown.out.find("A run would fail (the error below) and leave the view-group "
                                 "file as it is.\n"),
                  std::string::npos)
            << shown.out;
        if (c.last_read != nullptr) {
            EXPECT_NE(shown.out.find(std::string(c.last_read) + "\n\nA run would fail"),
                      std::string::npos)
                << shown.out;
        }
    }
}

#ifndef _WIN32
// When the system cannot tell whether a frustum file is there, a run fails; the
// preview gives that failure, word for word, and does not call the file missing.
TEST(Preview, ACandidateThatCannotBeLookedUpIsTheRunsFailure) {
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "a loop of symbolic links" : "data/ not searchable");
        ScratchFolder scratch;
        const fs::path file = view_groups_file(scratch.path());
        const fs::path data = scratch.path() / "data";
        write_file(file, kPlainFile);
        write_file(data / "frustum_0.csv", frustum_file(kValues0));
        write_file(data / "frustum_1.csv", frustum_file(kValues1));
        if (loop) {
            fs::remove(data / "frustum_1.csv");
            std::error_code error;
            fs::create_symlink("frustum_1.csv", data / "frustum_1.csv", error);
            if (error) GTEST_SKIP() << "symbolic links cannot be created here: " << error.message();
        }
        // Everything readable by everyone, so that an unprivileged run can read it.
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
            if (!entry.is_symlink())
                fs::permissions(entry.path(),
                                entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
        fs::permissions(scratch.path(), fs::perms(0755));
        if (!loop) fs::permissions(data, fs::perms(0644));

        // Run as another user when this one is root, whom no permission stops.
        const ToolResult shown = run_preview_limited(scratch.path(), {}, {.unprivileged = true});
        const ToolResult run = run_tool_limited(scratch.path(), {.unprivileged = true});
        fs::permissions(data, fs::perms(0755));
        const std::string candidate = loop ? "data/frustum_1.csv" : "data/frustum_0.csv";
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err.rfind("frustum-sync: error: " + candidate +
                                    ": cannot find out whether the file is there: ",
                                0),
                  0u)
            << run.err;
        EXPECT_EQ(shown.exit_status, 1);
        EXPECT_EQ(shown.err, run.err);
        EXPECT_NE(shown.out.find("  data/ (listed: 2 names end in \".csv\")\n"), std::string::npos)
            << shown.out;
        EXPECT_EQ(shown.out.find("missing"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("A run would fail (the error below) and leave the view-group "
                                 "file as it is.\n"),
                  std::string::npos)
            << shown.out;
        EXPECT_EQ(read_file(file), kPlainFile);
    }
}
#endif

#ifndef _WIN32
// A report that cannot be written (a full disk) fails the preview with one
// line on standard error, whatever the verdict it would have given.
TEST(Preview, AReportThatCannotBeWrittenEndsWithStatus1) {
    ScratchFolder scratch;
    lay_out_values(scratch.path(), kPlainFile, {{"frustum_0.csv", kValues0}});
    const std::string expected =
        "frustum-sync-preview: error: cannot write the report to standard output: No space left "
        "on device\n";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--status"}, {"--diff"}, {"--help"}, {"--version"}}) {
        SCOPED_TRACE(arguments.empty() ? "no option" : arguments.front());
        const ToolResult result =
            run_preview_limited(scratch.path(), arguments, {.output_path = "/dev/full"});
        EXPECT_EQ(result.end_signal, 0);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, expected);
    }
    // A run that would fail keeps its own diagnostic and status.
    write_file(view_groups_file(scratch.path()), "<ViewGroups>");
    const ToolResult failing =
        run_preview_limited(scratch.path(), {}, {.output_path = "/dev/full"});
    EXPECT_EQ(failing.exit_status, 1);
    EXPECT_EQ(failing.err, without_cr(run_tool(scratch.path()).err));
}
#endif

TEST(Preview, CommandLine) {
    ScratchFolder scratch;
    write_file(view_groups_file(scratch.path()), kPlainFile);
    fs::create_directories(scratch.path() / "data");

    const ToolResult help = preview(scratch.path(), {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out.rfind(kPreviewUsage, 0), 0u);
    EXPECT_NE(help.out.find("A full\ndisk cannot be foreseen"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const ToolResult version = preview(scratch.path(), {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_TRUE(std::regex_match(version.out,
                                 std::regex("frustum-sync-preview [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;

    // "-" alone is no option: an argument, as a file name "-" would be.
    const struct {
        std::vector<std::string> arguments;
        const char* said; // about the last one
    } wrongs[] = {
        {{"--frobnicate"}, "unknown option"},
        {{"--diff", "-x"}, "unknown option"},
        {{"data"}, "unexpected argument"},
        {{"-"}, "unexpected argument"},
    };
    for (const auto& wrong : wrongs) {
        SCOPED_TRACE(wrong.arguments.back());
        const ToolResult result = preview(scratch.path(), wrong.arguments);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "frustum-sync-preview: " + std::string(wrong.said) + " \"" +
                                  wrong.arguments.back() + "\"\n" + kPreviewUsage);
    }
}

// --status tells a launcher what a run would do; without it the statuses stay
// 0, 1 and 2. Each rig is previewed with and without --status.
TEST(Preview, StatusSaysWhatARunWouldDo) {
    const std::string two_views = managed_file(view_xml("view 1") + view_xml("view 2"));
    struct Case {
        const char* what;
        std::string view_groups;
        std::vector<std::pair<std::string, std::string>> data; // name -> values line
        bool run_first;           // run frustum-sync once before the preview
        int status;               // with --status
        int plain_status;         // without it
        bool second_name = false; // the view-group file has a second name (a hard link)
    } cases[] = {
        {"a run would fail", managed_file("<View/>"), {{"frustum_0.csv", kValues0}}, false, 1, 1},
        {"a change without warnings",
         two_views,
         {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}},
         false,
         0,
         0},
        {"a change with a warning", two_views, {{"frustum_0.csv", kValues0}}, false, 4, 0},
        // The warning that the second name keeps the old content is the only one.
        {"a change to a file with a second name",
         two_views,
         {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}},
         false,
         4,
         0,
         true},
        {"the same bytes, after a run", kPlainFile, {{"frustum_0.csv", kValues0}}, true, 3, 0},
        {"the same bytes with a warning", two_views, {{"frustum_0.csv", kValues0}}, true, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        lay_out_values(scratch.path(), c.view_groups, c.data);
        if (c.second_name)
            fs::create_hard_link(view_groups_file(scratch.path()),
                                 scratch.path() / "second-name.xml");
        if (c.run_first) {
            ASSERT_EQ(run_tool(scratch.path()).exit_status, 0);
        }
        const ToolResult with_status = preview(scratch.path(), {"--status"});
        EXPECT_EQ(with_status.exit_status, c.status) << with_status.out << with_status.err;
        const ToolResult plain = preview(scratch.path());
        EXPECT_EQ(plain.exit_status, c.plain_status) << plain.err;
        // The report is the same either way.
        EXPECT_EQ(report_body(with_status.out), report_body(plain.out));
        EXPECT_EQ(with_status.err, plain.err);
    }
    ScratchFolder scratch;
    write_file(view_groups_file(scratch.path()), kPlainFile);
    fs::create_directories(scratch.path() / "data");
    EXPECT_EQ(preview(scratch.path(), {"--status", "-x"}).exit_status, 2);
    EXPECT_EQ(preview(scratch.path(), {"data", "--status"}).exit_status, 2);
}

// Whether a run could save, told without writing anything.
TEST(Preview, SaysWhetherTheFileCanBeSaved) {
    ScratchFolder scratch;
    const fs::path file = view_groups_file(scratch.path());
    write_file(file, kPlainFile);
    write_file(scratch.path() / "data" / "frustum_0.csv", frustum_file(kValues0));
#ifdef _WIN32
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
    const ToolResult refused = preview(scratch.path());
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
#else
    // Everything readable by everyone, so that an unprivileged run can read it.
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    fs::permissions(scratch.path(), fs::perms(0755));
    // Run as another user when this one is root, who may write anything.
    fs::permissions(file, fs::perms(0444));
    const ToolResult refused = run_preview_limited(scratch.path(), {}, {.unprivileged = true});
    EXPECT_EQ(run_preview_limited(scratch.path(), {"--status"}, {.unprivileged = true}).exit_status,
              1);
    fs::permissions(file, fs::perms(0666));
    fs::permissions(file.parent_path(), fs::perms(0555));
    const ToolResult in_place = run_preview_limited(scratch.path(), {}, {.unprivileged = true});
    fs::permissions(file.parent_path(), fs::perms(0755));
    EXPECT_EQ(in_place.exit_status, 0) << in_place.err;
    EXPECT_NE(unwrapped(in_place.out)
                  .find("\nSave: a run rewrites the view-group file in place, because its "
                        "folder does not let this user add a file; the file keeps its owner and "
                        "permissions, but a run cut short meanwhile (a power cut) can leave it "
                        "incomplete: keep a copy.\n"),
              std::string::npos)
        << in_place.out;
    EXPECT_EQ(read_file(file), kPlainFile);
#endif
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(without_cr(refused.err)
                  .rfind("frustum-sync-preview: error: a run would fail at the "
                         "save: C:/ProgramData/Lockheed Martin/Prepar3D "
                         "v4/ViewGroups.xml: ",
                         0),
              0u)
        << refused.err;
    EXPECT_NE(refused.out.find("\nSave: a run would fail: "), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("A run would succeed"), std::string::npos) << refused.out;
    EXPECT_EQ(read_file(file), kPlainFile);
}

// On random rigs of every kind (tests/support/random_rigs.h), the preview
// foresees each run: the same exit status; on failure frustum-sync's own
// diagnostic and a file left as it was; on success as many bytes as the run
// writes. A second run with the same frustum files then leaves the file byte
// for byte as it is. A rig that fails here is made again from its number.
TEST(Preview, ForeseesEachRunOnRandomRigs) {
#ifdef _WIN32
    const std::uint64_t rigs = 60; // each run starts a process under Wine
#else
    const std::uint64_t rigs = 200;
#endif
    int succeeded = 0;
    for (std::uint64_t number = 1; number <= rigs; ++number) {
        const Rig rig = random_rig(number);
        SCOPED_TRACE(rig.what);
        ScratchFolder scratch;
        lay_out(rig, scratch.path());
        const fs::path file = view_groups_file(scratch.path());
        const std::string old_bytes = read_file(file);
        const ToolResult foreseen = preview(scratch.path());
        const ToolResult run = run_tool(scratch.path());
        ASSERT_EQ(run.end_signal, 0);
        ASSERT_EQ(foreseen.exit_status, run.exit_status) << foreseen.out << foreseen.err << run.err;
        if (run.exit_status != 0) {
            EXPECT_EQ(foreseen.err, without_cr(run.err));
            EXPECT_TRUE(read_file(file) == old_bytes);
            continue;
        }
        ++succeeded;
        const std::string new_bytes = read_file(file);
        EXPECT_NE(foreseen.out.find("A run would succeed and write " +
                                    std::to_string(new_bytes.size()) + " bytes"),
                  std::string::npos)
            << foreseen.out;
        const ToolResult again = run_tool(scratch.path());
        EXPECT_EQ(again.exit_status, 0) << again.err;
        EXPECT_TRUE(read_file(file) == new_bytes);
    }
    // The rigs reach both outcomes in good measure.
    EXPECT_GT(succeeded, static_cast<int>(rigs / 5));
    EXPECT_LT(succeeded, static_cast<int>(rigs * 4 / 5));
}

} // namespace
} // namespace frustum_sync::testing
