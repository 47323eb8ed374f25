#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace fenkard::cli {

namespace {

// What a fatal signal needs to give the echo back; set only while it is off.
volatile sig_atomic_t echoOffFd = -1;
termios modesBeforeSecret{};

constexpr int fatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreEchoAndEnd(int signal)
{
    const int fd = echoOffFd;
    if (fd >= 0) {
        // TCSAFLUSH: half a password typed must not reach the shell as its next command.
        tcsetattr(fd, TCSAFLUSH, &modesBeforeSecret);
        static_cast<void>(!::write(fd, "\n", 1));
    }
    // SA_RESETHAND has put the default action back: the signal ends the process on return.
    raise(signal);
}

// Turns echo off for its lifetime and back on however the scope is left.
class EchoOff {
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        if (tcgetattr(fd, &modesBeforeSecret) != 0)
            throw std::runtime_error("a terminál beállításai nem olvashatók");
        struct sigaction action {};
        action.sa_handler = restoreEchoAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(fatalSignals); ++i)
            sigaction(fatalSignals[i], &action, &m_previous[i]);
        echoOffFd = fd;

        termios quiet = modesBeforeSecret;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH: nothing typed before the prompt counts as the password.
        if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
            restore();
            throw std::runtime_error("a terminál visszhangja nem kapcsolható ki");
        }
    }
    ~EchoOff() { restore(); }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    void restore()
    {
        tcsetattr(m_fd, TCSANOW, &modesBeforeSecret);
        echoOffFd = -1;
        for (std::size_t i = 0; i < std::size(fatalSignals); ++i)
            sigaction(fatalSignals[i], &m_previous[i], nullptr);
    }

    int m_fd;
    struct sigaction m_previous[std::size(fatalSignals)]{};
};

} // namespace

std::unique_ptr<Terminal> Terminal::open()
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<Terminal>(new Terminal(fd));
}

Terminal::~Terminal()
{
    ::close(m_fd);
}

std::optional<std::string> Terminal::askSecret(const std::string &prompt)
{
    write(prompt);
    std::optional<std::string> line;
    {
        EchoOff echoOff(m_fd);
        line = readLine();
    }
    // The Enter that ended the line was not echoed either.
    write("\n");
    return line;
}

std::optional<std::string> Terminal::ask(const std::string &prompt)
{
    write(prompt);
    return readLine();
}

void Terminal::write(const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("a terminálra nem lehet írni");
        done += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> Terminal::readLine()
{
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(m_fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("a terminálról nem lehet olvasni");
        if (n == 0) // end of input (Ctrl-D): a line typed so far still counts
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace fenkard::cli
