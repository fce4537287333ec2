// Runs the real frustum-sync binary in a working directory of the test's
// choosing and captures what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace frustum_sync::testing {

struct ToolResult {
    int exit_status = -1;  // -1 when the process did not end normally
    std::string out;
    std::string err;
};

ToolResult run_tool(const std::filesystem::path& working_directory,
                    const std::vector<std::string>& arguments = {});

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

// Byte-exact file helpers.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

} // namespace frustum_sync::testing
