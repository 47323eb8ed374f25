// A test program ends only after every other thread of it has. Qt's test library joins its
// watchdog thread when the run ends, yet that thread may still be releasing its Qt data when main
// returns; LeakSanitizer, which checks at exit, then reports that data as leaked (seen now and
// then at the end of a short test program).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

std::size_t threadCount()
{
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

void waitForTheOtherThreads()
{
    // Bounded: a thread that never ends costs a test program a second, never a hang.
    for (int i = 0; i < 100 && threadCount() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Registered after the sanitizer's check at exit, so it runs before it.
[[maybe_unused]] const int registered = std::atexit(waitForTheOtherThreads);

} // namespace
