// Runs a command and prints "wall_us=N maxrss_kb=N" once it has ended; its exit status is the
// command's. An argument "{t0}" becomes the launch time (CLOCK_MONOTONIC, ns), so the command can
// measure its own start-up from the moment it was launched.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

extern char **environ;

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_timed COMMAND [ARG...]\n");
        return 2;
    }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::vector<char *> pointers;
    const long long start = monotonicNs();
    for (std::string &argument : arguments) {
        if (argument == "{t0}")
            argument = std::to_string(start);
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);

    pid_t child = 0;
    if (const int error = posix_spawnp(&child, pointers[0], nullptr, nullptr, pointers.data(), environ)) {
        std::fprintf(stderr, "bench_timed: cannot start %s (error %d)\n", pointers[0], error);
        return 127;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("bench_timed: wait4");
        return 127;
    }
    const long long end = monotonicNs();
    std::printf("wall_us=%lld maxrss_kb=%ld\n", (end - start) / 1000, usage.ru_maxrss);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
