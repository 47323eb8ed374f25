#include "link/commandlock.h"

#include "base/errors.h"

#include <stdexcept>
#include <vector>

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
    return std::string("SELECT ID, CONCAT(USER, '@', HOST) FROM information_schema.PROCESSLIST "
                       "WHERE ID = IS_USED_LOCK('") +
           commandLockName + "')";
}

std::string commandLockHolderWithoutRightsQuery(const std::string &id)
{
    // Every account the session may have logged in as: those of its user name, the anonymous ones
    // (a more specific host wins) and PUBLIC, whose rights everyone has. A role or a proxy may
    // bring any right. A user name no account has (dropped since) tells nothing: no row.
    const std::string grantee = "g.GRANTEE = CONCAT('''', a.User, '''@''', a.Host, '''')";
    const std::string rights = "information_schema.";
    return "SELECT 1 FROM information_schema.PROCESSLIST p WHERE p.ID = " + id +
           " AND p.ID = IS_USED_LOCK('" + commandLockName +
           "') AND EXISTS (SELECT 1 FROM mysql.user a WHERE a.User = p.USER) AND NOT EXISTS (SELECT 1 FROM "
           "mysql.user a WHERE a.User IN (p.USER, '', 'PUBLIC') AND (EXISTS (SELECT 1 FROM "
           "mysql.roles_mapping r WHERE r.User = a.User AND r.Host = a.Host) OR EXISTS (SELECT 1 FROM "
           "mysql.proxies_priv x WHERE x.User = a.User AND x.Host = a.Host) OR EXISTS (SELECT 1 FROM " +
           rights + "USER_PRIVILEGES g WHERE " + grantee +
           " AND g.PRIVILEGE_TYPE <> 'USAGE') OR EXISTS (SELECT 1 FROM " + rights +
           "SCHEMA_PRIVILEGES g WHERE " + grantee +
           " AND 'fenkard' LIKE g.TABLE_SCHEMA) OR EXISTS (SELECT 1 FROM " + rights +
           "TABLE_PRIVILEGES g WHERE " + grantee +
           " AND g.TABLE_SCHEMA = 'fenkard') OR EXISTS (SELECT 1 FROM " + rights +
           "COLUMN_PRIVILEGES g WHERE " + grantee + " AND g.TABLE_SCHEMA = 'fenkard')))";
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
        std::string id, holder;
        bool foreign = false;
        try {
            const std::vector<ResultRow> rows = runner.rows(statements::commandLockHolderQuery());
            if (rows.size() == 1 && rows.front().size() == 2 && rows.front()[0]) {
                id = *rows.front()[0];
                holder = id + " (" + rows.front()[1].value_or("") + ")";
                // The name is anyone's to take; a session without a right on fenkard cannot be
                // this tool at work. Judged by the rights its accounts hold now.
                foreign = !runner.rows(statements::commandLockHolderWithoutRightsQuery(id)).empty();
            }
        } catch (const std::exception &) {
            // This login may not read the accounts: the holder stays as far as it was found.
        }
        Failure busy;
        busy.kind = FailureKind::CommandBusy;
        busy.text = commandBusyText;
        if (foreign) {
            busy.kind = FailureKind::CommandLockForeign;
            busy.text =
                "A fenkard-setup zárját a kiszolgáló " + holder +
                " kapcsolata tartja, amelynek fiókja semmilyen joggal nem éri el a fenkard adatbázist: "
                "ez nem egy dolgozó fenkard-setup.";
            busy.subject = "KILL CONNECTION " + id;
        } else if (!holder.empty()) {
            busy.detail = " A zárat a kiszolgáló " + holder + " kapcsolata tartja.";
        }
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
