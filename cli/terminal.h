#pragma once

#include <memory>
#include <optional>
#include <string>

namespace fenkard::cli {

// The terminal the user sits at, opened as /dev/tty so that questions still reach the user when
// stdin or stdout is redirected. Questions and answers never touch stdout, which carries only
// the command's progress.
class Terminal {
public:
    // nullptr when the process has no controlling terminal (a service, a test, a detached job).
    static std::unique_ptr<Terminal> open();

    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Writes the prompt and reads one line with echo off; nullopt when input ends first. The
    // terminal gets its echo back on every way out, a fatal signal included.
    std::optional<std::string> askSecret(const std::string &prompt);

    // Writes the prompt and reads one line as typed; nullopt when input ends first.
    std::optional<std::string> ask(const std::string &prompt);

private:
    explicit Terminal(int fd) : m_fd(fd) {}
    void write(const std::string &text);
    std::optional<std::string> readLine();

    int m_fd;
};

} // namespace fenkard::cli
