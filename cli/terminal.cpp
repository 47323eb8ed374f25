#include "terminal.h"
#include "base/wipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace fenkard::cli {

namespace {

// The signals that may come while echo is off. The handler only notes them: the reading stops,
// the terminal gets its modes back, and then each is sent again under the program's own
// disposition, so that it ends or stops the process with the terminal in order.
constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

volatile sig_atomic_t caught[NSIG];

extern "C" void noteSignal(int signal)
{
    caught[signal] = 1;
}

bool anyCaught()
{
    for (const int signal : caughtSignals)
        if (caught[signal])
            return true;
    return false;
}

// Sends the noted signals again, now that the previous dispositions are back; true when one of
// them was a stop (the process has been continued by now).
bool resendCaught()
{
    bool stopped = false;
    for (const int signal : caughtSignals) {
        if (!caught[signal])
            continue;
        caught[signal] = 0;
        kill(getpid(), signal);
        stopped = stopped || signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
    }
    return stopped;
}

// Notes the signals for its lifetime, without SA_RESTART so that a blocked read returns. A signal
// the program ignores stays ignored.
class SignalsNoted {
public:
    SignalsNoted()
    {
        struct sigaction action {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(caughtSignals); ++i) {
            caught[caughtSignals[i]] = 0;
            sigaction(caughtSignals[i], nullptr, &m_previous[i]);
            if (m_previous[i].sa_handler != SIG_IGN)
                sigaction(caughtSignals[i], &action, nullptr);
        }
    }
    ~SignalsNoted()
    {
        for (std::size_t i = 0; i < std::size(caughtSignals); ++i)
            sigaction(caughtSignals[i], &m_previous[i], nullptr);
    }
    SignalsNoted(const SignalsNoted &) = delete;
    SignalsNoted &operator=(const SignalsNoted &) = delete;

private:
    struct sigaction m_previous[std::size(caughtSignals)]{};
};

// Turns echo off for its lifetime and back on however the scope is left. Put in the background,
// the process gets SIGTTOU from the change: that is noted and the change left undone.
class EchoOff {
public:
    explicit EchoOff(int fd) : m_fd(fd)
    {
        if (tcgetattr(fd, &m_before) != 0)
            throw std::runtime_error("a terminál beállításai nem olvashatók");
        termios quiet = m_before;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH: nothing typed before the prompt counts as the password.
        if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0 && !(errno == EINTR && anyCaught()))
            throw std::runtime_error("a terminál visszhangja nem kapcsolható ki");
    }
    ~EchoOff()
    {
        // TCSAFLUSH: whatever was typed after the line, or half a password cut off by a signal,
        // must not reach the shell as its next command.
        while (tcsetattr(m_fd, TCSAFLUSH, &m_before) != 0 && errno == EINTR && !caught[SIGTTOU]) {
        }
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int m_fd;
    termios m_before{};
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
    for (;;) {
        std::string line;
        LineEnd end = LineEnd::signal;
        {
            const SignalsNoted signals;
            const EchoOff echoOff(m_fd);
            write(prompt);
            end = readLine(line);
            // The Enter that ended the line was not echoed either; after a signal, the shell's
            // prompt starts on a line of its own. The terminal may be gone by now (SIGHUP).
            static_cast<void>(!::write(m_fd, "\n", 1));
        }
        if (end != LineEnd::signal) {
            if (end == LineEnd::endOfInput && line.empty())
                return std::nullopt;
            return std::optional<std::string>(std::move(line));
        }
        // Stopped and continued, the prompt comes again and what was typed before is dropped.
        wipe(line);
        if (!resendCaught())
            throw std::runtime_error("a jelszó bekérése megszakadt");
    }
}

std::optional<std::string> Terminal::askNewSecret(const std::string &prompt)
{
    for (int attempt = 1;; ++attempt) {
        std::optional<std::string> first = askSecret(prompt);
        if (!first)
            return std::nullopt;
        std::optional<std::string> second;
        try {
            second = askSecret(againPrompt);
        } catch (...) {
            wipe(*first);
            throw;
        }
        if (!second) {
            wipe(*first);
            return std::nullopt;
        }
        const bool same = *first == *second;
        wipe(*second);
        if (same)
            return first;
        wipe(*first);
        if (attempt == newSecretAttempts)
            throw std::runtime_error("a két beírt jelszó " + std::to_string(newSecretAttempts) +
                                     " próbálkozásból egyszer sem egyezett");
        write(mismatchNotice);
    }
}

std::optional<std::string> Terminal::ask(const std::string &prompt)
{
    write(prompt);
    std::string line;
    if (readLine(line) == LineEnd::endOfInput && line.empty())
        return std::nullopt;
    return std::optional<std::string>(std::move(line));
}

void Terminal::write(const std::string &utf8)
{
    const std::string text = m_encoding(utf8);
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

Terminal::LineEnd Terminal::readLine(std::string &line)
{
    // Reserved once: appending within the capacity never moves the text, so no copy is left in
    // freed memory.
    line.clear();
    line.reserve(maxLineLength);
    char c = 0;
    for (;;) {
        explicit_bzero(&c, sizeof c);
        if (anyCaught())
            return LineEnd::signal;
        const ssize_t n = ::read(m_fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            wipe(line);
            throw std::runtime_error("a terminálról nem lehet olvasni");
        }
        if (n == 0) // end of input (Ctrl-D): a line typed so far still counts
            return LineEnd::endOfInput;
        if (c == '\n')
            return LineEnd::newline;
        if (line.size() == maxLineLength) {
            explicit_bzero(&c, sizeof c);
            wipe(line);
            // The rest of the line goes too, rather than to whatever reads the terminal next.
            tcflush(m_fd, TCIFLUSH);
            throw std::runtime_error("a beírt sor túl hosszú (legfeljebb " + std::to_string(maxLineLength) +
                                     " bájt lehet)");
        }
        line += c;
    }
}

} // namespace fenkard::cli
