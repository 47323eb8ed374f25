#include "serviceaccount.h"

#include "passwordhash.h"
#include "wipe.h"

#include <algorithm>
#include <sstream>

namespace fenkard {

namespace {

const std::string mask = "********";

void replaceAll(std::string &text, const std::string &secret)
{
    if (secret.empty())
        return;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + mask.size()))
        text.replace(at, secret.size(), mask);
}

std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    return parts;
}

} // namespace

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

ServiceAccountStep::ServiceAccountStep(BatchRunner &runner, const std::string &password)
{
    // On MariaDB the statements carry the password's hash, so that neither the general log nor the
    // process list ever shows the password; MySQL 5.7 and later rewrite such statements in their
    // logs themselves, and MySQL 8 takes only the password.
    try {
        hidingSecret([&] {
            const bool mariaDB = runner.serverIsMariaDB();
            const auto syntax = statements::accountSyntaxFor(runner.serverVersion(), mariaDB);
            if (mariaDB) {
                m_sent = nativePasswordHash(password);
                m_identifiedBy = "PASSWORD '" + m_sent + "'";
            } else {
                m_sent = runner.quotedLiteral(password);
                m_identifiedBy = m_sent;
            }
            m_script = statements::createScript(syntax, m_identifiedBy);
        });
    } catch (...) {
        wipeAll(); // no destructor runs for an object whose constructor failed
        throw;
    }
}

ServiceAccountStep::~ServiceAccountStep()
{
    wipeAll();
}

void ServiceAccountStep::wipeAll() noexcept
{
    for (statements::CreateStep &step : m_script)
        if (step.batch.holdsSecret())
            step.batch.wipe();
    wipe(m_sent);
    wipe(m_identifiedBy);
}

void ServiceAccountStep::run(BatchRunner &runner, const statements::CreateStep &step) const
{
    if (step.account)
        hidingSecret([&] { runner.runBatch(step.batch); });
    else
        runner.runBatch(step.batch);
}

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
                                 error.errorCode(), error.timedOut());
        throw EZSQLException(
            "A " + account + " szolgáltatási fiók nem tud bejelentkezni a beállított jelszóval: " + error.what(),
            error.errorCode(), error.timedOut());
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

} // namespace fenkard
