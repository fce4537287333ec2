#include "support/tool_runner.h"

#include "support/rigs.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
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

// Writes all of `bytes` to `fd`; a reader that has gone ends the writing.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
}

// Reads `fd` into `text` until it holds `wanted` (or, when `wanted` is
// empty, to the end); false at the end without it.
bool read_until(int fd, std::string& text, const std::string& wanted) {
    char buffer[4096];
    for (;;) {
        if (!wanted.empty() && text.find(wanted) != std::string::npos) return true;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return wanted.empty();
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

ToolResult run(std::string exe, const fs::path& working_directory,
               const std::vector<std::string>& arguments, const RunLimits& limits,
               const Answering* answering = nullptr) {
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
    // With an answer: pipes for standard input and output.
    int to_program[2] = {-1, -1}, from_program[2] = {-1, -1};
    if (answering != nullptr &&
        (pipe2(to_program, O_CLOEXEC) != 0 || pipe2(from_program, O_CLOEXEC) != 0))
        throw std::runtime_error("cannot make a pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(working_directory.c_str()) != 0) _exit(126);
        const int in = answering != nullptr ? dup(to_program[0]) : open("/dev/null", O_RDONLY);
        const int out =
            answering != nullptr
                ? dup(from_program[1])
                : open(limits.output_path != nullptr ? limits.output_path : out_file.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    std::string conversation_out;
    if (answering != nullptr) {
        close(to_program[0]);
        close(from_program[1]);
        // The answer comes only once the question is on the output.
        if (!answering->question.empty() &&
            read_until(from_program[0], conversation_out, answering->question) &&
            answering->meanwhile)
            answering->meanwhile();
        signal(SIGPIPE, SIG_IGN);
        if (answering->answer) write_all(to_program[1], *answering->answer);
        close(to_program[1]);
        read_until(from_program[0], conversation_out, "");
        close(from_program[0]);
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
    result.out = answering != nullptr ? conversation_out : read_file(out_file);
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
    ToolResult result = run(FRUSTUM_SYNC_PREVIEW_EXE, working_directory, arguments, RunLimits{});
    expect_screen_fits("frustum-sync-preview", result.out);
    return result;
}

ToolResult run_preview_limited(const fs::path& working_directory,
                               const std::vector<std::string>& arguments, const RunLimits& limits) {
    ToolResult result = run(FRUSTUM_SYNC_PREVIEW_EXE, working_directory, arguments, limits);
    expect_screen_fits("frustum-sync-preview", result.out);
    return result;
}

Answering typed(const std::string& text) {
    return Answering{"", {}, text + "\n"};
}

fs::path guard_executable() {
    return FRUSTUM_SYNC_GUARD_EXE;
}

ToolResult run_guard(const fs::path& working_directory, const std::vector<std::string>& arguments,
                     const Answering& answering) {
    ToolResult result =
        run(FRUSTUM_SYNC_GUARD_EXE, working_directory, arguments, RunLimits{}, &answering);
    expect_screen_fits("frustum-sync-guard", result.out);
    return result;
}

ToolResult run_guard_limited(const fs::path& working_directory,
                             const std::vector<std::string>& arguments, const Answering& answering,
                             const RunLimits& limits) {
    ToolResult result =
        run(FRUSTUM_SYNC_GUARD_EXE, working_directory, arguments, limits, &answering);
    expect_screen_fits("frustum-sync-guard", result.out);
    return result;
}

ToolResult run_on_terminal(const fs::path& program, const fs::path& working_directory,
                           const std::vector<std::string>& arguments) {
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("cannot make a pseudo-terminal");
    if (pid == 0) {
        if (chdir(working_directory.c_str()) != 0) _exit(126);
        setenv("LC_ALL", "C", 1);
        std::string exe = program.string();
        std::vector<std::string> args = arguments;
        std::vector<char*> argv{exe.data()};
        for (std::string& argument : args)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    ToolResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    char buffer[4096];
    for (;;) {
        struct pollfd ready = {terminal, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(&ready, 1, 1000) <= 0) continue;
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // EIO: the program and its streams have gone
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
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
