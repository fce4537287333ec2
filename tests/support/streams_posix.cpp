/*
 * Captures what is written to a file, a pipe or a pseudo-terminal, through a pair of descriptors
 * that CapturedStream owns. The constructor opens both ends, a test writes to stream(), and
 * finish() closes the writing end before it reads the other one to its end. Nothing is read before
 * finish(), so a test that writes more than a pipe or terminal holds can block. Set-up calls that
 * fail throw with the text of errno.
 */
#include "support/streams.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace frustum_sync::testing {
namespace {

std::string read_all(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is not the end of the data, so the read is tried
        // again.
        if (got < 0 && errno == EINTR) continue;
        // A pseudo-terminal's master reports EIO once the other end is closed
        // and everything written has been read.
        if (got <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

struct CapturedStream::Ends {
    int write_end = -1;
    int read_end = -1;
};

bool CapturedStream::available(StreamKind) {
    return true;
}

CapturedStream::CapturedStream(StreamKind kind) : ends_(std::make_unique<Ends>()) {
    switch (kind) {
    case StreamKind::file: {
        char name[] = "/tmp/frustum-sync-stream-XXXXXX";
        ends_->write_end = ::mkstemp(name);
        if (ends_->write_end < 0) fail("mkstemp");
        // A second open gives the reader its own offset, still 0 after the writes; a duplicate of
        // write_end would share the writer's. It must come before unlink takes the name away.
        ends_->read_end = ::open(name, O_RDONLY | O_CLOEXEC);
        ::unlink(name);
        if (ends_->read_end < 0) fail("open");
        break;
    }
    case StreamKind::pipe: {
        int fds[2];
        if (::pipe(fds) != 0) fail("pipe");
        ends_->read_end = fds[0];
        ends_->write_end = fds[1];
        break;
    }
    case StreamKind::terminal: {
        ends_->read_end = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (ends_->read_end < 0 || ::grantpt(ends_->read_end) != 0 ||
            ::unlockpt(ends_->read_end) != 0)
            fail("posix_openpt");
        ends_->write_end = ::open(::ptsname(ends_->read_end), O_RDWR | O_NOCTTY);
        if (ends_->write_end < 0) fail("open the terminal");
        // Raw: the terminal passes every byte as it is, line ends included.
        struct termios mode {};
        if (::tcgetattr(ends_->write_end, &mode) != 0) fail("tcgetattr");
        ::cfmakeraw(&mode);
        if (::tcsetattr(ends_->write_end, TCSANOW, &mode) != 0) fail("tcsetattr");
        break;
    }
    }
}

CapturedStream::~CapturedStream() {
    if (ends_->write_end >= 0) ::close(ends_->write_end);
    if (ends_->read_end >= 0) ::close(ends_->read_end);
}

NativeStream CapturedStream::stream() const {
    return ends_->write_end;
}

std::string CapturedStream::finish() {
    ::close(ends_->write_end);
    // Keeps the destructor from closing this number again, when it may already belong to another
    // descriptor.
    ends_->write_end = -1;
    return read_all(ends_->read_end);
}

NullDevice::NullDevice() : stream_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {
    if (stream_ < 0) fail("open /dev/null");
}

NullDevice::~NullDevice() {
    ::close(static_cast<int>(stream_));
}

} // namespace frustum_sync::testing
