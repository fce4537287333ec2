// End-to-end runs of the real frustum-sync binary in scratch working folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/rigs.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

// The same file after a run, up to the set element's end tag line; `group` is
// what the run put on that line.
std::string saved_plain_file(const std::string& group) {
    return "<?xml version='1.0' encoding='utf-8'?>\r\n"
           "<ViewGroups>\r\n"
           "    <Options Theme=\"dark\" />\r\n"
           "    <ViewGroups.ViewGroupSet>\r\n"
           "        <ViewGroup>\r\n"
           "            <Name>Cockpit</Name>\r\n"
           "        </ViewGroup>\r\n"
           "    " +
           group + "</ViewGroups.ViewGroupSet>\r\n</ViewGroups>";
}

// Frustum file number k: values chosen so that every view shows which file fed it.
std::string frustum_csv(unsigned k) {
    const std::string n = std::to_string(k);
    return "x;y;z;roll;pitch;heading;left;right;top;bottom\r\n" + n + "000;2000;3000;1" + n +
           ";-2;-3;4" + n + ";5;6;7\r\n";
}

std::string view_xml(unsigned index, unsigned k) {
    const std::string i = std::to_string(index), n = std::to_string(k);
    return "<View><Name>view " + i + "</Name><DisplayID>" + i +
           "</DisplayID><ViewFrustum><SideAngles>4" + n +
           ",5,7,6</SideAngles><OffsetPBH>2.0,3.0,1" + n + "</OffsetPBH><OffsetXYZ>" + n +
           ".0,3.0,2.0</OffsetXYZ></ViewFrustum></View>";
}

std::string group_xml(const std::vector<unsigned>& files) {
    std::string views;
    for (unsigned k = 0; k < files.size(); ++k)
        views += view_xml(k + 1, files[k]);
    return "<ViewGroup><Name>QuarnViewGroup</Name>" + views + "</ViewGroup>";
}

// The entries of a data folder: name and content.
using DataFolder = std::vector<std::pair<std::string, std::string>>;

// What other ".csv" entries hold: never a frustum file, so reading one would fail.
const std::string kNotAFrustumFile = "1,2\n3,4\n";

// Runs the tool on kPlainFile with `data` as the data folder and checks a
// silent success whose managed group holds one view per file of `expected`
// (the k of frustum_csv(k) that fed views 1, 2, ...).
void expect_views_from(const DataFolder& data, const std::vector<unsigned>& expected) {
    ScratchFolder folder;
    write_file(view_groups_file(folder.path()), kPlainFile);
    fs::create_directories(folder.path() / "data");
    for (const auto& [name, content] : data)
        write_file(folder.path() / "data" / name, content);
    const ToolResult result = run_tool(folder.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(read_file(view_groups_file(folder.path())), saved_plain_file(group_xml(expected)));
}

// Runs the tool in `folder` and checks a failure with one diagnostic line that
// holds `fragment`, and the view-group file exactly as before (or still missing).
void expect_failure_in(const fs::path& folder, const std::string& fragment) {
    const fs::path file = view_groups_file(folder);
    const bool existed = fs::exists(file);
    const std::string before = existed ? read_file(file) : "";
    const ToolResult result = run_tool(folder);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("frustum-sync: error: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(fragment), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(fs::exists(file), existed);
    if (existed) {
        EXPECT_EQ(read_file(file), before);
    }
}

class UpdateRun : public ::testing::Test {
protected:
    ScratchFolder scratch;
    fs::path data() const { return scratch.path() / "data"; }
    fs::path view_groups() const { return view_groups_file(scratch.path()); }

    void put_frustum(unsigned k) { put_frustum(k, frustum_csv(k)); }
    void put_frustum(unsigned k, const std::string& bytes) {
        write_file(data() / ("frustum_" + std::to_string(k) + ".csv"), bytes);
    }

    // Runs the tool and checks a silent success.
    void expect_success() {
        const ToolResult result = run_tool(scratch.path());
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }

    void expect_failure(const std::string& fragment) {
        expect_failure_in(scratch.path(), fragment);
    }
};

TEST_F(UpdateRun, AddsViewsOnTheFirstRunAndUpdatesThemLater) {
    write_file(view_groups(), kPlainFile);
    for (unsigned k : {0u, 1u, 2u})
        put_frustum(k);

    expect_success();
    const std::string first = saved_plain_file(group_xml({0, 1, 2}));
    EXPECT_EQ(read_file(view_groups()), first);

    // Update mode: new values for the third display, nothing added.
    put_frustum(2, frustum_csv(7));
    expect_success();
    const std::string updated = saved_plain_file(group_xml({0, 1, 7}));
    EXPECT_EQ(read_file(view_groups()), updated);

    // Arguments change nothing, and an unchanged run rewrites the same bytes.
    const ToolResult again = run_tool(scratch.path(), {"--help", "-x"});
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(again.out + again.err, "");
    EXPECT_EQ(read_file(view_groups()), updated);
}

// Which frustum files a run takes, from what the data folder holds.
TEST_F(UpdateRun, TakesFrustumFilesInUnbrokenOrderBoundedByTheCsvCount) {
    struct Case {
        const char* what;
        std::vector<unsigned> frustum_files;  // frustum_<k>.csv written with frustum_csv(k)
        std::vector<const char*> other_files; // further entries of the data folder
        std::vector<unsigned> expected;       // files that fed views 1, 2, ...
    } cases[] = {
        {"no .csv entry at all", {}, {"notes.txt", "frustum_0.CSV.bak"}, {}},
        {"a gap ends the sequence", {0, 1, 3}, {}, {0, 1}},
        {"numbering must start at 0", {1, 2}, {}, {}},
        {"another .csv file only adds to the count", {0}, {"notes.csv"}, {0}},
        {"leading zeros never answer", {0}, {"frustum_00.csv", "frustum_01.csv"}, {0}},
        {"upper-case suffix is not counted", {0, 1}, {"FRUSTUM_7.CSV"}, {0, 1}},
        {"eleven files, the last with index 11",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"hidden entries count", {0, 1}, {".hidden.csv"}, {0, 1}},
        {"files in sub-folders are not seen", {0}, {"sub/frustum_1.csv", "sub/x.csv"}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFolder data;
        for (unsigned k : c.frustum_files)
            data.emplace_back("frustum_" + std::to_string(k) + ".csv", frustum_csv(k));
        for (const char* name : c.other_files)
            data.emplace_back(name, kNotAFrustumFile);
        expect_views_from(data, c.expected);
    }
}

#ifdef _WIN32
// Windows file systems ignore letter case when a run looks a candidate up, while
// the count of ".csv" entries compares each name as listed, letter case
// included; so here the count, not the files present, ends the sequence.
TEST_F(UpdateRun, CountsCsvEntriesByTheListedNameWhileLookUpsIgnoreLetterCase) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, unsigned>> frustum_files; // name, k of frustum_csv(k)
        std::vector<const char*> other_files; // further entries of the data folder
        std::vector<unsigned> expected;       // files that fed views 1, 2, ...
    } cases[] = {
        {"a name that is just .csv is a .csv entry", {{"FRUSTUM_0.CSV", 0}}, {".csv"}, {0}},
        {"one .csv entry reads one upper-case file",
         {{"FRUSTUM_0.CSV", 0}, {"FRUSTUM_1.CSV", 1}},
         {"notes.csv"},
         {0}},
        {"no .csv entry reads no upper-case file",
         {{"FRUSTUM_0.CSV", 0}, {"FRUSTUM_1.CSV", 1}},
         {},
         {}},
        {"only the lower-case suffix counts",
         {{"frustum_0.CSV", 0}, {"frustum_1.csv", 1}},
         {},
         {0}},
        {"letter case before the suffix does not matter", {{"Frustum_0.csv", 0}}, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFolder data;
        for (const auto& [name, k] : c.frustum_files)
            data.emplace_back(name, frustum_csv(k));
        for (const char* name : c.other_files)
            data.emplace_back(name, kNotAFrustumFile);
        expect_views_from(data, c.expected);
    }
}
#endif

TEST_F(UpdateRun, DanglingSymbolicLinkActsAsAGap) {
    write_file(view_groups(), kPlainFile);
    put_frustum(0);
    put_frustum(2);
    std::error_code error;
    fs::create_symlink("missing-target.csv", data() / "frustum_1.csv", error);
    if (error) GTEST_SKIP() << "symbolic links cannot be created here: " << error.message();
    expect_success();
    EXPECT_EQ(read_file(view_groups()), saved_plain_file(group_xml({0})));
}

#ifndef _WIN32
// A candidate is missing only when the system says that nothing is there.
// When it cannot tell, the run fails: taking such a candidate for missing would
// create a group with too few views (or none), or leave the last views stale,
// and report success.
TEST_F(UpdateRun, ACandidateThatCannotBeLookedUpFailsTheRun) {
    struct Case {
        const char* what;
        bool first_run_before;  // run once on frustum files 0 to 2 first: update mode
        const char* loop;       // a frustum file made a symbolic link to itself, or none
        bool unsearchable_data; // data/ readable (so it is listed) but not searchable
        std::string message;
    } cases[] = {
        {"data/ not searchable, first run", false, nullptr, true,
         "data/frustum_0.csv: cannot find out whether the file is there: Permission denied"},
        {"data/ not searchable, update mode", true, nullptr, true,
         "data/frustum_0.csv: cannot find out whether the file is there: Permission denied"},
        {"a loop of symbolic links, first run", false, "frustum_1.csv", false,
         "data/frustum_1.csv: cannot find out whether the file is there: Too many levels of "
         "symbolic links"},
        {"a loop of symbolic links, update mode", true, "frustum_2.csv", false,
         "data/frustum_2.csv: cannot find out whether the file is there: Too many levels of "
         "symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const fs::path file = view_groups_file(folder.path());
        const fs::path data = folder.path() / "data";
        write_file(file, kPlainFile);
        for (unsigned k : {0u, 1u, 2u})
            write_file(data / ("frustum_" + std::to_string(k) + ".csv"), frustum_csv(k));
        if (c.first_run_before) {
            ASSERT_EQ(run_tool(folder.path()).exit_status, 0);
        }
        if (c.loop != nullptr) {
            fs::remove(data / c.loop);
            std::error_code error;
            fs::create_symlink(c.loop, data / c.loop, error);
            if (error) GTEST_SKIP() << "symbolic links cannot be created here: " << error.message();
        }
        // Everything readable by everyone, so that an unprivileged run can read it.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            if (!entry.is_symlink())
                fs::permissions(entry.path(),
                                entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
        fs::permissions(folder.path(), fs::perms(0755));
        if (c.unsearchable_data) fs::permissions(data, fs::perms(0644));
        const std::string before = read_file(file);

        // Run as another user when this one is root, whom no permission stops.
        const ToolResult result = run_tool_limited(folder.path(), {.unprivileged = true});
        fs::permissions(data, fs::perms(0755));
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "frustum-sync: error: " + c.message + "\n");
        EXPECT_EQ(read_file(file), before);
    }
}
#endif

TEST_F(UpdateRun, UpdateModeRewritesOnlyTheFrustumTextsOfMatchingViews) {
    write_file(view_groups(),
               "<ViewGroups><A/><ViewGroups.ViewGroupSet>\n"
               "<ViewGroup><Name>QuarnViewGroup</Name>\n"
               "  <View id=\"a\"><Name>view 1</Name><DisplayID>7</DisplayID>\n"
               "    <ViewFrustum><SideAngles unit=\"deg\"/><OffsetPBH>old</OffsetPBH>"
               "<OffsetXYZ>old<Keep/>tail</OffsetXYZ><Extra>e</Extra></ViewFrustum></View>\n"
               "  <View><Name>view 1</Name><ViewFrustum><SideAngles/><OffsetPBH/><OffsetXYZ/>"
               "</ViewFrustum></View>\n"
               "  <View><Name>view 3</Name><ViewFrustum><SideAngles>kept</SideAngles>"
               "</ViewFrustum></View>\n"
               "  <View><Name>view 2 </Name></View>\n"
               "</ViewGroup></ViewGroups.ViewGroupSet></ViewGroups>");
    put_frustum(0, frustum_csv(5));
    put_frustum(1); // no view is named "view 2": read, then dropped
    expect_success();
    EXPECT_EQ(read_file(view_groups()),
              "<?xml version='1.0' encoding='utf-8'?>\r\n"
              "<ViewGroups><A /><ViewGroups.ViewGroupSet>\r\n"
              "<ViewGroup><Name>QuarnViewGroup</Name>\r\n"
              "  <View id=\"a\"><Name>view 1</Name><DisplayID>7</DisplayID>\r\n"
              "    <ViewFrustum><SideAngles unit=\"deg\">45,5,7,6</SideAngles>"
              "<OffsetPBH>2.0,3.0,15</OffsetPBH><OffsetXYZ>5.0,3.0,2.0<Keep />tail</OffsetXYZ>"
              "<Extra>e</Extra></ViewFrustum></View>\r\n"
              "  <View><Name>view 1</Name><ViewFrustum><SideAngles>45,5,7,6</SideAngles>"
              "<OffsetPBH>2.0,3.0,15</OffsetPBH><OffsetXYZ>5.0,3.0,2.0</OffsetXYZ>"
              "</ViewFrustum></View>\r\n"
              "  <View><Name>view 3</Name><ViewFrustum><SideAngles>kept</SideAngles>"
              "</ViewFrustum></View>\r\n"
              "  <View><Name>view 2 </Name></View>\r\n"
              "</ViewGroup></ViewGroups.ViewGroupSet></ViewGroups>");
}

TEST_F(UpdateRun, AGroupWithoutViewsStaysWithoutViews) {
    write_file(view_groups(), kPlainFile);
    fs::create_directories(data());
    expect_success(); // add mode with nothing to add: the group holds only its Name
    const std::string created = saved_plain_file(group_xml({}));
    EXPECT_EQ(read_file(view_groups()), created);
    put_frustum(0);
    expect_success(); // update mode from now on: no view is ever added
    EXPECT_EQ(read_file(view_groups()), created);
}

// Every failure leaves the view-group file exactly as it was.
TEST_F(UpdateRun, FailuresLeaveTheFileUntouched) {
    struct Case {
        const char* what;
        std::string view_groups;                               // empty: no file
        std::vector<std::pair<std::string, std::string>> data; // name -> content; "/" ends a folder
        const char* fragment;                                  // expected in the diagnostic
    } cases[] = {
        {"missing view-group file", "", {{"frustum_0.csv", frustum_csv(0)}}, "ViewGroups.xml"},
        {"malformed view-group file",
         "<ViewGroups>\n  <A>\n</ViewGroups>",
         {},
         "ViewGroups.xml:3:"},
        {"no set element", "<ViewGroups><A/><B/></ViewGroups>", {}, "ViewGroups.ViewGroupSet"},
        {"set element as the only child",
         "<R><ViewGroups.ViewGroupSet/></R>",
         {},
         "QuarnViewGroup"},
        {"missing data folder", kPlainFile, {}, "cannot list the data folder "},
        {"a folder named like a frustum file",
         kPlainFile,
         {{"frustum_0.csv", frustum_csv(0)}, {"frustum_1.csv/", ""}},
         "frustum_1.csv"},
        {"a bad value in the third of five files",
         kPlainFile,
         {{"frustum_0.csv", frustum_csv(0)},
          {"frustum_1.csv", frustum_csv(1)},
          {"frustum_2.csv", "h\n1;2;3;4;abc;6;7;8;9;10\n"},
          {"frustum_3.csv", frustum_csv(3)},
          {"frustum_4.csv", frustum_csv(4)}},
         "frustum_2.csv"},
        {"a frustum file of one line",
         kPlainFile,
         {{"frustum_0.csv", "1;2;3;4;5;6;7;8;9;10\n"}},
         "frustum_0.csv"},
        {"fewer than ten values",
         kPlainFile,
         {{"frustum_0.csv", "h\n1;2;3;4;5;6;7;8;9\n"}},
         "frustum_0.csv"},
        {"a control character in a copied value",
         kPlainFile,
         {{"frustum_0.csv", "h\n1;2;3;4;5;6;7\x01;8;9;10\n"}},
         "frustum_0.csv"},
        {"update mode: a view without Name",
         "<R><A/><ViewGroups.ViewGroupSet><ViewGroup><Name>QuarnViewGroup</Name><View/>"
         "</ViewGroup></ViewGroups.ViewGroupSet></R>",
         {{"frustum_0.csv", frustum_csv(0)}},
         "Name"},
        {"update mode: a matching view without ViewFrustum",
         "<R><A/><ViewGroups.ViewGroupSet><ViewGroup><Name>QuarnViewGroup</Name>"
         "<View><Name>view 1</Name></View></ViewGroup></ViewGroups.ViewGroupSet></R>",
         {{"frustum_0.csv", frustum_csv(0)}},
         "ViewFrustum"},
        {"update mode: a matching view without OffsetXYZ",
         "<R><A/><ViewGroups.ViewGroupSet><ViewGroup><Name>QuarnViewGroup</Name>"
         "<View><Name>view 1</Name><ViewFrustum><SideAngles/><OffsetPBH/></ViewFrustum></View>"
         "</ViewGroup></ViewGroups.ViewGroupSet></R>",
         {{"frustum_0.csv", frustum_csv(0)}},
         "OffsetXYZ"},
        {"update mode without views still reads each frustum file",
         "<R><A/><ViewGroups.ViewGroupSet><ViewGroup><Name>QuarnViewGroup</Name>"
         "</ViewGroup></ViewGroups.ViewGroupSet></R>",
         {{"frustum_0.csv", "only one line"}},
         "frustum_0.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const fs::path file = view_groups_file(folder.path());
        if (!c.view_groups.empty())
            write_file(file, c.view_groups);
        else
            fs::create_directories(file.parent_path());
        for (const auto& [name, content] : c.data) {
            if (name.back() == '/')
                fs::create_directories(folder.path() / "data" / name);
            else
                write_file(folder.path() / "data" / name, content);
        }
        expect_failure_in(folder.path(), c.fragment);
    }
}

// Frustum files are text in the system's code page, decoded strictly: in the
// tests' setting that is windows-1252 on Windows and UTF-8 elsewhere.
TEST_F(UpdateRun, FrustumFilesAreDecodedStrictlyInTheSystemCodePage) {
#ifdef _WIN32
    const std::string e_acute = "\xE9";
#else
    const std::string e_acute = "\xC3\xA9";
#endif
    write_file(view_groups(), kPlainFile);
    put_frustum(0, "h\n1;2;3;4;5;6;" + e_acute + ";8;9;10\n");
    expect_success();
    EXPECT_NE(read_file(view_groups()).find("<SideAngles>\xC3\xA9,8,10,9</SideAngles>"),
              std::string::npos);

    // 0x81 is undefined in windows-1252 (although the Windows conversion
    // functions let it through) and no UTF-8 sequence starts with it.
    for (const char* undefined : {"\x81", "\x8D", "\x8F", "\x90", "\x9D"}) {
        put_frustum(0, std::string("h\n1;2;3;4;5;6;7") + undefined + ";8;9;10\n");
        expect_failure("frustum_0.csv");
    }
}

TEST_F(UpdateRun, DataFolderThatIsAFileFails) {
    write_file(view_groups(), kPlainFile);
    write_file(data(), "not a folder");
    expect_failure("cannot list the data folder ");
}

// The diagnostic's one line without its line end (LF, or CR LF on Windows).
std::string one_line(std::string err) {
    if (!err.empty() && err.back() == '\n') err.pop_back();
    if (!err.empty() && err.back() == '\r') err.pop_back();
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    return err;
}

// The diagnostic says where the problem is and what to do, in the words of
// someone who looks at the file in a text editor.
TEST_F(UpdateRun, DiagnosticsSayWhereAndWhy) {
#ifdef _WIN32
    const std::string en_dash = "\x96"; // windows-1252
    const std::string nbsp = "\xA0";
    const std::string code_page = "windows-1252";
    const std::string undefined = "the byte 0x81 is not defined in the code page windows-1252";
    const std::string utf16_fault =
        "line 1, column 4: a NUL character is not allowed in a frustum file";
#else
    const std::string en_dash = "\xE2\x80\x93";
    const std::string nbsp = "\xC2\xA0";
    const std::string code_page = "UTF-8";
    const std::string undefined = "the byte 0x81 is not valid UTF-8";
    const std::string utf16_fault = "line 1, column 1: the byte 0xFF is not valid UTF-8";
#endif
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("x;y\r\n1;2\r\n"))
        utf16 += std::string{c, '\0'};
    const struct Case {
        std::string frustum_file;
        std::string message; // after "frustum-sync: error: data/frustum_0.csv: "
    } cases[] = {
        {"h\n1;2;3;4;abc;6;7;8;9;10\n",
         "the value \"abc\" (value 5 of the values record, line 2, which feeds the first number "
         "of OffsetPBH) is not a number"},
        {"h\n" + en_dash + "2.75;2;3;4;5;6;7;8;9;10\n",
         "the value \"\xE2\x80\x93"
         "2.75\" (value 1 of the values record, line 2, which feeds the "
         "first number of OffsetXYZ) is not a number: it starts with U+2013 EN DASH, not \"-\""},
        {"\"a\nb\"\n1;2;3;4;5;6;7;8;9\n",
         "the values line (line 3) holds 9 values; ten values separated by ';' are needed"},
        {"1;2;3;4;5;6;7;8;9;10\n",
         "the file ends after its header line; a line of ten values separated by ';' must "
         "follow it"},
        {"", "the file is empty; it needs a header line, then a line of ten values separated by "
             "';'"},
        {"h\n1;2;3;4;5;6;7\x81;8;9;10\n", "line 2, column 14: " + undefined},
        {utf16, "the file looks like it was saved as UTF-16 (" + utf16_fault + "); save it as " +
                    code_page + " text instead"},
#ifdef _WIN32
        // Saved as UTF-8: "\xC5\x81" (U+0141) holds a byte that windows-1252 does not define.
        {"h\n1;2;3;4;5;6;\xC5\x81\xC3\xA9;8;9;10\n",
         "the file looks like it was saved as UTF-8 (line 2, column 14: the byte 0x81 is not "
         "defined in the code page windows-1252); save it as windows-1252 text instead, the "
         "code page this system reads frustum files in: in Notepad, File > Save As with the "
         "encoding ANSI"},
        // Saved as UTF-8 with a typographic minus, whose bytes windows-1252 all defines.
        {"h\n\xE2\x88\x92"
         "2.75;2;3;4;5;6;7;8;9;10\n",
         "the value \"\xC3\xA2\xCB\x86\xE2\x80\x99"
         "2.75\" (value 1 of the values record, line 2, "
         "which feeds the first number of OffsetXYZ) is not a number: the file looks like it was "
         "saved as UTF-8, where \"\xC3\xA2\xCB\x86\xE2\x80\x99\" is U+2212 MINUS SIGN, not \"-\"; "
         "save it as windows-1252 text instead, the code page this system reads frustum files "
         "in: in Notepad, File > Save As with the encoding ANSI"},
#else
        {"h\n\xE2\x88\x92"
         "2.75;2;3;4;5;6;7;8;9;10\n",
         "the value \"\xE2\x88\x92"
         "2.75\" (value 1 of the values record, line 2, which feeds the "
         "first number of OffsetXYZ) is not a number: it starts with U+2212 MINUS SIGN, not "
         "\"-\""},
#endif
        {"h\n1" + nbsp + "000;2;3;4;5;6;7;8;9;10\n",
         "the value \"1\xC2\xA0"
         "000\" (value 1 of the values record, line 2, which feeds the "
         "first number of OffsetXYZ) is not a number: it holds U+00A0 NO-BREAK SPACE"},
        {"h\n1;2;3;4;5;6;7\x01;8;9;10\n",
         "the value \"7\\x01\" (value 7 of the values record, line 2, which feeds the first number "
         "of SideAngles) holds the character U+0001, which the view-group file cannot hold"},
    };
    write_file(view_groups(), kPlainFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        put_frustum(0, c.frustum_file);
        const ToolResult result = run_tool(scratch.path());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(one_line(result.err), "frustum-sync: error: data/frustum_0.csv: " + c.message);
        EXPECT_EQ(read_file(view_groups()), kPlainFile);
        // The same words from the preview and from starting over.
        EXPECT_EQ(run_preview(scratch.path()).err, result.err);
        EXPECT_EQ(one_line(run_recreate(scratch.path()).err),
                  "frustum-sync-recreate: error: data/frustum_0.csv: " + c.message);
    }

    // What cannot be opened or listed is named with the system's reason; the
    // data folder in full, since starting the program elsewhere is the usual cause.
    fs::remove(data() / "frustum_0.csv");
    fs::create_directories(data() / "frustum_0.csv");
    expect_failure("data/frustum_0.csv: cannot open the file for reading: ");
    fs::remove_all(data());
    expect_failure("cannot list the data folder " +
                   (scratch.path() / "data/").make_preferred().string() + ": ");
}

// A view-group file that is wrong as a whole says so, in one line, and stays
// as it is.
TEST_F(UpdateRun, AViewGroupFileThatIsWrongAsAWholeSaysWhat) {
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ViewGroups/>"))
        utf16 += std::string{c, '\0'};
    const struct Case {
        std::string file;
        std::string message; // after "frustum-sync: error: <the file's path>"
    } cases[] = {
        {"", ": the file is empty"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- the groups follow -->\r\n",
         ": the file holds no XML element (only white space, comments or declarations)"},
        {"\xEF\xBB\xBF\r\nx;y;z\r\n", ":2:1: the file is not XML: an XML file starts with \"<\", "
                                      "this one with \"x\""},
        {utf16, ": the file is saved as UTF-16 (its byte-order mark says so), but its XML "
                "declaration says encoding=\"utf-8\"; open it in Notepad and save it again as "
                "UTF-8 (File > Save As, Encoding: UTF-8)"},
    };
    put_frustum(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write_file(view_groups(), c.file);
        const ToolResult result = run_tool(scratch.path());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(one_line(result.err),
                  "frustum-sync: error: C:/ProgramData/Lockheed Martin/Prepar3D v4/ViewGroups.xml" +
                      c.message);
        EXPECT_EQ(read_file(view_groups()), c.file);
    }
}

} // namespace
} // namespace frustum_sync::testing
