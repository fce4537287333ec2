// One change of a file at a time, among the programs that take this lock.
//
// A ChangeLock is keyed to a file's path and held by the process while it
// lives; the system lets go of it when the process ends, however it ends (a
// kill, a crash, a closed window), so a lock is never left behind. Taking it
// creates no file. On POSIX it is flock() on the file's folder, opened for
// reading; on Windows a named mutex in the session's namespace, named after
// the file's full path.
//
// The lock binds only the programs that take it: any other program may still
// write the file meanwhile, which is why its holder checks what it read after
// taking it.
#pragma once

#include <cstdint>
#include <string>

namespace frustum_sync::files {

class ChangeLock {
public:
    // How long the constructor waits for a lock that another process holds.
    static constexpr int kWaitSeconds = 10;

    // Takes the lock of `file` (a UTF-8 path), trying again every 50 ms for up
    // to kWaitSeconds while another process holds it; held() then tells
    // whether it was taken. Throws Failure, holding nothing, when the system
    // cannot take it for another reason.
    explicit ChangeLock(const std::string& file);
    ~ChangeLock();
    ChangeLock(ChangeLock&& other) noexcept;
    ChangeLock& operator=(ChangeLock&&) = delete;
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;

    // False when another process held the lock for the whole wait.
    bool held() const { return held_; }

private:
    // The folder's descriptor on POSIX (-1: none), the mutex's HANDLE on
    // Windows (0: none).
    std::intptr_t handle_;
    bool held_ = false;
};

} // namespace frustum_sync::files
