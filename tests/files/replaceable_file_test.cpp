// The opening of the file that the save replaces, on its own.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/replaceable_file.h"
#include "support/files.h"

namespace frustum_sync::testing {
namespace {

namespace fs = std::filesystem;

// A view-group file that has become a FIFO after it was read: the save's open
// fails at once (or finds no regular file) instead of waiting for a reader
// that never comes. The open runs in a child process that an alarm ends after
// 10 s, so that an open that waits fails the test instead of hanging it.
TEST(ReplaceableFile, OpeningAFifoDoesNotWaitForAReader) {
    const TemporaryFolder folder;
    const fs::path fifo = folder.path() / "ViewGroups.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    using Opening = files::ReplaceableFile::Opening;
    for (const Opening opening : {Opening::create_if_missing, Opening::existing_only}) {
        SCOPED_TRACE(opening == Opening::create_if_missing ? "create if missing" : "existing only");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(10);
            files::ReplaceableFile file;
            const files::StepError error = file.open(fifo.string(), opening);
            ::_exit(error || file.not_a_regular_file() != nullptr ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            ADD_FAILURE() << (WTERMSIG(status) == SIGALRM
                                  ? std::string("the open waited for a reader")
                                  : "the open ended by signal " + std::to_string(WTERMSIG(status)));
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the open took the FIFO for a regular file";
        }
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
}

} // namespace
} // namespace frustum_sync::testing

#endif
