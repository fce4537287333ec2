// The pseudo console functions belong to Windows 10 1809 and later; they are
// looked up at run time, so the test program still starts on older systems.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#endif

#include "support/streams.h"
#include "support/tool_runner.h"

#include "common/windows_api.h"

#include <random>
#include <stdexcept>
#include <thread>

namespace frustum_sync::testing {
namespace {

HANDLE as_handle(NativeStream stream) {
    return reinterpret_cast<HANDLE>(stream);
}

NativeStream as_stream(HANDLE handle) {
    return reinterpret_cast<NativeStream>(handle);
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE, other calls as null, so both count as no
// handle.
bool valid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Takes the handle by reference and resets it, so closing twice does nothing: the destructor can
// follow finish().
void close(HANDLE& handle) {
    if (valid(handle)) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

// Reads the thread's last error, so it must come right after the failed call, before another call
// replaces the code.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " failed (error " + std::to_string(GetLastError()) + ")");
}

std::string read_all(HANDLE handle) {
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    // A file ends with a successful read of 0 bytes, a pipe with a failed read once its writing
    // handles are all closed. Both end the loop, and so does a real read error, which leaves just
    // the bytes read so far.
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

} // namespace

struct CapturedStream::Ends {
    HANDLE write_end = INVALID_HANDLE_VALUE;
    HANDLE read_end = INVALID_HANDLE_VALUE;
};

bool CapturedStream::available(StreamKind kind) {
    return kind != StreamKind::terminal;
}

CapturedStream::CapturedStream(StreamKind kind) : ends_(std::make_unique<Ends>()) {
    switch (kind) {
    case StreamKind::file: {
        wchar_t folder[MAX_PATH + 1];
        if (GetTempPathW(MAX_PATH + 1, folder) == 0) fail("GetTempPathW");
        std::random_device random;
        const std::wstring name = std::wstring(folder) + L"frustum-sync-stream-" +
                                  std::to_wstring(random()) + std::to_wstring(random());
        // Removed when the last handle to it is closed.
        ends_->write_end = CreateFileW(
            name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (!valid(ends_->write_end)) fail("CreateFileW");
        // This open must share writing and deletion, because the first handle holds both rights.
        // It has its own file position, so reading starts at byte 0, and it keeps the contents
        // readable after finish() closes the delete-on-close handle.
        ends_->read_end = CreateFileW(name.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
        if (!valid(ends_->read_end)) fail("CreateFileW");
        break;
    }
    case StreamKind::pipe:
        // Room for everything a test writes before it reads.
        if (!CreatePipe(&ends_->read_end, &ends_->write_end, nullptr, 1 << 16)) fail("CreatePipe");
        break;
    case StreamKind::terminal:
        throw std::logic_error("no terminal streams on Windows");
    }
}

CapturedStream::~CapturedStream() {
    close(ends_->write_end);
    close(ends_->read_end);
}

NativeStream CapturedStream::stream() const {
    return as_stream(ends_->write_end);
}

std::string CapturedStream::finish() {
    close(ends_->write_end);
    return read_all(ends_->read_end);
}

NullDevice::NullDevice()
    : stream_(as_stream(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr))) {
    if (!valid(as_handle(stream_))) fail("CreateFileW(NUL)");
}

NullDevice::~NullDevice() {
    CloseHandle(as_handle(stream_));
}

// Doesn't throw when there is no console, unlike NullDevice: callers ask valid() first.
ConsoleScreen::ConsoleScreen()
    : stream_(as_stream(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr))) {}

ConsoleScreen::~ConsoleScreen() {
    if (valid()) CloseHandle(as_handle(stream_));
}

bool ConsoleScreen::valid() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    // The member function hides the helper of the same name, hence the qualified call. Asking for
    // the screen buffer's details also rules out a handle that is no console.
    return testing::valid(as_handle(stream_)) &&
           GetConsoleScreenBufferInfo(as_handle(stream_), &info);
}

void ConsoleScreen::mark() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(as_handle(stream_), &info)) fail("GetConsoleScreenBufferInfo");
    mark_x_ = info.dwCursorPosition.X;
    mark_y_ = info.dwCursorPosition.Y;
}

std::u16string ConsoleScreen::since_mark(std::size_t count) const {
    std::wstring cells(count, L'\0');
    DWORD read = 0;
    // Reading runs on from the end of a row to the start of the next: in a buffer 120 wide, 4
    // cells from column 118 are columns 118 and 119, then 0 and 1 of the row below. The mark is a
    // buffer position, so it no longer points at the same text once the buffer scrolls.
    if (!ReadConsoleOutputCharacterW(as_handle(stream_), cells.data(), static_cast<DWORD>(count),
                                     COORD{mark_x_, mark_y_}, &read))
        fail("ReadConsoleOutputCharacterW");
    // Near the end of the buffer fewer than `count` cells may be read; the unused tail is dropped.
    return std::u16string(cells.begin(), cells.begin() + read);
}

// Starts this same program again with a test filter, attached to a pseudo console, while a thread
// empties the console's output. A system without the functions, or one that refuses the console,
// gives -1; other failures throw.
int run_in_own_console(const std::string& filter, const std::string& name,
                       const std::string& value) {
    using CreatePseudoConsoleFunction = decltype(&CreatePseudoConsole);
    using ClosePseudoConsoleFunction = decltype(&ClosePseudoConsole);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto create_console = reinterpret_cast<CreatePseudoConsoleFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "CreatePseudoConsole")));
    const auto close_console = reinterpret_cast<ClosePseudoConsoleFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "ClosePseudoConsole")));
    if (create_console == nullptr || close_console == nullptr) return -1;

    wchar_t program[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH + 1);
    // A path that doesn't fit is cut and its length given as the buffer size, 261, which is above
    // MAX_PATH (260).
    if (length == 0 || length > MAX_PATH) fail("GetModuleFileNameW");
    std::wstring command_line =
        L"\"" + std::wstring(program) + L"\" --gtest_filter=" + utf8_to_wide(filter);

    // The console reads its input from one pipe and renders its screen into
    // another, which must be drained for the child to go on writing.
    HANDLE input_read = INVALID_HANDLE_VALUE, input_write = INVALID_HANDLE_VALUE;
    HANDLE output_read = INVALID_HANDLE_VALUE, output_write = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&input_read, &input_write, nullptr, 0)) fail("CreatePipe");
    if (!CreatePipe(&output_read, &output_write, nullptr, 0)) {
        close(input_read);
        close(input_write);
        fail("CreatePipe");
    }
    HPCON console = nullptr;
    const HRESULT made = create_console(COORD{120, 40}, input_read, output_write, 0, &console);
    // The pseudo console has its own duplicates of these two ends. If output_write stayed open
    // here, the drain would never see the end of the pipe.
    close(input_read);
    close(output_write);
    if (FAILED(made)) {
        close(input_write);
        close(output_read);
        return -1;
    }

    SIZE_T size = 0;
    // This first call is expected to fail: it only stores the size needed for one attribute.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributes(size, '\0');
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    // The attribute's value is the console handle itself, not a pointer to it.
    const bool attached =
        InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) &&
        UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE,
                                  console, sizeof(console), nullptr, nullptr);
    // Kept now, because the clean-up calls below can overwrite the last error.
    DWORD error = attached ? ERROR_SUCCESS : GetLastError();

    // Runs even when no child will start, since closing the console can wait until its output has
    // been read. The bytes are discarded; only the exit status counts.
    std::thread drain([output_read] { read_all(output_read); });
    int status = -1;
    if (attached) {
        const std::wstring variable = utf8_to_wide(name);
        // The child gets a copy of this process's environment, so the variable must be set before
        // CreateProcessW and is removed again afterwards.
        SetEnvironmentVariableW(variable.c_str(), utf8_to_wide(value).c_str());
        PROCESS_INFORMATION process{};
        if (CreateProcessW(program, command_line.data(), nullptr, nullptr, FALSE,
                           EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
                           nullptr, &startup.StartupInfo, &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD exit_code = 0;
            if (GetExitCodeProcess(process.hProcess, &exit_code))
                status = static_cast<int>(exit_code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        } else {
            error = GetLastError();
        }
        SetEnvironmentVariableW(variable.c_str(), nullptr);
        DeleteProcThreadAttributeList(startup.lpAttributeList);
    }
    // Closing the console ends its screen output, and with it the drain.
    close_console(console);
    close(input_write);
    // The join must follow close_console, which ends the drain's last read, and come before
    // output_read is closed, as the thread still reads from it.
    drain.join();
    close(output_read);
    // Thrown only now, with the thread joined and the handles closed: leaving the function with a
    // joinable std::thread would end the program. The saved code is put back for fail() to report.
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        fail(attached ? "CreateProcessW" : "UpdateProcThreadAttribute");
    }
    return status;
}

} // namespace frustum_sync::testing
