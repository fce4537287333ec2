// The existence test of the frustum file sequence: nothing there is "absent",
// an error that leaves the question open fails with the path and the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "common/failure.h"
#include "files/presence.h"
#include "support/files.h"

#ifdef _WIN32
#include "common/windows_api.h"
#else
#include <cerrno>
#endif

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

// Which of the platform's errors of the status query mean that nothing is
// there. Every other one leaves the question open. (A folder that may be
// listed but not searched is tested through the real program on POSIX
// systems; Wine, running as root, cannot be made to refuse a search.)
TEST(Presence, OnlyNothingThereMeansAbsent) {
    const struct Row {
        const char* what;
        files::StatusError error;
        bool absent;
    } rows[] = {
#ifdef _WIN32
        {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, true},
        {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, true},
        {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, false},
        {"ERROR_CANT_RESOLVE_FILENAME (a loop of links)", ERROR_CANT_RESOLVE_FILENAME, false},
        {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, false},
        {"ERROR_BAD_NETPATH", ERROR_BAD_NETPATH, false},
        {"ERROR_NETNAME_DELETED", ERROR_NETNAME_DELETED, false},
        {"ERROR_NOT_READY", ERROR_NOT_READY, false},
        {"ERROR_CRC", ERROR_CRC, false},
        {"ERROR_INVALID_NAME", ERROR_INVALID_NAME, false},
        {"ERROR_FILENAME_EXCED_RANGE", ERROR_FILENAME_EXCED_RANGE, false},
        {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY, false},
#else
        {"ENOENT", ENOENT, true},  {"ENOTDIR", ENOTDIR, true},
        {"EACCES", EACCES, false}, {"ELOOP", ELOOP, false},
        {"EIO", EIO, false},       {"ENAMETOOLONG", ENAMETOOLONG, false},
        {"ENOMEM", ENOMEM, false}, {"EOVERFLOW", EOVERFLOW, false},
        {"ESTALE", ESTALE, false}, {"EINTR", EINTR, false},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(files::error_means_absent(row.error), row.absent);
    }
}

TEST(Presence, AnswersForWhatIsAndIsNotThere) {
    TemporaryFolder folder;
    write_file(folder.path() / "file.csv", "x");
    fs::create_directories(folder.path() / "folder");
    auto path = [&](const char* name) {
        const std::u8string text = (folder.path() / name).u8string();
        return std::string(text.begin(), text.end());
    };
    EXPECT_TRUE(files::is_present(path("file.csv")));
    EXPECT_TRUE(files::is_present(path("folder")));
    EXPECT_FALSE(files::is_present(path("missing.csv")));
    EXPECT_FALSE(files::is_present(path("missing/frustum_0.csv")));
    EXPECT_FALSE(files::is_present(path("file.csv/frustum_0.csv")));
}

// Links are followed: one whose target is missing is nothing there, a loop of
// links leaves the question open.
TEST(Presence, FollowsSymbolicLinks) {
    TemporaryFolder folder;
    write_file(folder.path() / "target.csv", "x");
    std::error_code error;
    fs::create_symlink("target.csv", folder.path() / "link.csv", error);
    if (error) GTEST_SKIP() << "symbolic links cannot be created here: " << error.message();
    fs::create_symlink("missing.csv", folder.path() / "dangling.csv");
    fs::create_symlink("loop_b.csv", folder.path() / "loop_a.csv");
    fs::create_symlink("loop_a.csv", folder.path() / "loop_b.csv");
    auto path = [&](const char* name) {
        const std::u8string text = (folder.path() / name).u8string();
        return std::string(text.begin(), text.end());
    };
    EXPECT_TRUE(files::is_present(path("link.csv")));
    EXPECT_FALSE(files::is_present(path("dangling.csv")));
    try {
        files::is_present(path("loop_a.csv"));
        ADD_FAILURE() << "a loop of links was taken for an answer";
    } catch (const Failure& failure) {
        const std::string message = failure.what();
        EXPECT_EQ(
            message.rfind(path("loop_a.csv") + ": cannot find out whether the file is there: ", 0),
            0u)
            << message;
    }
}

} // namespace
} // namespace frustum_sync::testing
