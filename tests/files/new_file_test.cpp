// A file made under a new name only: it never takes a name that something
// has, and leaves nothing under another name; what a name is, a link not
// followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "files/new_file.h"
#include "files/presence.h"
#include "support/files.h"
#include "support/tool_runner.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = files::NewFileResult::Outcome;

// Counts the direct children alone, so a file left behind under another name shows up as a higher
// count.
std::size_t entries(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

TEST(NewFile, TakesOnlyAFreeName) {
    ScratchFolder scratch;
    const std::string folder = scratch.path().string();
    const files::NewFileResult made = files::make_new_file(folder, "copy.xml", "new bytes");
    EXPECT_EQ(made.outcome, Outcome::made) << made.reason;
    EXPECT_EQ(read_file(scratch.path() / "copy.xml"), "new bytes");
    // A name taken by a file, a folder or a link stays as it is.
    fs::create_directory(scratch.path() / "folder.xml");
    // One name belongs to the file made above, the other to a folder, and both must give
    // name_taken.
    for (const char* name : {"copy.xml", "folder.xml"}) {
        SCOPED_TRACE(name);
        const files::NewFileResult taken = files::make_new_file(folder, name, "other bytes");
        EXPECT_EQ(taken.outcome, Outcome::name_taken) << taken.reason;
    }
    // A refused call that had truncated or rewritten the file would show here as an empty text or
    // as "other bytes".
    EXPECT_EQ(read_file(scratch.path() / "copy.xml"), "new bytes");
    EXPECT_TRUE(fs::is_directory(scratch.path() / "folder.xml"));
    // The two entries are copy.xml and folder.xml. The count has to come before empty.xml is made
    // below.
    EXPECT_EQ(entries(scratch.path()), 2u);
    // An empty file is made as well.
    EXPECT_EQ(files::make_new_file(folder, "empty.xml", "").outcome, Outcome::made);
    EXPECT_EQ(fs::file_size(scratch.path() / "empty.xml"), 0u);
}

TEST(NewFile, AFolderThatIsNotThereFails) {
    ScratchFolder scratch;
    const files::NewFileResult result =
        files::make_new_file((scratch.path() / "missing").string(), "copy.xml", "bytes");
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_FALSE(result.reason.empty());
    // A zero count shows that the call neither created the missing folder nor put the file into
    // its parent.
    EXPECT_EQ(entries(scratch.path()), 0u);
}

TEST(EntryStatus, TellsTheKindWithoutFollowingALink) {
    ScratchFolder scratch;
    write_file(scratch.path() / "file", "12345");
    fs::create_directory(scratch.path() / "folder");
    using Kind = files::EntryStatus::Kind;
    EXPECT_EQ(files::entry_status((scratch.path() / "file").string()).kind, Kind::regular_file);
    EXPECT_EQ(files::entry_status((scratch.path() / "file").string()).size, 5u);
    EXPECT_EQ(files::entry_status((scratch.path() / "folder").string()).kind, Kind::folder);
    EXPECT_EQ(files::entry_status((scratch.path() / "none").string()).kind, Kind::absent);
    // A regular file can have nothing below it, so such a path counts as absent and not as an
    // error.
    EXPECT_EQ(files::entry_status((scratch.path() / "file" / "below").string()).kind, Kind::absent);
    std::error_code error;
    // The link comes last because a skip ends the test, and by then the checks above have run. The
    // error_code overload reports a refusal instead of throwing.
    fs::create_symlink(scratch.path() / "file", scratch.path() / "link", error);
    if (error) GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
    // The link points to a regular file, so a query that followed it would answer regular_file.
    EXPECT_EQ(files::entry_status((scratch.path() / "link").string()).kind, Kind::link);
}

} // namespace
} // namespace frustum_sync::testing
