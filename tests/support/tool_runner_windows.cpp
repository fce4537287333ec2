#include "support/tool_runner.h"

#include "support/rigs.h"

#include "common/windows_api.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace frustum_sync::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char8_t* kViewGroupsFile =
    u8"C:/ProgramData/Lockheed Martin/Prepar3D v4/ViewGroups.xml";

fs::path utf8_path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A built program's path (or a folder of the source tree) as this process can
// open it. A cross build names it with a Linux path; the tests then run under
// Wine, which converts such a path to one of its drives.
fs::path program_path(const std::string& built_path) {
    if (built_path.empty() || built_path.front() != '/') return utf8_path(built_path);
    using ToDosName = WCHAR*(CDECL*)(const char*);
    const FARPROC found =
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
    if (found == nullptr) return utf8_path(built_path);
    const auto to_dos_name = reinterpret_cast<ToDosName>(reinterpret_cast<void (*)()>(found));
    WCHAR* dos_name = to_dos_name(built_path.c_str());
    if (dos_name == nullptr) return utf8_path(built_path);
    fs::path result(dos_name);
    HeapFree(GetProcessHeap(), 0, dos_name);
    return result;
}

// Appends one argument so that the program's startup code splits it back out
// unchanged: quotes around it when needed, and backslashes doubled before a quote.
void append_argument(std::wstring& command_line, const std::wstring& argument) {
    if (!command_line.empty()) command_line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        command_line += argument;
        return;
    }
    command_line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        command_line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        command_line += c;
        backslashes = 0;
    }
    command_line.append(backslashes * 2, L'\\');
    command_line += L'"';
}

// Under Wine, CreateProcess fails with ERROR_INTERNAL_ERROR (1359) when the new
// process went away before it had started. Wine makes the new process by
// forking, executing its loader, which registers with the Wine server, and
// reports the process started only once its start-up is done, before the
// program's own code runs. A fork or an exec that fails on the way (for
// example on a machine short of processes or memory), or a loader that dies,
// leaves a process that ended without an exit status, which CreateProcess
// reports as this error. Nothing of the program ran, so starting it again is
// safe: at most kWineStartRetries more times, each said on the test's output.
// Any other failure to start, and whatever the program does once started,
// stays a failure.
constexpr int kWineStartRetries = 2;

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Starts `exe` with `command_line`, inheriting the handles that `startup`
// names; throws std::runtime_error when it cannot be started.
PROCESS_INFORMATION start_process(const fs::path& exe, const std::wstring& command_line,
                                  const wchar_t* directory, STARTUPINFOW& startup) {
    for (int retry = 0;; ++retry) {
        std::wstring line = command_line; // CreateProcessW may write into it
        PROCESS_INFORMATION process{};
        if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, directory,
                           &startup, &process))
            return process;
        const DWORD error = GetLastError();
        const std::string failure =
            "cannot start " + exe.string() + " (error " + std::to_string(error) + ")";
        if (error != ERROR_INTERNAL_ERROR || !running_under_wine())
            throw std::runtime_error(failure);
        if (retry == kWineStartRetries)
            throw std::runtime_error(failure + ": Wine could not start the process " +
                                     std::to_string(retry + 1) + " times");
        std::fprintf(stderr,
                     "note: %s: Wine could not start the process, which ended before the "
                     "program ran; starting it again (%d of at most %d)\n",
                     failure.c_str(), retry + 1, kWineStartRetries);
        std::fflush(stderr);
    }
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE release() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

private:
    HANDLE handle_;
};

// A handle that the started process inherits.
HANDLE open_inherited(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Exception codes (access violation, stack overflow, a failed security check)
// mark a process that did not end through exit.
bool ended_abnormally(DWORD exit_code) {
    return (exit_code & 0xF0000000u) == 0xC0000000u;
}

// Next to each scratch folder: the view-group file that was there before the
// test, and which folder on its path the test may have created.
fs::path set_aside_folder(const fs::path& scratch) {
    fs::path folder = scratch;
    folder += ".set-aside";
    return folder;
}

constexpr const char* kSetAsideFile = "ViewGroups.xml";
constexpr const char* kMadeFolderNote = "made-folder";

void make_writable(const fs::path& path) {
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
}

// Reads `pipe` into `text` until it holds `wanted` (or, when `wanted` is
// empty, to the end); false at the end without it.
bool read_until(HANDLE pipe, std::string& text, const std::string& wanted) {
    char buffer[4096];
    for (;;) {
        if (!wanted.empty() && text.find(wanted) != std::string::npos) return true;
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0)
            return wanted.empty();
        text.append(buffer, got);
    }
}

ToolResult run(const std::string& built_exe, const fs::path& working_directory,
               const std::vector<std::string>& arguments, const Answering* answering = nullptr) {
    const fs::path directory = fs::absolute(working_directory);
    const fs::path out_file = directory / ".tool-stdout";
    const fs::path err_file = directory / ".tool-stderr";
    const fs::path exe = program_path(built_exe);

    std::wstring command_line;
    append_argument(command_line, exe.wstring());
    for (const auto& argument : arguments)
        append_argument(command_line, utf8_to_wide(argument));

    ToolResult result;
    // With an answer: pipes for standard input and output, whose other ends
    // only the program inherits.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE program_in = INVALID_HANDLE_VALUE, to_program = INVALID_HANDLE_VALUE;
    HANDLE from_program = INVALID_HANDLE_VALUE, program_out = INVALID_HANDLE_VALUE;
    if (answering != nullptr) {
        if (!CreatePipe(&program_in, &to_program, &inherit, 0) ||
            !CreatePipe(&from_program, &program_out, &inherit, 0))
            throw std::runtime_error("cannot make a pipe");
        SetHandleInformation(to_program, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(from_program, HANDLE_FLAG_INHERIT, 0);
    }
    Handle to_program_end(to_program), from_program_end(from_program);
    std::string conversation_out;
    {
        Handle in(answering != nullptr ? program_in
                                       : open_inherited(L"NUL", GENERIC_READ, OPEN_EXISTING));
        Handle out(answering != nullptr ? program_out
                                        : open_inherited(out_file, GENERIC_WRITE, CREATE_ALWAYS));
        const Handle err(open_inherited(err_file, GENERIC_WRITE, CREATE_ALWAYS));
        if (!in.valid() || !out.valid() || !err.valid())
            throw std::runtime_error("cannot open the output files in " + directory.string());

        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in.get();
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        const PROCESS_INFORMATION process =
            start_process(exe, command_line, directory.c_str(), startup);
        const Handle process_handle(process.hProcess);
        const Handle thread_handle(process.hThread);
        if (answering != nullptr) {
            // The program's own ends are closed here once it has them, so
            // that the pipes end when the program does.
            CloseHandle(in.release());
            CloseHandle(out.release());
            if (!answering->question.empty() &&
                read_until(from_program, conversation_out, answering->question) &&
                answering->meanwhile)
                answering->meanwhile();
            if (answering->answer) {
                DWORD written = 0;
                WriteFile(to_program, answering->answer->data(),
                          static_cast<DWORD>(answering->answer->size()), &written, nullptr);
            }
            CloseHandle(to_program_end.release());
            read_until(from_program, conversation_out, "");
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD exit_code = 0;
        if (GetExitCodeProcess(process.hProcess, &exit_code) && !ended_abnormally(exit_code))
            result.exit_status = static_cast<int>(exit_code);
    }
    result.out = answering != nullptr ? conversation_out : read_file(out_file);
    result.err = read_file(err_file);
    fs::remove(out_file);
    fs::remove(err_file);
    return result;
}

} // namespace

std::wstring utf8_to_wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (count <= 0) throw std::runtime_error("argument is not UTF-8: " + text);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), count);
    return wide;
}

ToolResult run_tool(const fs::path& working_directory, const std::vector<std::string>& arguments) {
    return run(FRUSTUM_SYNC_EXE, working_directory, arguments);
}

ToolResult run_recreate(const fs::path& working_directory,
                        const std::vector<std::string>& arguments) {
    return run(FRUSTUM_SYNC_RECREATE_EXE, working_directory, arguments);
}

ToolResult run_preview(const fs::path& working_directory,
                       const std::vector<std::string>& arguments) {
    ToolResult result = run(FRUSTUM_SYNC_PREVIEW_EXE, working_directory, arguments);
    expect_screen_fits("frustum-sync-preview", result.out);
    return result;
}

Answering typed(const std::string& text) {
    return Answering{"", {}, text + "\r\n"};
}

fs::path guard_executable() {
    return program_path(FRUSTUM_SYNC_GUARD_EXE);
}

ToolResult run_guard(const fs::path& working_directory, const std::vector<std::string>& arguments,
                     const Answering& answering) {
    ToolResult result = run(FRUSTUM_SYNC_GUARD_EXE, working_directory, arguments, &answering);
    expect_screen_fits("frustum-sync-guard", result.out);
    return result;
}

FileHolder::FileHolder(const fs::path& file, const std::string& sharing) {
    // Two pipes: the holder's standard input and output. Only the holder's
    // ends are inherited.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE holder_in = nullptr, to_holder = nullptr, from_holder = nullptr, holder_out = nullptr;
    if (!CreatePipe(&holder_in, &to_holder, &inherit, 0))
        throw std::runtime_error("cannot make a pipe for the file holder");
    const Handle holder_in_end(holder_in);
    Handle to_holder_end(to_holder);
    if (!CreatePipe(&from_holder, &holder_out, &inherit, 0))
        throw std::runtime_error("cannot make a pipe for the file holder");
    const Handle from_holder_end(from_holder), holder_out_end(holder_out);
    SetHandleInformation(to_holder, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_holder, HANDLE_FLAG_INHERIT, 0);

    const fs::path exe = program_path(FRUSTUM_SYNC_HOLD_FILE_EXE);
    std::wstring command_line;
    append_argument(command_line, exe.wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = holder_in;
    startup.hStdOutput = holder_out;
    startup.hStdError = holder_out;
    const PROCESS_INFORMATION process = start_process(exe, command_line, nullptr, startup);
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    to_holder_ = to_holder_end.release();

    const std::u8string path = fs::absolute(file).u8string();
    const std::string request = sharing + "\n" + std::string(path.begin(), path.end()) + "\n";
    DWORD written = 0;
    WriteFile(to_holder_, request.data(), static_cast<DWORD>(request.size()), &written, nullptr);

    // Its answer: "ready" once the file is open.
    std::string answer;
    char c;
    DWORD got = 0;
    while (answer.find('\n') == std::string::npos && ReadFile(from_holder, &c, 1, &got, nullptr) &&
           got == 1)
        answer += c;
    if (answer != "ready\n") {
        let_go();
        throw std::runtime_error("the file holder could not open " + fs::absolute(file).string() +
                                 ": " + answer);
    }
}

FileHolder::~FileHolder() {
    let_go();
}

void FileHolder::let_go() {
    if (to_holder_ != nullptr) CloseHandle(to_holder_);
    to_holder_ = nullptr;
    if (process_ != nullptr) {
        if (WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
        CloseHandle(process_);
    }
    process_ = nullptr;
}

fs::path tool_executable() {
    return program_path(FRUSTUM_SYNC_EXE);
}

fs::path preview_executable() {
    return program_path(FRUSTUM_SYNC_PREVIEW_EXE);
}

fs::path recreate_executable() {
    return program_path(FRUSTUM_SYNC_RECREATE_EXE);
}

fs::path view_groups_file(const fs::path&) {
    return fs::path(kViewGroupsFile);
}

fs::path examples_folder() {
    return program_path(FRUSTUM_SYNC_EXAMPLES_DIR);
}

ScratchFolder::ScratchFolder() {
    path_ = make_temporary_folder();

    // Set aside the machine's view-group file, so that the test starts without one.
    const fs::path set_aside = set_aside_folder(path_);
    fs::create_directories(set_aside);
    const fs::path file(kViewGroupsFile);
    if (fs::exists(file)) {
        fs::copy_file(file, set_aside / kSetAsideFile);
        make_writable(file);
        fs::remove(file);
    }
    // Note the outermost missing folder on the file's path: whatever the test puts
    // there is its own and goes away with it.
    fs::path missing;
    for (fs::path folder = file.parent_path(); !fs::exists(folder) && folder.has_relative_path();
         folder = folder.parent_path())
        missing = folder;
    if (!missing.empty()) {
        const std::u8string name = missing.generic_u8string();
        write_file(set_aside / kMadeFolderNote, std::string(name.begin(), name.end()));
    }
}

ScratchFolder::~ScratchFolder() {
    remove_folder(path_);
    std::error_code ignored;

    // Put the machine's view-group file back as it was.
    const fs::path set_aside = set_aside_folder(path_);
    const fs::path file(kViewGroupsFile);
    make_writable(file);
    fs::remove(file, ignored);
    const std::string made_folder = read_file(set_aside / kMadeFolderNote);
    if (!made_folder.empty()) {
        remove_folder(utf8_path(made_folder));
    }
    if (fs::exists(set_aside / kSetAsideFile, ignored)) {
        fs::create_directories(file.parent_path(), ignored);
        fs::copy_file(set_aside / kSetAsideFile, file, fs::copy_options::overwrite_existing,
                      ignored);
    }
    fs::remove_all(set_aside, ignored);
}

} // namespace frustum_sync::testing
