#pragma once

// Start-up time to a window's first frame, measured the same way for the tool and the bare window.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// A "VmHWM:"-like line of /proc/self/status, in kB.
inline long statusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// The peak memory so far, in kB: VmHWM as getrusage has it (the kernel counts it per CPU, so it can
// lag by a few pages); a system call, cheap enough to take at every mark.
inline long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Times since launch. bench_timed passes its clock reading taken just before it started us as
// "--bench-t0 NS", so dynamic loading counts too; without it, time counts from main.
class StartClock {
public:
    StartClock(int &argc, char **argv) : m_t0(monotonicNs())
    {
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], "--bench-t0") == 0) {
                m_t0 = std::strtoll(argv[i + 1], nullptr, 10);
                // Taken out so the program sees the command line it would normally get.
                for (int j = i; j + 2 <= argc; ++j)
                    argv[j] = argv[j + 2];
                argc -= 2;
                break;
            }
        }
        mark("main");
    }

    void mark(const char *name) { m_marks.push_back({name, monotonicNs(), peakKb()}); }

    // One line of name_us=N (since launch) and name_kb=N (the peak memory then) for each mark, in
    // their order, and the peak memory at the end.
    void report() const
    {
        for (const Mark &mark : m_marks)
            std::printf("%s_us=%lld %s_kb=%ld ", mark.name, (mark.at - m_t0) / 1000, mark.name, mark.peakKb);
        std::printf("hwm_kb=%ld\n", statusKb("VmHWM"));
        std::fflush(stdout);
    }

private:
    struct Mark {
        const char *name;
        long long at;
        long peakKb;
    };
    long long m_t0;
    std::vector<Mark> m_marks;
};

// On the window's first paint event, waits for that frame to be finished (its children paint
// after it, then the frame is flushed), marks it, reports and ends the event loop (or does what
// it is given instead).
class FirstFrame : public QObject {
public:
    FirstFrame(QWidget &window, StartClock &clock, std::function<void()> then = &QCoreApplication::quit)
        : m_clock(clock), m_then(std::move(then))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                m_clock.mark("frame");
                m_clock.report();
                m_then();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    StartClock &m_clock;
    std::function<void()> m_then;
    bool m_seen = false;
};

} // namespace bench
