// Runs the real frustum-sync binary in a working directory of the test's
// choosing and captures what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace frustum_sync::testing {

struct ToolResult {
    int exit_status = -1; // -1 when the process did not end normally
    std::string out;
    std::string err;
};

ToolResult run_tool(const std::filesystem::path& working_directory,
                    const std::vector<std::string>& arguments = {});

// The frustum-sync program that run_tool starts, as this process can open it.
std::filesystem::path tool_executable();

#ifndef _WIN32
// How a POSIX run is constrained, to provoke faults the tool must survive.
struct RunLimits {
    long long file_size_limit = -1; // bytes a process may write to one file; -1: none
    bool unprivileged = false;      // when run as root, run the tool as "nobody" instead
};

ToolResult run_tool_limited(const std::filesystem::path& working_directory,
                            const RunLimits& limits);

// The uid that run_tool_limited runs the tool as when `unprivileged` is set.
bool running_as_root();
#endif

// Scratch folder removed at the end of the test.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Where the tool looks for the view-group file when it runs in `working_directory`.
// The tool opens "C:/ProgramData/Lockheed Martin/Prepar3D v4/ViewGroups.xml". On
// POSIX that path has no drive letter and names a file under the working
// directory, so each test has its own. On Windows it is the one absolute file of
// the machine, shared by all tests, which must therefore run one at a time there
// (ctest -j1 for run_tests). There a ScratchFolder sets aside a view-group file
// that is already present, so that each test starts without one, and puts it
// back when it goes away.
std::filesystem::path view_groups_file(const std::filesystem::path& working_directory);

// Byte-exact file helpers.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Removes a folder and everything in it, whatever permissions a test left.
void remove_folder(const std::filesystem::path& folder);

} // namespace frustum_sync::testing
