/*
 * Makes UTF-8 text fit for a terminal in two passes: control characters and invalid bytes become
 * visible escapes, then iconv converts the result where the locale's character set is not UTF-8.
 * Escaping comes first, so the converter gets only valid UTF-8. TerminalStreams puts a Buffer in
 * place of a stream's own, so that what is written there gathers until a line end or a flush and
 * then takes the same path.
 */
#include "terminalencoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <langinfo.h>
#include <unistd.h>

namespace fenkard::cli {

namespace {

bool continuation(std::string_view text, std::size_t at)
{
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the position, and its code point; 0 when invalid or cut.
std::size_t sequenceAt(std::string_view text, std::size_t at, char32_t &codePoint)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if (!continuation(text, at + i))
            return 0;
    // The lead byte keeps 7 - length bits and each later byte adds six: for C3 A9 (é), 0xC3 & 0x1F
    // is 3, and 3 << 6 | 0x29 gives 0xE9.
    codePoint = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    // Indexed by length: the smallest code point that needs that many bytes. E0 80 80 decodes to
    // 0, below 0x800, and is refused as overlong.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// How much of the text is whole: a UTF-8 sequence cut at its end waits for the rest.
std::size_t wholePrefix(std::string_view text)
{
    std::size_t start = text.size();
    // Steps back to the last byte that is not a continuation, four bytes at most. For "a" and then
    // C3 it stops at the C3, which needs two bytes and has one, so 1 is returned and the C3 waits.
    // After four continuation bytes it gives up, and the text counts as whole, so stray bytes are
    // not held back for ever.
    for (std::size_t back = 0; back < 4 && start > 0; ++back) {
        --start;
        if (!continuation(text, start))
            break;
    }
    if (start == text.size())
        return start;
    const unsigned char lead = static_cast<unsigned char>(text[start]);
    const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.size() - start < needed ? start : text.size();
}

std::string hex(const char *format, unsigned int value)
{
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

locale_t localeFromEnvironment(const char *name)
{
    // Loads the character type category into an object of its own; the process's locale stays as
    // it is.
    if (locale_t locale = newlocale(LC_CTYPE_MASK, name, nullptr))
        return locale;
    return newlocale(LC_CTYPE_MASK, "C", nullptr);
}

} // namespace

std::string escapedControls(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
            shown += static_cast<char>(c);
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        // A byte below 0x80 that gets here is a control or DEL; length 0 sends it to the \x form
        // along with invalid bytes.
        const std::size_t length = c < 0x80 ? 0 : sequenceAt(text, at, codePoint);
        if (length == 0) {
            shown += hex("\\x%02x", c);
            ++at;
        } else if (codePoint <= 0x9F) { // the C1 controls: CSI and its kind
            shown += hex("\\u%04x", static_cast<unsigned int>(codePoint));
            at += length;
        } else {
            shown.append(text.substr(at, length));
            at += length;
        }
    }
    return shown;
}

TerminalEncoding::TerminalEncoding() : TerminalEncoding("") {}

TerminalEncoding::TerminalEncoding(const char *localeName) : m_locale(localeFromEnvironment(localeName))
{
    m_codeset = m_locale ? nl_langinfo_l(CODESET, m_locale) : "ANSI_X3.4-1968";
    if (m_codeset == "UTF-8")
        return;
    m_iconv = iconv_open((m_codeset + "//TRANSLIT").c_str(), "UTF-8");
    // The C locale's own tables transliterate hardly a letter ("é" becomes "?"); C.UTF-8's know
    // the Latin ones ("e").
    const std::string name = m_locale ? nl_langinfo_l(_NL_LOCALE_NAME(LC_CTYPE), m_locale) : "C";
    if (name == "C" || name == "POSIX")
        m_translit = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
}

TerminalEncoding::~TerminalEncoding()
{
    if (m_iconv != iconv_t(-1))
        iconv_close(m_iconv);
    if (m_translit)
        freelocale(m_translit);
    if (m_locale)
        freelocale(m_locale);
}

std::string TerminalEncoding::operator()(std::string_view utf8) const
{
    const std::string shown = escapedControls(utf8);
    return m_iconv == iconv_t(-1) ? shown : converted(shown);
}

std::string TerminalEncoding::converted(const std::string &utf8) const
{
    // iconv transliterates by the tables of the thread's locale.
    const locale_t tables = m_translit ? m_translit : m_locale;
    const locale_t before = tables ? uselocale(tables) : nullptr;
    // The descriptor is kept between calls, so it is put back in its initial state before each
    // text.
    iconv(m_iconv, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char *in = const_cast<char *>(utf8.data());
    std::size_t inLeft = utf8.size();
    char buffer[1024];
    while (inLeft > 0) {
        char *to = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = iconv(m_iconv, &in, &inLeft, &to, &outLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // A character even transliteration cannot render: a question mark in its place.
        out += '?';
        char32_t ignored = 0;
        // Skips the whole character, so that a three-byte one leaves one question mark, not three.
        // At least one byte must go, or the loop would not end.
        const std::size_t length = std::max<std::size_t>(1, sequenceAt({in, inLeft}, 0, ignored));
        in += std::min(length, inLeft);
        inLeft -= std::min(length, inLeft);
    }
    if (before)
        uselocale(before);
    return out;
}

// Collects what a stream writes and hands it on encoded, a line (or whatever is flushed) at a time,
// never cutting a UTF-8 sequence.
class TerminalStreams::Buffer : public std::streambuf {
public:
    Buffer(std::ostream &stream, const TerminalEncoding &encoding)
        : m_stream(stream), m_target(stream.rdbuf()), m_encoding(encoding)
    {
        m_stream.rdbuf(this);
    }
    ~Buffer() override
    {
        // Before the stream gets its own buffer back, or a last line without a line end would be
        // lost.
        hand(true);
        m_stream.rdbuf(m_target);
    }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

protected:
    // No put area is set, so single characters come here and longer text goes to xsputn; both
    // append to m_pending.
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        m_pending += traits_type::to_char_type(c);
        if (c == '\n')
            hand(false);
        return c;
    }
    std::streamsize xsputn(const char *text, std::streamsize count) override
    {
        m_pending.append(text, static_cast<std::size_t>(count));
        if (std::memchr(text, '\n', static_cast<std::size_t>(count)))
            hand(false);
        return count;
    }
    int sync() override
    {
        // A flush does not wait for a line end, so a prompt without one appears; a cut sequence
        // still stays pending.
        hand(true);
        return m_target->pubsync();
    }

private:
    void hand(bool everything)
    {
        // Without a flush, "ab\ncd" gives 2 + 1: three bytes go out and "cd" stays. A line feed is
        // never inside a longer UTF-8 sequence, so that cut needs no wholePrefix.
        const std::size_t upTo = everything ? wholePrefix(m_pending) : m_pending.rfind('\n') + 1;
        if (upTo == 0) // no line end yet (npos + 1), or nothing whole
            return;
        const std::string encoded = m_encoding(std::string_view(m_pending).substr(0, upTo));
        m_target->sputn(encoded.data(), static_cast<std::streamsize>(encoded.size()));
        m_pending.erase(0, upTo);
    }

    std::ostream &m_stream;
    std::streambuf *m_target;
    const TerminalEncoding &m_encoding;
    std::string m_pending;
};

TerminalStreams::TerminalStreams()
{
    if (::isatty(STDOUT_FILENO))
        m_out = std::make_unique<Buffer>(std::cout, m_encoding);
    if (::isatty(STDERR_FILENO))
        m_err = std::make_unique<Buffer>(std::cerr, m_encoding);
}

// Defaulted here, where Buffer is complete. Members go in reverse order, so both buffers hand over
// their last text while m_encoding, which they refer to, still exists.
TerminalStreams::~TerminalStreams() = default;

void TerminalStreams::keepStdoutUtf8()
{
    // The buffer's destructor sends what is pending through the encoding and then restores
    // std::cout's own buffer; where stdout is no terminal, nothing happens.
    m_out.reset();
}

} // namespace fenkard::cli
