#pragma once

#include "terminalencoding.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace fenkard::cli {

// The terminal the user sits at, opened as /dev/tty so that questions still reach the user when
// stdin or stdout is redirected. Questions and answers never touch stdout, which carries only
// the command's progress. What it writes there goes through the terminal's encoding.
class Terminal {
public:
    // The longest line read, in bytes: its buffer is reserved up front so that it never grows and
    // leaves no copy of a password behind. A longer line is refused.
    static constexpr std::size_t maxLineLength = 1024;
    // How many times a new password may be typed twice before the command gives up.
    static constexpr int newSecretAttempts = 3;
    static constexpr const char *againPrompt = "Még egyszer: ";
    static constexpr const char *mismatchNotice = "A két jelszó nem egyezik, kérem, írja be újra.\n";

    // nullptr when the process has no controlling terminal (a service, a test, a detached job).
    static std::unique_ptr<Terminal> open();

    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Reads one line with echo off after the prompt; nullopt when input ends first. The terminal
    // gets its echo back on every way out, a fatal signal included; stopped (Ctrl-Z) and continued,
    // it turns echo off again and asks afresh, what was typed before the stop being dropped. The
    // caller wipes the answer (fenkard::wipe) once it is used.
    std::optional<std::string> askSecret(const std::string &prompt);

    // A password that is being set: asked, then asked again until both agree, at most
    // newSecretAttempts times; throws std::runtime_error when they never agree. nullopt when input
    // ends first.
    std::optional<std::string> askNewSecret(const std::string &prompt);

    // Writes the prompt and reads one line as typed; nullopt when input ends first.
    std::optional<std::string> ask(const std::string &prompt);

private:
    enum class LineEnd { newline, endOfInput, signal };

    explicit Terminal(int fd) : m_fd(fd) {}
    // Writes the text encoded for the terminal.
    void write(const std::string &text);
    // Reads into line, whose buffer it reserves; stops early when a caught signal arrives.
    LineEnd readLine(std::string &line);

    int m_fd;
    TerminalEncoding m_encoding;
};

} // namespace fenkard::cli
