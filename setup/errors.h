#pragma once

#include <stdexcept>
#include <string>

namespace fenkard {

// A failure reported by the server or the client library, with its numeric error code.
class EZSQLException : public std::runtime_error {
public:
    EZSQLException(const std::string &message, unsigned int code) : std::runtime_error(message), m_code(code)
    {
    }

    unsigned int errorCode() const noexcept { return m_code; }

private:
    unsigned int m_code;
};

} // namespace fenkard
