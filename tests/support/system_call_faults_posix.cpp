// A library that the tests load into the real frustum-sync (LD_PRELOAD) to make
// one of its system calls fail, or to send it a signal right after one, at a
// step chosen by the test. The shipped program is the same with or without it.
//
// FRUSTUM_SYNC_FAULTS holds rules separated by ";", each CALL[@TEXT]:N:ACTION:
//   CALL    the name of a call below; "openat-tmpfile" and "openat-create" for
//           the openat calls that make an unnamed file (O_TMPFILE) or a new
//           named one (O_CREAT | O_EXCL); "any" for every call below, counted
//           together
//   @TEXT   only calls with a path that contains TEXT count (for linkat and
//           renameat the new path)
//   N       the call's number, from 1, counted per CALL; "*" for every call
//   ACTION  eNUMBER: the call fails with that errno without being made;
//           sNUMBER: the call is made, then that signal is raised;
//           n0: the call is made, only reported, and the other rules apply
//           to it as well
// Each rule that applies appends "CALL N ACTION MADE[ PATH]" as a line to the
// file named by FRUSTUM_SYNC_FAULTS_REPORT, if set, where MADE is the call it
// applied to (the same as CALL but for "any") and PATH its path, for a call
// that has one.
//
// FRUSTUM_SYNC_FAKE_TIME, seconds since 1970 (UTC), is the time that time()
// and clock_gettime(CLOCK_REALTIME) give the program, so that a test sets
// the time a run reads without waiting for it.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxRules = 8;

struct Rule {
    char call[32] = {};
    char path[128] = {}; // empty: any call
    long number = 0;     // 0: every call
    char action = 0;     // 'e' or 's'
    int value = 0;
    long seen = 0;
};

Rule rules[kMaxRules];
int rule_count = -1;

void read_rules() {
    rule_count = 0;
    const char* text = std::getenv("FRUSTUM_SYNC_FAULTS");
    if (text == nullptr) return;
    while (*text != '\0' && rule_count < kMaxRules) {
        Rule& rule = rules[rule_count];
        const char* colon = std::strchr(text, ':');
        if (colon == nullptr) return;
        const char* at = std::strchr(text, '@');
        const std::size_t length =
            static_cast<std::size_t>((at != nullptr && at < colon ? at : colon) - text);
        if (length >= sizeof rule.call) return;
        std::memcpy(rule.call, text, length);
        if (at != nullptr && at < colon) {
            const std::size_t path_length = static_cast<std::size_t>(colon - at - 1);
            if (path_length >= sizeof rule.path) return;
            std::memcpy(rule.path, at + 1, path_length);
        }
        text = colon + 1;
        if (*text == '*') {
            rule.number = 0;
            ++text;
        } else {
            char* end = nullptr;
            rule.number = std::strtol(text, &end, 10);
            text = end;
        }
        if (*text++ != ':') return;
        rule.action = *text++;
        char* end = nullptr;
        rule.value = static_cast<int>(std::strtol(text, &end, 10));
        text = end;
        ++rule_count;
        if (*text == ';') ++text;
    }
}

void report(const Rule& rule, long number, const char* made, const char* made_path) {
    const char* path = std::getenv("FRUSTUM_SYNC_FAULTS_REPORT");
    if (path == nullptr) return;
    using OpenFunction = int (*)(const char*, int, ...);
    using WriteFunction = ssize_t (*)(int, const void*, size_t);
    using CloseFunction = int (*)(int);
    static const auto real_open = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
    static const auto real_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    static const auto real_close = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
    const int fd = real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[512];
    const int length = std::snprintf(line, sizeof line, "%s %ld %c%d %s%s%s\n", rule.call, number,
                                     rule.action, rule.value, made, made_path != nullptr ? " " : "",
                                     made_path != nullptr ? made_path : "");
    if (length > 0) real_write(fd, line, static_cast<size_t>(length));
    real_close(fd);
}

// What to do about this call: 0 to make it as usual; otherwise the rule.
const Rule* rule_for(const char* call, const char* path) {
    if (rule_count < 0) read_rules();
    const Rule* found = nullptr;
    for (int i = 0; i < rule_count; ++i) {
        Rule& rule = rules[i];
        if (std::strcmp(rule.call, call) != 0 && std::strcmp(rule.call, "any") != 0) continue;
        if (rule.path[0] != '\0' && (path == nullptr || std::strstr(path, rule.path) == nullptr))
            continue;
        ++rule.seen;
        if (rule.action == 'n') {
            // Only reported: the call goes on to the other rules.
            if (rule.number == 0 || rule.number == rule.seen) report(rule, rule.seen, call, path);
            continue;
        }
        if (found == nullptr && (rule.number == 0 || rule.number == rule.seen)) {
            found = &rule;
            report(rule, rule.seen, call, path);
        }
    }
    return found;
}

// Runs `make` unless a rule fails the call; raises a rule's signal after it.
template <typename Result, typename Make>
Result apply(const char* call, Make make, const char* path = nullptr) {
    const int saved = errno;
    const Rule* rule = rule_for(call, path);
    errno = saved;
    if (rule != nullptr && rule->action == 'e') {
        errno = rule->value;
        return static_cast<Result>(-1);
    }
    const Result result = make();
    if (rule != nullptr && rule->action == 's') {
        const int error = errno;
        ::raise(rule->value);
        errno = error;
    }
    return result;
}

template <typename Function> Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    static const auto next = real<int (*)(const char*, int, ...)>("open");
    return apply<int>(
        "open", [&] { return next(path, flags, mode); }, path);
}

int openat(int folder, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    static const auto next = real<int (*)(int, const char*, int, ...)>("openat");
    const char* call = (flags & O_TMPFILE) == O_TMPFILE                     ? "openat-tmpfile"
                       : (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) ? "openat-create"
                                                                            : "openat";
    return apply<int>(
        call, [&] { return next(folder, path, flags, mode); }, path);
}

ssize_t write(int fd, const void* bytes, size_t size) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    return apply<ssize_t>("write", [&] { return next(fd, bytes, size); });
}

int close(int fd) {
    static const auto next = real<int (*)(int)>("close");
    return apply<int>("close", [&] { return next(fd); });
}

int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    return apply<int>("fsync", [&] { return next(fd); });
}

int fchown(int fd, uid_t uid, gid_t gid) {
    static const auto next = real<int (*)(int, uid_t, gid_t)>("fchown");
    return apply<int>("fchown", [&] { return next(fd, uid, gid); });
}

int fchmod(int fd, mode_t mode) {
    static const auto next = real<int (*)(int, mode_t)>("fchmod");
    return apply<int>("fchmod", [&] { return next(fd, mode); });
}

ssize_t flistxattr(int fd, char* names, size_t size) {
    static const auto next = real<ssize_t (*)(int, char*, size_t)>("flistxattr");
    return apply<ssize_t>("flistxattr", [&] { return next(fd, names, size); });
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
    static const auto next = real<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
    return apply<ssize_t>("fgetxattr", [&] { return next(fd, name, value, size); });
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    static const auto next = real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    return apply<int>("fsetxattr", [&] { return next(fd, name, value, size, flags); });
}

int ftruncate(int fd, off_t length) {
    static const auto next = real<int (*)(int, off_t)>("ftruncate");
    return apply<int>("ftruncate", [&] { return next(fd, length); });
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    static const auto next = real<int (*)(int, int, off_t, off_t)>("fallocate");
    return apply<int>("fallocate", [&] { return next(fd, mode, offset, length); });
}

off_t lseek(int fd, off_t offset, int whence) {
    static const auto next = real<off_t (*)(int, off_t, int)>("lseek");
    return apply<off_t>("lseek", [&] { return next(fd, offset, whence); });
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    static const auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return apply<int>(
        "linkat", [&] { return next(from_folder, from, to_folder, to, flags); }, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    return apply<int>(
        "renameat", [&] { return next(from_folder, from, to_folder, to); }, to);
}

int unlinkat(int folder, const char* path, int flags) {
    static const auto next = real<int (*)(int, const char*, int)>("unlinkat");
    return apply<int>(
        "unlinkat", [&] { return next(folder, path, flags); }, path);
}

int fstat(int fd, struct stat* status) {
    static const auto next = real<int (*)(int, struct stat*)>("fstat");
    return apply<int>("fstat", [&] { return next(fd, status); });
}

int lstat(const char* path, struct stat* status) {
    static const auto next = real<int (*)(const char*, struct stat*)>("lstat");
    return apply<int>(
        "lstat", [&] { return next(path, status); }, path);
}

int stat(const char* path, struct stat* status) {
    static const auto next = real<int (*)(const char*, struct stat*)>("stat");
    return apply<int>(
        "stat", [&] { return next(path, status); }, path);
}

// The faked time, when the test sets one: -1 otherwise.
time_t faked_time() {
    const char* text = std::getenv("FRUSTUM_SYNC_FAKE_TIME");
    if (text == nullptr || *text == '\0') return -1;
    return static_cast<time_t>(std::strtoll(text, nullptr, 10));
}

time_t time(time_t* result) {
    static const auto next = real<time_t (*)(time_t*)>("time");
    const time_t faked = faked_time();
    if (faked < 0) return next(result);
    if (result != nullptr) *result = faked;
    return faked;
}

int clock_gettime(clockid_t clock, struct timespec* now) {
    static const auto next = real<int (*)(clockid_t, struct timespec*)>("clock_gettime");
    const time_t faked = faked_time();
    if (faked < 0 || clock != CLOCK_REALTIME) return next(clock, now);
    now->tv_sec = faked;
    now->tv_nsec = 0;
    return 0;
}

int flock(int fd, int operation) {
    static const auto next = real<int (*)(int, int)>("flock");
    return apply<int>("flock", [&] { return next(fd, operation); });
}

// A failed sleep (e4, EINTR) returns at once: a wait of many sleeps passes
// without the time.
int nanosleep(const struct timespec* duration, struct timespec* left) {
    static const auto next = real<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    return apply<int>("nanosleep", [&] { return next(duration, left); });
}

} // extern "C"
