// End-to-end runs of frustum-sync-guard --restore: it lists the copies in
// backup/, newest first, puts the chosen one back through the save, keeps a
// copy of what it replaces, and works when the file is missing or no
// view-group file at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// A rig after two changes: backup/ holds the file from before each (the
// plain file, then the file with two views), and the file holds a third state.
class Restore : public ::testing::Test {
protected:
    void SetUp() override {
        lay_out_values(folder, kPlainFile,
                       {{"frustum_0.csv", kValues0}, {"frustum_1.csv", kValues1}});
        ASSERT_EQ(guard(folder, typed("y")).exit_status, 0);
        after_first = read_file(file);
        write_file(folder / "data" / "frustum_0.csv", changed_frustum_file());
        ASSERT_EQ(guard(folder, typed("y")).exit_status, 0);
        now = read_file(file);
        ASSERT_EQ(dated_copies(folder).size(), 2u);
    }

    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    const fs::path file = view_groups_file(folder);
    std::string after_first, now;
};

TEST_F(Restore, ListsTheCopiesNewestFirst) {
    const std::vector<std::string> dated = dated_copies(folder);
    const ToolResult result = guard(folder, Answering{}, {"--restore"});
    EXPECT_NE(result.out.find("Close the simulator first"), std::string::npos) << result.out;
    const std::size_t newest = result.out.find("  1  ");
    const std::size_t older = result.out.find("  2  ");
    const std::size_t first = result.out.find("  3  ");
    ASSERT_NE(first, std::string::npos) << result.out;
    EXPECT_TRUE(newest < older && older < first);
    const std::string newest_line =
        result.out.substr(newest, result.out.find('\n', newest) - newest);
    EXPECT_NE(newest_line.find("2 views"), std::string::npos) << newest_line;
    EXPECT_NE(newest_line.find(dated[1]), std::string::npos) << newest_line;
    const std::string older_line = result.out.substr(older, result.out.find('\n', older) - older);
    EXPECT_NE(older_line.find("no group"), std::string::npos) << older_line;
    EXPECT_NE(older_line.find(dated[0]), std::string::npos) << older_line;
    EXPECT_NE(result.out.find("ViewGroups.first.xml", first), std::string::npos);
}

TEST_F(Restore, PutsTheChosenCopyBack) {
    // An empty line takes the newest copy. That restore keeps a copy of its
    // own, so the oldest dated copy (the plain file) is then number 3.
    for (const auto& [answer, plain] : {std::pair<std::string, bool>{"", false}, {"3", true}}) {
        SCOPED_TRACE("answer \"" + answer + "\"");
        write_file(file, now);
        const std::vector<std::string> before = dated_copies(folder);
        const ToolResult result = guard(folder, typed(answer), {"--restore"});
        EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
        EXPECT_TRUE(read_file(file) == (plain ? kPlainFile : after_first));
        // What it replaced is kept as a copy like a change keeps it.
        const std::vector<std::string> after = dated_copies(folder);
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_TRUE(read_file(folder / "backup" / after.back()) == now);
        EXPECT_NE(result.out.find("The next guarded run applies data"), std::string::npos)
            << result.out;
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(Restore, WorksWithoutTheFileOrWithOneThatDoesNotLoad) {
    for (const std::optional<std::string>& content :
         {std::optional<std::string>{}, std::optional<std::string>{"not XML at all\n"}}) {
        SCOPED_TRACE(content ? "not XML" : "missing");
        if (content)
            write_file(file, *content);
        else
            fs::remove(file);
        const std::vector<std::string> before = dated_copies(folder);
        const ToolResult result = guard(folder, typed(""), {"--restore"});
        EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
        EXPECT_TRUE(read_file(file) == after_first);
        const std::vector<std::string> after = dated_copies(folder);
        // A missing file leaves nothing to keep; a broken one is kept.
        ASSERT_EQ(after.size(), before.size() + (content ? 1 : 0));
        if (content) {
            EXPECT_TRUE(read_file(folder / "backup" / after.back()) == *content);
        }
    }
}

TEST_F(Restore, NothingChosenChangesNothing) {
    const TreeSnapshot before = snapshot({folder});
    for (const Answering& answering : {typed("4"), typed("0"), typed("x"), Answering{}}) {
        const ToolResult result = guard(folder, answering, {"--restore"});
        EXPECT_EQ(result.exit_status, 3) << result.out << result.err;
        EXPECT_NE(result.out.find("ViewGroups.xml was not changed."), std::string::npos);
        EXPECT_TRUE(snapshot({folder}) == before);
    }
}

TEST(RestoreWithoutCopies, FailsAndChangesNothing) {
    ScratchFolder scratch;
    lay_out_values(scratch.path(), kPlainFile, {{"frustum_0.csv", kValues0}});
    const TreeSnapshot before = snapshot({scratch.path()});
    const ToolResult result = guard(scratch.path(), typed(""), {"--restore"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("there is no copy in "), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("ViewGroups.xml was not changed."), std::string::npos);
    EXPECT_TRUE(snapshot({scratch.path()}) == before);
}

} // namespace
} // namespace frustum_sync::testing
