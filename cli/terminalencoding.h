#pragma once

#include <iconv.h>
#include <locale.h>

#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace fenkard::cli {

// The tool's UTF-8 text as a terminal should get it: control characters shown escaped ("\x1b",
// "\u009b"), so that a name or message from the server cannot move the cursor, clear the screen or
// hide a question; and in the terminal's character set (the codeset of the locale that LC_ALL,
// LC_CTYPE or LANG names), transliterated where a character has no equivalent there.
class TerminalEncoding {
public:
    // The environment's locale; the C locale when it names none that is installed.
    TerminalEncoding();
    explicit TerminalEncoding(const char *localeName);
    ~TerminalEncoding();
    TerminalEncoding(const TerminalEncoding &) = delete;
    TerminalEncoding &operator=(const TerminalEncoding &) = delete;

    const std::string &codeset() const { return m_codeset; }
    std::string operator()(std::string_view utf8) const;

private:
    std::string converted(const std::string &utf8) const;

    locale_t m_locale = nullptr;   // the terminal's locale
    locale_t m_translit = nullptr; // whose transliteration tables iconv uses
    iconv_t m_iconv = iconv_t(-1); // none: the terminal takes UTF-8 itself
    std::string m_codeset;
};

// The text with every control character escaped, line feeds and tabs aside, and every byte that is
// not part of valid UTF-8 shown as "\xNN".
std::string escapedControls(std::string_view utf8);

// For its lifetime, stdout and stderr, each when it is a terminal, go through a TerminalEncoding.
// Written elsewhere (a pipe, a file), they keep UTF-8 and every byte as it is.
class TerminalStreams {
public:
    TerminalStreams();
    ~TerminalStreams();
    TerminalStreams(const TerminalStreams &) = delete;
    TerminalStreams &operator=(const TerminalStreams &) = delete;

    // stdout keeps UTF-8 from now on: --json is read by programs, and escapes on its own.
    void keepStdoutUtf8();

private:
    class Buffer;
    TerminalEncoding m_encoding;
    std::unique_ptr<Buffer> m_out;
    std::unique_ptr<Buffer> m_err;
};

} // namespace fenkard::cli
