#include "commandlock.h"

#include "statements.h"

#include <stdexcept>

namespace fenkard {

CommandLock::CommandLock(BatchRunner &runner) : m_runner(runner)
{
    const std::optional<std::string> taken =
        runner.firstValue(statements::takeCommandLockQuery(commandLockWait));
    if (taken != "1")
        throw std::runtime_error(taken ? commandBusyText
                                       : "A kiszolgáló nem adta meg a fenkard-setup zárját (GET_LOCK)");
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
