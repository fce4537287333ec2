// Times whole processes side by side (POSIX only).
//
//   process_timer RUNS -- FOLDER PROGRAM [ARGS...] [-- FOLDER PROGRAM [ARGS...]]...
//
// Runs every command once to warm up, then RUNS rounds in which each command runs
// once, in the order given, so that all of them see the same state of the
// machine. Each runs in its FOLDER with standard output discarded; a command that
// fails stops the timer with status 1. For each command (numbered from 0) it
// prints
//   time <TAB> n <TAB> median ms <TAB> min ms <TAB> max ms   (wall clock)
//   cpu  <TAB> n <TAB> median ms                              (user + system)
//   rss  <TAB> n <TAB> largest peak resident set size over the runs, in KiB
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string folder;
    std::vector<char*> argv; // null-terminated
    std::vector<double> ms;
    std::vector<double> cpu_ms;
    long max_rss_kib = 0;
};

bool run_once(Command& command, bool record) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (::chdir(command.folder.c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        ::execv(command.argv[0], command.argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) return false;
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "process_timer: %s in %s ended with status %d\n", command.argv[0],
                     command.folder.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    if (record) {
        command.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        auto to_ms = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
        };
        command.cpu_ms.push_back(to_ms(usage.ru_utime) + to_ms(usage.ru_stime));
        command.max_rss_kib = std::max(command.max_rss_kib, static_cast<long>(usage.ru_maxrss));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::string(argv[2]) != "--") {
        std::fprintf(stderr, "usage: process_timer RUNS -- FOLDER PROGRAM [ARGS...] [-- ...]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    if (runs < 1) {
        std::fprintf(stderr, "process_timer: RUNS must be at least 1\n");
        return 2;
    }
    std::vector<Command> commands;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            if (i + 2 >= argc) {
                std::fprintf(stderr, "process_timer: a command needs a folder and a program\n");
                return 2;
            }
            commands.emplace_back();
            commands.back().folder = argv[++i];
            continue;
        }
        commands.back().argv.push_back(argv[i]);
    }
    for (Command& command : commands)
        command.argv.push_back(nullptr);

    for (Command& command : commands)
        if (!run_once(command, false)) return 1;
    for (int round = 0; round < runs; ++round)
        for (Command& command : commands)
            if (!run_once(command, true)) return 1;

    auto median = [](std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        const std::size_t count = values.size();
        return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
    };
    for (std::size_t n = 0; n < commands.size(); ++n) {
        Command& command = commands[n];
        const double wall = median(command.ms);
        std::printf("time\t%zu\t%.3f\t%.3f\t%.3f\n", n, wall, command.ms.front(),
                    command.ms.back());
        std::printf("cpu\t%zu\t%.3f\n", n, median(command.cpu_ms));
        std::printf("rss\t%zu\t%ld\n", n, command.max_rss_kib);
    }
    return 0;
}
