// A library for LD_PRELOAD that makes one allocation of the program fail, so
// that a test can walk every allocation of a run in turn.
//
// FRUSTUM_SYNC_FAIL_ALLOCATION=N makes the Nth call (counted from 1) of
// malloc, calloc or realloc return null with ENOMEM; every other call goes to
// the C library's allocator. operator new, the C library's own functions
// (opendir, fopen, iconv_open, ...) and the XML reader all allocate through
// these, so they fail there too. When the Nth call comes, the library creates
// the file named by FRUSTUM_SYNC_FAIL_ALLOCATION_MARK (if set): a run that
// leaves no such file made fewer than N allocations, and the walk is over.
//
// Test support only, for POSIX systems with the GNU C library, which offers its
// allocator under the __libc_ names as well; never with the sanitizers, which
// replace the allocator.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

unsigned long long calls = 0;
unsigned long long failing_call = 0; // 0: none
bool configured = false;

// Whether this call is the one that fails. getenv, open and close allocate
// nothing, so they may be used here.
bool fails_now() {
    if (!configured) {
        configured = true;
        if (const char* text = std::getenv("FRUSTUM_SYNC_FAIL_ALLOCATION"))
            for (; *text >= '0' && *text <= '9'; ++text)
                failing_call = failing_call * 10 + static_cast<unsigned>(*text - '0');
    }
    if (failing_call == 0 || ++calls != failing_call) return false;
    if (const char* mark = std::getenv("FRUSTUM_SYNC_FAIL_ALLOCATION_MARK")) {
        const int fd = ::open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    errno = ENOMEM;
    return true;
}

} // namespace

extern "C" void* malloc(std::size_t size) noexcept {
    return fails_now() ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    return fails_now() ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size) noexcept {
    return fails_now() ? nullptr : __libc_realloc(block, size);
}
