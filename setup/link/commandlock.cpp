#include "link/commandlock.h"

#include "base/errors.h"

#include <stdexcept>

namespace fenkard::statements {

namespace {
// A name of this tool's own: GET_LOCK names are server-wide, across all databases.
constexpr const char *commandLockName = "fenkard-setup";
} // namespace

std::string takeCommandLockQuery(unsigned int waitSeconds)
{
    return std::string("SELECT GET_LOCK('") + commandLockName + "', " + std::to_string(waitSeconds) + ")";
}

std::string commandLockHolderQuery()
{
    return std::string("SELECT CONCAT(ID, ' (', USER, '@', HOST, ')') FROM information_schema.PROCESSLIST "
                       "WHERE ID = IS_USED_LOCK('") +
           commandLockName + "')";
}

std::string releaseCommandLockQuery()
{
    return std::string("SELECT RELEASE_LOCK('") + commandLockName + "')";
}

std::string commandLockHeldQuery()
{
    return std::string("SELECT IS_USED_LOCK('") + commandLockName + "') = CONNECTION_ID()";
}

} // namespace fenkard::statements

namespace fenkard {

CommandLock::CommandLock(BatchRunner &runner) : m_runner(runner)
{
    const std::optional<std::string> taken =
        runner.firstValue(statements::takeCommandLockQuery(commandLockWait));
    if (!taken)
        throw std::runtime_error("A kiszolgáló nem adta meg a fenkard-setup zárját (GET_LOCK)");
    if (*taken != "1") {
        // Named, so that a lock stuck in a session that is not this tool's can be found (and ended).
        std::string holder;
        try {
            holder = runner.firstValue(statements::commandLockHolderQuery()).value_or("");
        } catch (const std::exception &) {
        }
        Failure busy;
        busy.kind = FailureKind::CommandBusy;
        busy.text = commandBusyText;
        if (!holder.empty())
            busy.detail = " A zárat a kiszolgáló " + holder + " kapcsolata tartja.";
        raise(std::move(busy));
    }
    m_held = true;
}

bool CommandLock::stillHeld() noexcept
{
    if (!m_held || !m_runner.connected())
        return false;
    try {
        return m_runner.firstValue(statements::commandLockHeldQuery()) == "1";
    } catch (const std::exception &) {
        return false;
    }
}

void CommandLock::release() noexcept
{
    // After a lost link the server has freed it already; reconnecting would only wait.
    if (!m_held || !m_runner.connected())
        return;
    m_held = false;
    try {
        m_runner.firstValue(statements::releaseCommandLockQuery());
    } catch (const std::exception &) {
        // The link ends with the command's failure anyway, and the lock with the link.
    }
}

} // namespace fenkard
