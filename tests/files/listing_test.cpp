// Counting the names of a folder that end in ".csv", over the platform's own
// listing: every kind of entry counts, hidden ones included, and the ending is
// compared with its letter case as listed, on every platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/failure.h"
#include "files/input_file.h"
#include "support/files.h"
#include "support/tool_runner.h"

namespace frustum_sync::files {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::write_file;

TEST(Listing, CountsNamesEndingInLowerCaseCsv) {
    struct Entry {
        const char* name;
        bool folder;
        bool counted;
    } entries[] = {
        {"frustum_0.csv", false, true},  {".csv", false, true}, // nothing before the ending
        {".hidden.csv", false, true},                           // hidden
        {"a.csv", true, true},                                  // a folder counts like a file
        {"notes.CSV", false, false},                            // upper-case ending
        {"frustum_1.Csv", false, false}, {"x.csv.bak", false, false},
        {"csv", false, false},           {"readme.txt", false, false},
    };
    ScratchFolder scratch;
    const fs::path folder = scratch.path() / "data";
    fs::create_directories(folder);
    std::size_t expected = 0;
    for (const Entry& entry : entries) {
        if (entry.folder)
            fs::create_directories(folder / entry.name);
        else
            write_file(folder / entry.name, "x");
        if (entry.counted) ++expected;
    }
    // Entries inside a sub-folder are not listed.
    write_file(folder / "a.csv" / "inner.csv", "x");
    const std::u8string name = folder.u8string();
    EXPECT_EQ(count_names_ending_with(std::string(name.begin(), name.end()) + "/", ".csv",
                                      "the data folder"),
              expected);
}

TEST(Listing, AFolderThatCannotBeListedFails) {
    ScratchFolder scratch;
    write_file(scratch.path() / "file", "x");
    for (const char* missing : {"none/", "file/"}) {
        SCOPED_TRACE(missing);
        const std::u8string base = scratch.path().u8string();
        const std::string path = std::string(base.begin(), base.end()) + "/" + missing;
        try {
            count_names_ending_with(path, ".csv", "the data folder X");
            ADD_FAILURE() << "listed";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()).rfind("cannot list the data folder X: ", 0), 0u)
                << failure.what();
        }
    }
}

} // namespace
} // namespace frustum_sync::files
