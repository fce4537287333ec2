// Runs the real frustum-sync binary, or frustum-sync-preview, in a working
// directory of the test's choosing and captures what it printed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace frustum_sync::testing {

struct ToolResult {
    int exit_status = -1; // -1 when the process did not end normally
    int end_signal = 0;   // the signal that ended the process, if one did
    std::string out;
    std::string err;
#ifndef _WIN32
    // The faults of RunLimits::system_call_faults that were applied, one line
    // each: "CALL N ACTION".
    std::string faults_applied;
#endif
};

ToolResult run_tool(const std::filesystem::path& working_directory,
                    const std::vector<std::string>& arguments = {});

// The frustum-sync program that run_tool starts, as this process can open it.
std::filesystem::path tool_executable();
// The same for run_preview and run_recreate.
std::filesystem::path preview_executable();
std::filesystem::path recreate_executable();

// Runs frustum-sync-preview the same way. Every run of the preview and of the
// guard below is a test failure when a line of its standard output does not
// fit a console (expect_screen_fits in support/rigs.h).
ToolResult run_preview(const std::filesystem::path& working_directory,
                       const std::vector<std::string>& arguments = {});

// Runs frustum-sync-recreate the same way.
ToolResult run_recreate(const std::filesystem::path& working_directory,
                        const std::vector<std::string>& arguments = {});

// What a program that asks gets on its standard input, and when: once its
// standard output holds `question` (at once when empty), `meanwhile` is called
// (it may change the files the program read), then `answer` is written to the
// program's standard input, which is then closed. Without an answer the input
// is closed without a word: its end.
struct Answering {
    std::string question;
    std::function<void()> meanwhile = {};
    std::optional<std::string> answer = std::nullopt;
};

// An answer as a person types it: the text and a line end.
Answering typed(const std::string& text);

// Runs frustum-sync-guard, answering as `answering` says.
ToolResult run_guard(const std::filesystem::path& working_directory,
                     const std::vector<std::string>& arguments = {},
                     const Answering& answering = {});
// The frustum-sync-guard program that run_guard starts, as this process can open it.
std::filesystem::path guard_executable();

#ifndef _WIN32
// How a POSIX run is constrained, to provoke faults the tool must survive.
struct RunLimits {
    long long file_size_limit = -1; // bytes a process may write to one file; -1: none
    // With file_size_limit: the hard limit above it, to which the process may
    // raise its own; -1: the same as file_size_limit.
    long long file_size_hard_limit = -1;
    long long open_files_limit = -1;    // file descriptors the process may hold; -1: none
    long long address_space_limit = -1; // bytes of address space; -1: none
    bool unprivileged = false;          // when run as root, run the tool as "nobody" instead
    long long extra_group = -1;         // with `unprivileged`: one more group "nobody" is in
    int timeout_seconds = 0;            // the process is killed after this long; 0: never
    // A signal sent to the process after `signal_after_microseconds`; 0: none.
    int signal = 0;
    long long signal_after_microseconds = 0;
    // Rules for the test library loaded into the tool (LD_PRELOAD) that fails
    // a system call or raises a signal at a chosen step, as
    // tests/support/system_call_faults_posix.cpp describes; null or empty: none.
    const char* system_call_faults = nullptr;
    // Where the tool's standard output goes instead of the file that
    // ToolResult::out is read from, or the pipe of an Answering, whose
    // question must then be empty ("/dev/full"); null: that file or pipe.
    const char* output_path = nullptr;
    // Environment variables set for the tool's process (LD_PRELOAD, ...).
    std::vector<std::pair<std::string, std::string>> environment = {};
    // Standard input is a pseudo-terminal, as a console that a person types
    // into, and an answer is typed into it; needs an Answering.
    bool terminal_input = false;
    // Writes of the tool's standard output are made to fail (system_call_faults),
    // so its lines may be cut and run together: its screen is not checked for
    // width.
    bool output_cut = false;
};

ToolResult run_tool_limited(const std::filesystem::path& working_directory,
                            const RunLimits& limits);
ToolResult run_preview_limited(const std::filesystem::path& working_directory,
                               const std::vector<std::string>& arguments, const RunLimits& limits);
ToolResult run_guard_limited(const std::filesystem::path& working_directory,
                             const std::vector<std::string>& arguments, const Answering& answering,
                             const RunLimits& limits);

// The uid that run_tool_limited runs the tool as when `unprivileged` is set.
bool running_as_root();

// A program (guard_executable(), ...) running while the test goes on, so that
// the test can lead several through their questions in step: it reads the
// output up to a text, answers, and then waits for the end. Its output and its
// standard input are pipes, as with run_guard. One still running when this
// goes away is killed.
class RunningTool {
public:
    RunningTool(const std::filesystem::path& executable,
                const std::filesystem::path& working_directory,
                const std::vector<std::string>& arguments = {}, const RunLimits& limits = {});
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    // Reads the output until it holds `text`; false when the output ended
    // without it.
    bool wait_for(const std::string& text);
    // The output read so far.
    const std::string& output() const;
    // Writes `text` to the standard input (typed into the terminal with
    // RunLimits::terminal_input), then closes it; nothing: only closes it.
    void answer(const std::optional<std::string>& text);
    // Reads the rest of the output and waits for the end, as the RunLimits say.
    ToolResult finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs `program` in `working_directory` with its three standard streams on a
// new pseudo-terminal of 80 columns, as a person at a terminal runs it;
// nothing is typed, so the program must not ask. `out` holds everything the terminal showed,
// standard output and standard error as they came, with the terminal's CR LF line ends; `err` stays
// empty. A run that is still going after a minute is killed (exit_status -1).
ToolResult run_on_terminal(const std::filesystem::path& program,
                           const std::filesystem::path& working_directory,
                           const std::vector<std::string>& arguments = {});
#endif

#ifdef _WIN32
// UTF-8 text as UTF-16, for the Windows API; throws std::runtime_error for
// text that is not UTF-8.
std::wstring utf8_to_wide(const std::string& text);

// Another program that holds `file` open for reading while this object lives,
// letting others share it as `sharing` says: any of the letters r (reading),
// w (writing) and d (deleting), or none. The file is open when the constructor
// returns; it throws std::runtime_error if the file cannot be opened.
class FileHolder {
public:
    FileHolder(const std::filesystem::path& file, const std::string& sharing);
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

private:
    void let_go(); // tells the holder to close the file and waits until it has ended

    void* process_ = nullptr;
    void* to_holder_ = nullptr; // the holder's standard input: closing it lets go
};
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

// The repository's examples/ folder, as this process can open it.
std::filesystem::path examples_folder();

} // namespace frustum_sync::testing
