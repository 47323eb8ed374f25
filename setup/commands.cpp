#include "commands.h"

#include "errors.h"
#include "passwordhash.h"
#include "servicepassword.h"
#include "statements.h"
#include "wipe.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace fenkard {

namespace {

const std::string mask = "********";

// How long a second run waits for the first one before it gives up, in seconds.
constexpr unsigned int commandLockWait = 5;

const char *const commandBusyText =
    "Egy másik fenkard-setup éppen dolgozik ezen a kiszolgálón (létrehozza vagy törli a fenkard "
    "adatbázist). Várja meg, amíg befejezi, majd próbálja újra.";

void replaceAll(std::string &text, const std::string &secret)
{
    if (secret.empty())
        return;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + mask.size()))
        text.replace(at, secret.size(), mask);
}

// A server's syntax error quotes the statement from the error point on, cut at some length, so
// any part of the secret may stand there: the quoted fragment goes as a whole. Otherwise only what
// the tool sent is masked, never the server's own words.
std::string withoutSecret(std::string text, const std::string &sent)
{
    const std::string near = "near '";
    if (const auto start = text.find(near); start != std::string::npos) {
        const auto fragment = start + near.size();
        const auto end = text.rfind("' at line");
        text.replace(fragment, (end != std::string::npos && end >= fragment ? end : text.size()) - fragment,
                     mask);
    }
    replaceAll(text, sent);
    return text;
}

// The account step's failures may quote what was sent for the password: they leave with it masked.
template <typename Action> void hidingSecret(const std::string &sent, Action &&action)
{
    try {
        action();
    } catch (const EZSQLException &error) {
        throw EZSQLException(withoutSecret(error.what(), sent), error.errorCode());
    } catch (const std::exception &error) {
        throw std::runtime_error(withoutSecret(error.what(), sent));
    }
}

// The server-side named lock a command holds from its first statement to its last, so that two
// runs on one server never interleave. The server frees it by itself when the link drops.
class CommandLock {
public:
    explicit CommandLock(BatchRunner &runner) : m_runner(runner)
    {
        const std::optional<std::string> taken =
            runner.firstValue(statements::takeCommandLockQuery(commandLockWait));
        if (taken != "1")
            throw std::runtime_error(taken ? commandBusyText
                                           : "A kiszolgáló nem adta meg a fenkard-setup zárját (GET_LOCK)");
        m_held = true;
    }
    ~CommandLock() { release(); }
    CommandLock(const CommandLock &) = delete;
    CommandLock &operator=(const CommandLock &) = delete;

    void release() noexcept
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

private:
    BatchRunner &m_runner;
    bool m_held = false;
};

std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    return parts;
}

// A create is done only when the application can use it: the service account logs in, through
// the same library and socket, and sees the five tables. A locked account is reported, never
// unlocked.
void checkServiceLogin(BatchRunner &runner, const std::string &password)
{
    const std::string account = std::string(statements::serviceUser) + "@" + statements::serviceHost;
    std::optional<std::string> seen;
    try {
        seen = runner.firstValueAs(statements::serviceUser, password, statements::existingTablesQuery());
    } catch (const EZSQLException &error) {
        constexpr unsigned int accountLocked = 4151; // ER_ACCOUNT_HAS_BEEN_LOCKED
        if (error.errorCode() == accountLocked)
            throw EZSQLException("A " + account +
                                     " szolgáltatási fiók zárolva van, így az alkalmazás nem tud vele "
                                     "bejelentkezni. A program nem oldja fel; ha a zárolás nem szándékos: "
                                     "ALTER USER '" +
                                     statements::serviceUser + "'@'" + statements::serviceHost +
                                     "' ACCOUNT UNLOCK. (" + error.what() + ")",
                                 error.errorCode());
        throw EZSQLException(
            "A " + account +
                " szolgáltatási fiók nem tud bejelentkezni a beállított jelszóval: " + error.what(),
            error.errorCode());
    }
    std::vector<std::string> expected;
    for (const statements::TableScript &table : statements::tableScripts())
        expected.push_back(table.table);
    std::vector<std::string> found = split(seen.value_or(""));
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    if (found != expected)
        throw std::runtime_error("A " + account +
                                 " szolgáltatási fiók bejelentkezik, de nem látja a fenkard "
                                 "adatbázis mind az öt tábláját (látja: " +
                                 (seen ? *seen : std::string("egyiket sem")) + ")");
}

// The account batches of a script hold the secret: wiped however the command ends.
struct ScriptWipe {
    std::vector<statements::CreateStep> &script;
    ~ScriptWipe()
    {
        for (statements::CreateStep &step : script)
            if (step.batch.holdsSecret())
                step.batch.wipe();
    }
};

} // namespace

void runCreateCommand(BatchRunner &runner, WindowOperations &window, const std::string &password)
{
    checkServicePassword(password);
    CommandLock lock(runner);

    // On MariaDB the statements carry the password's hash, so that neither the general log nor the
    // process list ever shows the password; MySQL 5.7 and later rewrite such statements in their
    // logs themselves, and MySQL 8 takes only the password.
    std::string sent;         // the hash or the literal: masked in every error text
    std::string identifiedBy; // what follows IDENTIFIED BY
    WipeOnExit forget(sent, identifiedBy);
    std::vector<statements::CreateStep> script;
    ScriptWipe scriptWipe{script};
    hidingSecret(sent, [&] {
        const bool mariaDB = runner.serverIsMariaDB();
        const auto syntax = statements::accountSyntaxFor(runner.serverVersion(), mariaDB);
        if (mariaDB) {
            sent = nativePasswordHash(password);
            identifiedBy = "PASSWORD '" + sent + "'";
        } else {
            sent = runner.quotedLiteral(password);
            identifiedBy = sent;
        }
        script = statements::createScript(syntax, identifiedBy);
    });
    for (const statements::CreateStep &step : script) {
        if (step.account)
            hidingSecret(sent, [&] { runner.runBatch(step.batch); });
        else
            runner.runBatch(step.batch);
        if (step.completes)
            window.setProgressLine(step.completes->progressLine, step.completes->progressText);
    }
    checkServiceLogin(runner, password);
    // Before the notice: the user may leave it open for long.
    lock.release();
    window.showPlainNotice(creationNotice);
}

void runRemoveCommand(BatchRunner &runner, WindowOperations &window)
{
    CommandLock lock(runner);
    runner.runBatch(statements::dropDatabaseBatch());
    for (const statements::TableScript &table : statements::tableScripts())
        window.setProgressLine(table.progressLine, "");
    lock.release();
    window.showPlainNotice(removalNotice);
}

} // namespace fenkard
