#pragma once

#include <stdexcept>
#include <string>

namespace fenkard {

// A failure reported by the server or the client library, with its numeric error code, and
// whether the link gave up waiting for the server (the library's text does not say so).
class EZSQLException : public std::runtime_error {
public:
    EZSQLException(const std::string &message, unsigned int code, bool timedOut = false)
        : std::runtime_error(message), m_code(code), m_timedOut(timedOut)
    {
    }

    unsigned int errorCode() const noexcept { return m_code; }
    bool timedOut() const noexcept { return m_timedOut; }

private:
    unsigned int m_code;
    bool m_timedOut;
};

} // namespace fenkard
