// The service account: that it exists, that its rights are exactly those create gives, and that it
// logs in with the password setting.
#include "errors.h"
#include "servicepassword.h"
#include "statements.h"
#include "statusparts.h"

namespace fenkard::status {

namespace {

using State = StatusCheck::State;

const std::string who = "a fenkard@localhost szolgáltatási fiók";

std::string account()
{
    return std::string("'") + statements::serviceUser + "'@'" + statements::serviceHost + "'";
}

// information_schema names the account as a grantee so: 'fenkard'@'localhost', as a literal.
std::string granteeLiteral()
{
    return "'\\'" + std::string(statements::serviceUser) + "\\'@\\'" + statements::serviceHost + "\\''";
}

// The server refused a statement for want of a right of the login (not for a fault of the server).
bool deniedForWantOfRight(const EZSQLException &error)
{
    switch (error.errorCode()) {
    case 1044: // database access denied
    case 1142: // table access denied
    case 1143: // column access denied
    case 1227: // a global right is needed
        return true;
    default:
        return false;
    }
}

std::string globalRightsHeld(BatchRunner &runner)
{
    std::string held;
    for (const ResultRow &row :
         runner.rows("SELECT privilege_type FROM information_schema.user_privileges WHERE grantee = " +
                     granteeLiteral() + " ORDER BY privilege_type"))
        held += (held.empty() ? "" : ", ") + row.front().value_or("");
    return held.empty() ? "nincs" : held;
}

// Exactly ALL PRIVILEGES ON *.*, without the right to pass them on, and nothing else: SHOW GRANTS
// lists the global rights first, then every other grant (on a database, table, column or routine,
// a proxy, a role), each a line of its own.
void checkRights(BatchRunner &runner, StatusReport &report)
{
    std::vector<std::string> grants = runner.firstColumn(statements::showGrantsQuery(account()));
    const std::string global = grants.empty() ? std::string() : grants.front();
    std::vector<std::string> differences;
    if (!global.starts_with(statements::everythingGranted))
        differences.push_back("globálisan csak: " + globalRightsHeld(runner));
    if (global.find(statements::grantOption) != std::string::npos)
        differences.push_back("továbbadhatja őket (WITH GRANT OPTION)");
    for (std::size_t i = 1; i < grants.size(); ++i)
        differences.push_back("fölösleges: " + grants[i]);

    const std::string what = who + " jogai";
    if (differences.empty()) {
        report.add("privileges", State::Matches, what + ": ALL PRIVILEGES ON *.*");
        return;
    }
    std::string text;
    for (const std::string &difference : differences)
        text += (text.empty() ? "" : "; ") + difference;
    report.add("privileges", State::Differs,
               what + ": " + text + " (várt: ALL PRIVILEGES ON *.*, WITH GRANT OPTION nélkül)");
}

void checkLogin(BatchRunner &runner, StatusReport &report)
{
    const std::string login = who + " belépése a beállított jelszóval";
    try {
        const std::optional<std::string> password = servicePasswordFromEnvironment();
        if (!password) {
            report.add("login", State::Matches,
                       login + ": nem ellenőrizhető, mert nincs jelszó-beállítás (" +
                           servicePasswordFileVariable + " vagy " + servicePasswordVariable + ")");
            return;
        }
        checkServicePassword(*password);
        runner.firstValueAs(statements::serviceUser, *password, "SELECT 1");
        report.add("login", State::Matches, login + ": sikerült");
    } catch (const std::exception &error) {
        report.add("login", State::Differs, login + ": nem sikerült: " + error.what());
    }
}

} // namespace

void checkServiceAccount(BatchRunner &runner, StatusReport &report)
{
    bool exists = false;
    try {
        if (runner.firstValue(
                statements::accountCountQuery(std::string("'") + statements::serviceUser + "'")) == "0") {
            report.add("account", State::Differs, who + ": hiányzik");
            return;
        }
        exists = true;
        report.add("account", State::Matches, who + ": megvan");
        checkRights(runner, report);
    } catch (const EZSQLException &error) {
        if (!deniedForWantOfRight(error))
            throw;
        const std::string why = missingRight("SELECT", "mysql");
        if (!exists)
            report.add("account", State::NotMade, who + ": " + why);
        report.add("privileges", State::NotMade, who + " jogai: " + why);
    }
    checkLogin(runner, report);
}

} // namespace fenkard::status
