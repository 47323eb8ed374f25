#pragma once

#include <stdexcept>
#include <string>

namespace fenkard {

// Where a failure of the link came: while logging in (the server's refusal then names the login
// or the database the link opens), or from a statement once logged in.
enum class LinkStage { Login, Statement };

// A failure reported by the server or the client library, with its numeric error code.
class EZSQLException : public std::runtime_error {
public:
    EZSQLException(const std::string &message, unsigned int code, LinkStage stage = LinkStage::Statement)
        : std::runtime_error(message), m_code(code), m_stage(stage)
    {
    }

    unsigned int errorCode() const noexcept { return m_code; }
    LinkStage stage() const noexcept { return m_stage; }

    // The same failure, of the same kind, with another message: whoever rewords a failure (to mask
    // a secret, to say which step it was) keeps what the hints are chosen by.
    [[noreturn]] virtual void rethrowWith(const std::string &message) const
    {
        throw EZSQLException(message, m_code, m_stage);
    }

private:
    unsigned int m_code;
    LinkStage m_stage;
};

// The link gave up waiting for the server: a login after the connect time-out, a statement after
// the read or write time-out. The library reports it as a lost link; only the time waited tells.
class LinkTimedOut : public EZSQLException {
public:
    using EZSQLException::EZSQLException;
    [[noreturn]] void rethrowWith(const std::string &message) const override
    {
        throw LinkTimedOut(message, errorCode(), stage());
    }
};

// The server closed the link or went away before it answered (stopped, restarted, killed the
// session, or an idle time-out); the library never recovers such a handle.
class LinkLost : public EZSQLException {
public:
    using EZSQLException::EZSQLException;
    [[noreturn]] void rethrowWith(const std::string &message) const override
    {
        throw LinkLost(message, errorCode(), stage());
    }
};

// No client library of the list could be loaded.
class ClientLibraryMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A socket that may not be handed a secret: what listens there is not known to be the server.
class UntrustedPeer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws the failure again with another message, keeping its kind; any other failure becomes a
// plain std::runtime_error.
[[noreturn]] inline void rethrowReworded(const std::exception &error, const std::string &message)
{
    if (const auto *sqlError = dynamic_cast<const EZSQLException *>(&error))
        sqlError->rethrowWith(message);
    if (dynamic_cast<const ClientLibraryMissing *>(&error))
        throw ClientLibraryMissing(message);
    throw std::runtime_error(message);
}

} // namespace fenkard
