#pragma once

#include <stdexcept>
#include <string>

namespace fenkard {

// Where a failure of the link came: while logging in (the server's refusal then names the login
// or the database the link opens), or from a statement once logged in.
enum class LinkStage { Login, Statement };

// What went wrong, as the hints and the advice are chosen by it.
enum class FailureKind {
    Server,               // the server or the client library refused; the code says what
    TimedOut,             // the link gave up waiting for the server (the library calls it lost)
    LinkLost,             // the server closed the link or went away before it answered
    ClientLibraryMissing, // no client library of the list could be loaded
    UntrustedPeer,        // a socket that may not be handed a secret: not known to be the server's
    // Found before anything changed: the command stops with nothing done.
    RightMissing,       // the login lacks a right; grant-login gives it
    RoleRights,         // the login's rights come from an active role and cannot be judged
    Replica,            // the server follows a primary
    ReadOnly,           // the server is read_only
    NotATable,          // a name of create's tables is taken by a view, sequence or temporary table
    ForeignKeyInto,     // a key of another table points into one that goes
    AccountUnreadable,  // the service account's definition cannot be read with this login
    CommandBusy,        // another run holds the command lock
    CommandLockForeign, // a session without the rights of a run holds the command lock
    ServiceLogin,       // the command logged in as the service account, which it would lock out
    ApplicationInUse,   // sessions of the service account are connected
    LoginRule,          // grant-login or revoke-login stopped by one of its rules, which the text names
    // Found on the way: what was done is undone, or nothing was dropped.
    PasswordRefused,    // the server's password policy refused the service account's password
    LockLostDuringCopy, // while copying, the server closed the link, and the lock with it
    ChangedMeanwhile,   // another account changed fenkard between the look and the first drop
    Other,
};

// One failure: its kind, the server's code, the command's step it came in and what happened.
struct Failure {
    FailureKind kind = FailureKind::Other;
    unsigned int code = 0; // the server's or the client library's error code; 0: none
    LinkStage stage = LinkStage::Statement;
    std::string step;    // the command's step that failed ("CREATE TABLE `gep`"); empty: none named
    std::string text;    // what happened, a secret in it masked; no advice
    std::string subject; // what the advice acts on: the statement that drops a key or ends a session
    std::string detail;  // said after the advice: who holds the lock
};

// The failure's whole message: its text, the advice for its kind, its detail (failurehint.cpp).
std::string failureMessage(const Failure &failure);

// The one exception a failure travels in; the link's failures are of the derived EZSQLException.
// Made by raise(), which puts the advice for its kind into the message.
class Failed : public std::runtime_error {
public:
    const Failure &failure() const noexcept { return m_failure; }
    FailureKind kind() const noexcept { return m_failure.kind; }
    unsigned int errorCode() const noexcept { return m_failure.code; }
    LinkStage stage() const noexcept { return m_failure.stage; }

    // With the message whole: advice and detail in it already.
    Failed(const std::string &message, Failure failure)
        : std::runtime_error(message), m_failure(std::move(failure))
    {
    }

private:
    Failure m_failure;
};

// A failure reported by the server or the client library, with its numeric error code: the
// server's refusal, a time-out, a lost link.
class EZSQLException : public Failed {
public:
    EZSQLException(const std::string &message, unsigned int code, LinkStage stage = LinkStage::Statement,
                   FailureKind kind = FailureKind::Server)
        : Failed(message, {kind, code, stage, {}, message, {}, {}})
    {
    }
    EZSQLException(const std::string &message, Failure failure) : Failed(message, std::move(failure)) {}
};

// Whether the failure is the link's own: the server's, a time-out, a lost link.
inline bool isLinkFailure(FailureKind kind)
{
    return kind == FailureKind::Server || kind == FailureKind::TimedOut || kind == FailureKind::LinkLost;
}

// Throws the failure with message as it stands: an EZSQLException for the link's kinds and for
// any failure that carries the server's code.
[[noreturn]] inline void raiseWhole(const std::string &message, Failure failure)
{
    if (isLinkFailure(failure.kind) || failure.code != 0)
        throw EZSQLException(message, std::move(failure));
    throw Failed(message, std::move(failure));
}

// Throws the failure, its message made of its text and the advice for its kind.
[[noreturn]] inline void raise(Failure failure)
{
    const std::string message = failureMessage(failure);
    raiseWhole(message, std::move(failure));
}

// The failure of kind with text and no advice of its own beyond its kind's.
[[noreturn]] inline void raise(FailureKind kind, std::string text)
{
    Failure failure;
    failure.kind = kind;
    failure.text = std::move(text);
    raise(std::move(failure));
}

// Throws the failure again with another whole message (to mask a secret, to say which copy is the
// way back), keeping what the hints are chosen by; any other failure becomes a std::runtime_error.
[[noreturn]] inline void rethrowReworded(const std::exception &error, const std::string &message)
{
    if (const auto *failed = dynamic_cast<const Failed *>(&error)) {
        Failure failure = failed->failure();
        failure.text = message;
        failure.subject.clear();
        failure.detail.clear();
        raiseWhole(message, std::move(failure));
    }
    throw std::runtime_error(message);
}

// Throws the failure again named by the step it came in, unless it names one already; any other
// failure becomes one of no particular kind.
[[noreturn]] inline void rethrowInStep(const std::exception &error, const std::string &step)
{
    const auto *failed = dynamic_cast<const Failed *>(&error);
    if (failed && !failed->failure().step.empty())
        throw;
    Failure failure = failed ? failed->failure() : Failure{};
    if (!failed)
        failure.text = error.what();
    failure.step = step;
    raiseWhole(error.what(), std::move(failure));
}

// Runs work as the named step of a command: a failure in it that names no step names this one.
template <typename Work> auto inStep(const std::string &step, Work &&work) -> decltype(work())
{
    try {
        return work();
    } catch (const std::exception &error) {
        rethrowInStep(error, step);
    }
}

} // namespace fenkard
