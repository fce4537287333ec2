#include "support/tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
    const fs::path faults_file = working_directory / ".tool-faults";
    const bool drop_privileges = limits.unprivileged && geteuid() == 0;
    const bool with_faults =
        limits.system_call_faults != nullptr && *limits.system_call_faults != '\0';
    std::string faults_library = FRUSTUM_SYNC_FAULTS_LIBRARY;
    if (drop_privileges) {
        // The build folder may be closed to other users: run a copy that
        // "nobody" may execute.
        const fs::path copy = working_directory / ".frustum-sync-exe";
        fs::copy_file(exe, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms(0755));
        exe = copy.string();
        if (with_faults) {
            const fs::path library = working_directory / ".frustum-sync-faults.so";
            fs::copy_file(faults_library, library, fs::copy_options::overwrite_existing);
            fs::permissions(library, fs::perms(0755));
            faults_library = library.string();
        }
    }
    fs::remove(faults_file);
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
        if (with_faults) {
            setenv("LD_PRELOAD", faults_library.c_str(), 1);
            setenv("FRUSTUM_SYNC_FAULTS", limits.system_call_faults, 1);
            setenv("FRUSTUM_SYNC_FAULTS_REPORT", faults_file.c_str(), 1);
            // The address sanitizer wants to come first among the loaded
            // libraries; the fault library does not interfere with it.
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
            if (drop_privileges) {
                // "nobody" must be able to write the report.
                const int report = open(faults_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                if (report < 0 || fchmod(report, 0666) != 0) _exit(126);
                close(report);
            }
        }
        // A signal that dumps core (SIGQUIT) leaves no core file in the scratch folder.
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        for (const auto& [name, value] : limits.environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (limits.file_size_limit >= 0) {
            // A full disk, as the tool sees it: writes past the limit fail.
            signal(SIGXFSZ, SIG_IGN);
            const rlim_t size = static_cast<rlim_t>(limits.file_size_limit);
            const rlim_t hard = limits.file_size_hard_limit >= 0
                                    ? static_cast<rlim_t>(limits.file_size_hard_limit)
                                    : size;
            const struct rlimit limit = {size, hard};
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
            const gid_t extra = static_cast<gid_t>(limits.extra_group);
            if (setgroups(limits.extra_group >= 0 ? 1 : 0, &extra) != 0 || setgid(kNobody) != 0 ||
                setuid(kNobody) != 0)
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
    if (fs::exists(faults_file)) result.faults_applied = read_file(faults_file);
    fs::remove(out_file);
    fs::remove(err_file);
    fs::remove(faults_file);
    if (drop_privileges) fs::remove(exe);
    if (faults_library != FRUSTUM_SYNC_FAULTS_LIBRARY) fs::remove(faults_library);
    return result;
}

} // namespace

fs::path tool_executable() {
    return FRUSTUM_SYNC_EXE;
}

fs::path preview_executable() {
    return FRUSTUM_SYNC_PREVIEW_EXE;
}

fs::path recreate_executable() {
    return FRUSTUM_SYNC_RECREATE_EXE;
}

ToolResult run_tool(const fs::path& working_directory, const std::vector<std::string>& arguments) {
    return run(FRUSTUM_SYNC_EXE, working_directory, arguments, RunLimits{});
}

ToolResult run_tool_limited(const fs::path& working_directory, const RunLimits& limits) {
    return run(FRUSTUM_SYNC_EXE, working_directory, {}, limits);
}

ToolResult run_recreate(const fs::path& working_directory,
                        const std::vector<std::string>& arguments) {
    return run(FRUSTUM_SYNC_RECREATE_EXE, working_directory, arguments, RunLimits{});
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
