#pragma once

#include "link/batchrunner.h"

#include <string>

// The lock's statements: taking it (waiting up to the given seconds; 1 = taken, 0 = another
// session holds it) and giving it back; the session that holds it, its ID and USER@HOST (no row
// when none does or it is not visible to this login); a row when that session, with the given ID,
// cannot be a run of this tool; 1 while this session holds it, 0 or NULL when it has lost it.
namespace fenkard::statements {
std::string takeCommandLockQuery(unsigned int waitSeconds);
std::string releaseCommandLockQuery();
std::string commandLockHolderQuery();
std::string commandLockHolderWithoutRightsQuery(const std::string &id);
std::string commandLockHeldQuery();
} // namespace fenkard::statements

namespace fenkard {

// How long a second run waits for the first one before it gives up, in seconds.
inline constexpr unsigned int commandLockWait = 5;

// What a run says when another one holds the lock (the advice follows it).
inline constexpr const char *commandBusyText =
    "Egy másik fenkard-setup éppen dolgozik ezen a kiszolgálón (létrehozza vagy törli a fenkard "
    "adatbázist).";

// The server-side named lock a command holds from its first statement to its last, so that two
// runs on one server never interleave. The server frees it by itself when the link drops.
class CommandLock {
public:
    // Waits up to commandLockWait seconds; throws with commandBusyText, followed by the session that
    // holds it, when another run holds it; as FailureKind::CommandLockForeign when the session that
    // holds it has no right a run needs.
    explicit CommandLock(BatchRunner &runner);
    ~CommandLock() { release(); }
    CommandLock(const CommandLock &) = delete;
    CommandLock &operator=(const CommandLock &) = delete;

    // Whether this session holds it still: false when the link was lost meanwhile (the server
    // then freed it). Sends one statement; never throws.
    bool stillHeld() noexcept;

    // Gives it back early (before a notice the user may leave open for long).
    void release() noexcept;

private:
    BatchRunner &m_runner;
    bool m_held = false;
};

} // namespace fenkard
