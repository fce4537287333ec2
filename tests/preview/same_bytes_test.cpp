// The bytes that the preview reports on are the bytes that frustum-sync saves:
// build_new_document and serialize_view_group_document, run in a rig's working
// folder (with and without a watcher), give exactly the file that the real
// frustum-sync then writes there, in a first run and in a later one; and the
// same for frustum-sync-recreate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "preview/run_record.h"
#include "run/update_run.h"
#include "support/files.h"
#include "support/rigs.h"
#include "support/tool_runner.h"
#include "viewgroups/view_group_file.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

// The working folder changed for the life of the object.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path previous_;
};

// What build_new_document and the serializer give in `folder`.
std::string built_bytes(const fs::path& folder, RunObserver* observer,
                        ExistingGroup existing = ExistingGroup::update) {
    const InFolder in(folder);
    const NewDocument built = build_new_document(observer, existing);
    return viewgroups::serialize_view_group_document(built.document);
}

// For each rig, twice (the second time after a frustum file changed): the
// document built with and without a watcher, for `existing`, serialises to
// exactly the bytes that the program then writes.
void expect_built_bytes_are_written(ExistingGroup existing,
                                    ToolResult (*run_program)(const fs::path&,
                                                              const std::vector<std::string>&)) {
#ifndef _WIN32
    // Frustum files in the same character set as the real runs (tool_runner).
    setenv("LC_ALL", "C", 1);
#endif
    for (const Rig& rig : comparison_rigs()) {
        SCOPED_TRACE(rig.what);
        ScratchFolder scratch;
        lay_out(rig, scratch.path());
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            preview::RunRecord record;
            const std::string watched = built_bytes(scratch.path(), &record, existing);
            const std::string plain = built_bytes(scratch.path(), nullptr, existing);
            const ToolResult run = run_program(scratch.path(), {});
            ASSERT_EQ(run.exit_status, 0) << run.err;
            const std::string written = read_file(view_groups_file(scratch.path()));
            EXPECT_TRUE(plain == written);
            EXPECT_TRUE(watched == written);
            write_file(scratch.path() / "data" / "frustum_0.csv", changed_frustum_file());
        }
    }
}

TEST(SameBytes, TheBuiltDocumentIsWhatFrustumSyncWrites) {
    expect_built_bytes_are_written(ExistingGroup::update, run_tool);
}

// The same for starting over: what frustum-sync-recreate writes, on a file
// without the group (round 1) and on one with it (round 2, after a run).
TEST(SameBytes, TheBuiltDocumentIsWhatFrustumSyncRecreateWrites) {
    expect_built_bytes_are_written(ExistingGroup::recreate, run_recreate);
}

} // namespace
} // namespace frustum_sync::testing
