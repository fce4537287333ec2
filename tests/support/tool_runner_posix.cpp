#include "support/tool_runner.h"

#include "support/rigs.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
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

// A program started by start_run(): its process, the ends of the pipes to its
// standard input and from its standard output (-1: none), and the files it
// leaves for finish_run().
struct Launch {
    pid_t pid = -1;
    int to_program = -1;   // its standard input, with an Answering
    int from_program = -1; // its standard output, with an Answering
    int terminal = -1;     // the pseudo-terminal's other end, with RunLimits::terminal_input
    std::string exe;
    std::string faults_library;
    bool drop_privileges = false;
    fs::path out_file, err_file, faults_file;
};

// The names of the files of one run, told apart from those of any other run
// of this process in the same folder, so that runs may overlap.
std::string run_suffix() {
    static int runs = 0;
    return std::to_string(++runs);
}

Launch start_run(std::string exe, const fs::path& working_directory,
                 const std::vector<std::string>& arguments, const RunLimits& limits, bool piped) {
    Launch launch;
    const std::string suffix = run_suffix();
    launch.out_file = working_directory / (".tool-stdout-" + suffix);
    launch.err_file = working_directory / (".tool-stderr-" + suffix);
    launch.faults_file = working_directory / (".tool-faults-" + suffix);
    const fs::path& out_file = launch.out_file;
    const fs::path& err_file = launch.err_file;
    const fs::path& faults_file = launch.faults_file;
    const bool drop_privileges = limits.unprivileged && geteuid() == 0;
    launch.drop_privileges = drop_privileges;
    const bool with_faults =
        limits.system_call_faults != nullptr && *limits.system_call_faults != '\0';
    std::string faults_library = FRUSTUM_SYNC_FAULTS_LIBRARY;
    if (drop_privileges) {
        // The build folder may be closed to other users: run a copy that
        // "nobody" may execute, in a folder of its own, so that the program
        // does not find itself in the folder it works in (the guard refuses
        // its own folder).
        const fs::path programs = working_directory / (".frustum-sync-programs-" + suffix);
        fs::create_directory(programs);
        fs::permissions(programs, fs::perms(0755));
        const fs::path copy = programs / fs::path(exe).filename();
        fs::copy_file(exe, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms(0755));
        exe = copy.string();
        if (with_faults) {
            const fs::path library = working_directory / (".frustum-sync-faults-" + suffix + ".so");
            fs::copy_file(faults_library, library, fs::copy_options::overwrite_existing);
            fs::permissions(library, fs::perms(0755));
            faults_library = library.string();
        }
    }
    launch.exe = exe;
    launch.faults_library = faults_library;
    fs::remove(faults_file);
    // With an answer: pipes for standard input and output.
    int to_program[2] = {-1, -1}, from_program[2] = {-1, -1};
    if (piped && (pipe2(to_program, O_CLOEXEC) != 0 || pipe2(from_program, O_CLOEXEC) != 0))
        throw std::runtime_error("cannot make a pipe");
    // A terminal for standard input: the program's end is opened by the child.
    std::string terminal_name;
    if (limits.terminal_input) {
        launch.terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (launch.terminal < 0 || grantpt(launch.terminal) != 0 || unlockpt(launch.terminal) != 0)
            throw std::runtime_error("cannot make a pseudo-terminal");
        terminal_name = ptsname(launch.terminal);
    }
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(working_directory.c_str()) != 0) _exit(126);
        const int in = limits.terminal_input ? open(terminal_name.c_str(), O_RDWR | O_NOCTTY)
                       : piped               ? dup(to_program[0])
                                             : open("/dev/null", O_RDONLY);
        const int out = limits.output_path != nullptr
                            ? open(limits.output_path, O_WRONLY | O_CREAT | O_TRUNC, 0644)
                        : piped ? dup(from_program[1])
                                : open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    launch.pid = pid;
    if (piped) {
        close(to_program[0]);
        close(from_program[1]);
        launch.to_program = to_program[1];
        launch.from_program = from_program[0];
    }
    return launch;
}

// The answer to the program: typed into its terminal with
// RunLimits::terminal_input, otherwise written to its standard input, which
// is then closed.
void give_answer(Launch& launch, const std::optional<std::string>& answer) {
    signal(SIGPIPE, SIG_IGN);
    const int to = launch.terminal >= 0 ? launch.terminal : launch.to_program;
    if (answer && to >= 0) write_all(to, *answer);
    if (launch.to_program >= 0) close(launch.to_program);
    launch.to_program = -1;
}

// Reads the rest of the program's output into `conversation_out`, waits for
// its end as `limits` say, and gathers what it left.
ToolResult finish_run(Launch& launch, const RunLimits& limits, std::string& conversation_out) {
    const bool piped = launch.from_program >= 0;
    if (launch.to_program >= 0) close(launch.to_program);
    launch.to_program = -1;
    if (piped) {
        read_until(launch.from_program, conversation_out, "");
        close(launch.from_program);
        launch.from_program = -1;
    }
    const pid_t pid = launch.pid;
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
    launch.pid = -1;
    if (launch.terminal >= 0) close(launch.terminal);
    launch.terminal = -1;
    ToolResult result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = piped ? conversation_out : read_file(launch.out_file);
    result.err = read_file(launch.err_file);
    if (fs::exists(launch.faults_file)) result.faults_applied = read_file(launch.faults_file);
    fs::remove(launch.out_file);
    fs::remove(launch.err_file);
    fs::remove(launch.faults_file);
    if (launch.drop_privileges) fs::remove_all(fs::path(launch.exe).parent_path());
    if (launch.faults_library != FRUSTUM_SYNC_FAULTS_LIBRARY) fs::remove(launch.faults_library);
    return result;
}

ToolResult run(std::string exe, const fs::path& working_directory,
               const std::vector<std::string>& arguments, const RunLimits& limits,
               const Answering* answering = nullptr) {
    Launch launch =
        start_run(std::move(exe), working_directory, arguments, limits, answering != nullptr);
    std::string conversation_out;
    if (answering != nullptr) {
        // The answer comes only once the question is on the output.
        if (!answering->question.empty() &&
            read_until(launch.from_program, conversation_out, answering->question) &&
            answering->meanwhile)
            answering->meanwhile();
        give_answer(launch, answering->answer);
    }
    return finish_run(launch, limits, conversation_out);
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
    if (!limits.output_cut) expect_screen_fits("frustum-sync-preview", result.out);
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
    if (!limits.output_cut) expect_screen_fits("frustum-sync-guard", result.out);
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

struct RunningTool::State {
    Launch launch;
    RunLimits limits;
    std::string out;
};

RunningTool::RunningTool(const fs::path& executable, const fs::path& working_directory,
                         const std::vector<std::string>& arguments, const RunLimits& limits)
    : state_(std::make_unique<State>()) {
    state_->limits = limits;
    state_->launch = start_run(executable.string(), working_directory, arguments, limits, true);
}

RunningTool::~RunningTool() {
    if (state_->launch.pid < 0) return;
    kill(state_->launch.pid, SIGKILL);
    try {
        finish_run(state_->launch, state_->limits, state_->out);
    } catch (const std::exception&) {
        // Going away: what it left is of no interest any more.
    }
}

bool RunningTool::wait_for(const std::string& text) {
    return read_until(state_->launch.from_program, state_->out, text);
}

const std::string& RunningTool::output() const {
    return state_->out;
}

void RunningTool::answer(const std::optional<std::string>& text) {
    give_answer(state_->launch, text);
}

ToolResult RunningTool::finish() {
    return finish_run(state_->launch, state_->limits, state_->out);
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
