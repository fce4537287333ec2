#include "support/tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace frustum_sync::testing {

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

ToolResult run(std::string exe, const fs::path& working_directory,
               const std::vector<std::string>& arguments, const RunLimits& limits) {
    const fs::path out_file = working_directory / ".tool-stdout";
    const fs::path err_file = working_directory / ".tool-stderr";
    const bool drop_privileges = limits.unprivileged && geteuid() == 0;
    if (drop_privileges) {
        // The build folder may be closed to other users: run a copy that
        // "nobody" may execute.
        const fs::path copy = working_directory / ".frustum-sync-exe";
        fs::copy_file(exe, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms(0755));
        exe = copy.string();
    }
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(working_directory.c_str()) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The tool starts with the three standard descriptors only, so that a
        // limit on open files means the same in every run.
        close_range(3, ~0U, 0);
        // The plain C locale, so that frustum files are read as UTF-8 whatever
        // the developer's own locale is.
        setenv("LC_ALL", "C", 1);
        for (const auto& [name, value] : limits.environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (limits.file_size_limit >= 0) {
            // A full disk, as the tool sees it: writes past the limit fail.
            signal(SIGXFSZ, SIG_IGN);
            const rlim_t size = static_cast<rlim_t>(limits.file_size_limit);
            const struct rlimit limit = {size, size};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (limits.open_files_limit >= 0) {
            const rlim_t count = static_cast<rlim_t>(limits.open_files_limit);
            const struct rlimit limit = {count, count};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        if (limits.address_space_limit >= 0) {
            const rlim_t size = static_cast<rlim_t>(limits.address_space_limit);
            const struct rlimit limit = {size, size};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        if (drop_privileges) {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(exe.data());
        std::vector<std::string> args = arguments;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    const auto started = std::chrono::steady_clock::now();
    bool signalled = limits.signal == 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (!signalled && elapsed >= std::chrono::microseconds(limits.signal_after_microseconds)) {
            kill(pid, limits.signal);
            signalled = true;
        }
        if (limits.timeout_seconds > 0 && elapsed >= std::chrono::seconds(limits.timeout_seconds)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(signalled ? 2000 : 200));
    }
    ToolResult result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = read_file(out_file);
    result.err = read_file(err_file);
    fs::remove(out_file);
    fs::remove(err_file);
    if (drop_privileges) fs::remove(exe);
    return result;
}

} // namespace

fs::path tool_executable() {
    return FRUSTUM_SYNC_EXE;
}

ToolResult run_tool(const fs::path& working_directory, const std::vector<std::string>& arguments) {
    return run(FRUSTUM_SYNC_EXE, working_directory, arguments, RunLimits{});
}

ToolResult run_tool_limited(const fs::path& working_directory, const RunLimits& limits) {
    return run(FRUSTUM_SYNC_EXE, working_directory, {}, limits);
}

ToolResult run_preview(const fs::path& working_directory,
                       const std::vector<std::string>& arguments) {
    return run(FRUSTUM_SYNC_PREVIEW_EXE, working_directory, arguments, RunLimits{});
}

ToolResult run_preview_limited(const fs::path& working_directory,
                               const std::vector<std::string>& arguments, const RunLimits& limits) {
    return run(FRUSTUM_SYNC_PREVIEW_EXE, working_directory, arguments, limits);
}

bool running_as_root() {
    return geteuid() == 0;
}

fs::path view_groups_file(const fs::path& working_directory) {
    return working_directory / "C:/ProgramData/Lockheed Martin/Prepar3D v4/ViewGroups.xml";
}

fs::path examples_folder() {
    return FRUSTUM_SYNC_EXAMPLES_DIR;
}

ScratchFolder::ScratchFolder() {
    path_ = make_temporary_folder();
}

ScratchFolder::~ScratchFolder() {
    remove_folder(path_);
}

} // namespace frustum_sync::testing
