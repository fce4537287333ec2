// Platform streams for the console tests: somewhere to write through
// console::write and to read back exactly what arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "console/console.h"

namespace frustum_sync::testing {

// A file descriptor on POSIX, a HANDLE on Windows.
using console::NativeStream;

enum class StreamKind {
    file,     // a regular file
    pipe,     // an anonymous pipe
    terminal, // POSIX: a pseudo-terminal in raw mode; Windows: not available
};

class CapturedStream {
public:
    explicit CapturedStream(StreamKind kind);
    ~CapturedStream();
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    // Whether the platform has this kind of stream.
    static bool available(StreamKind kind);

    // The writing end.
    NativeStream stream() const;
    // Closes the writing end and returns every byte written to it.
    std::string finish();

private:
    struct Ends;
    std::unique_ptr<Ends> ends_;
};

// The null device, open for writing ("/dev/null", "NUL"): a character device
// that is no console. Closed when the NullDevice goes away.
class NullDevice {
public:
    NullDevice();
    ~NullDevice();
    NullDevice(const NullDevice&) = delete;
    NullDevice& operator=(const NullDevice&) = delete;
    NativeStream stream() const { return stream_; }

private:
    NativeStream stream_;
};

#ifdef _WIN32
// The console this process is attached to, through CONOUT$; invalid when the
// process has none.
class ConsoleScreen {
public:
    ConsoleScreen();
    ~ConsoleScreen();
    ConsoleScreen(const ConsoleScreen&) = delete;
    ConsoleScreen& operator=(const ConsoleScreen&) = delete;

    bool valid() const;
    NativeStream stream() const { return stream_; }
    // Remembers where the cursor is.
    void mark();
    // The characters of the `count` cells that follow the mark, row after row.
    std::u16string since_mark(std::size_t count) const;

private:
    NativeStream stream_;
    short mark_x_ = 0;
    short mark_y_ = 0;
};

// Runs the tests of this test program that match `filter` in a new process
// attached to a console of its own (a pseudo console), with the environment
// variable `name` set to `value`. Returns the process's exit status, or -1
// when the system cannot make such a console.
int run_in_own_console(const std::string& filter, const std::string& name,
                       const std::string& value);
#endif

} // namespace frustum_sync::testing
