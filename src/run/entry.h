// What the entries of frustum-sync and frustum-sync-recreate share: the job
// runs once, and a failure becomes one line on standard error,
// "<program>: error: <message>", and exit status 1.
#pragma once

#include <string_view>

namespace frustum_sync {

// Runs `job` and returns the exit status: 0 when it returned, 1 when it threw.
int run_job(std::string_view program, void (*job)()) noexcept;

} // namespace frustum_sync
