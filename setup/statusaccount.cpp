// The service account: that it exists, that its rights are exactly those create gives, and that it
// logs in with the password setting.
#include "errors.h"
#include "packedrows.h"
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

// Every right of the account beyond its global ones, one line each: on databases, tables,
// columns and routines, proxy rights, and roles.
std::vector<std::string> rightsBeyondGlobal(BatchRunner &runner)
{
    const std::string grantee = granteeLiteral();
    const std::string user = std::string("'") + statements::serviceUser + "'";
    const std::string host = std::string("'") + statements::serviceHost + "'";
    const std::string grantable = "IF(is_grantable = 'YES', ' WITH GRANT OPTION', '')";
    std::string rights =
        "SELECT CONCAT(privilege_type, ' ON ', table_schema, '.*', " + grantable +
        ") AS granted FROM information_schema.schema_privileges WHERE grantee = " + grantee +
        " UNION ALL SELECT CONCAT(privilege_type, ' ON ', table_schema, '.', table_name, " + grantable +
        ") FROM information_schema.table_privileges WHERE grantee = " + grantee +
        " UNION ALL SELECT CONCAT(privilege_type, ' (', column_name, ') ON ', table_schema, '.', "
        "table_name, " +
        grantable + ") FROM information_schema.column_privileges WHERE grantee = " + grantee +
        " UNION ALL SELECT CONCAT(proc_priv, ' ON ', routine_type, ' ', db, '.', routine_name) FROM "
        "mysql.procs_priv WHERE user = " +
        user + " AND host = " + host +
        " UNION ALL SELECT CONCAT('PROXY ON ', proxied_user, '@', proxied_host, IF(with_grant, ' WITH GRANT "
        "OPTION', '')) FROM mysql.proxies_priv WHERE user = " +
        user + " AND host = " + host;
    // Roles: MariaDB keeps them in a table of its own, MySQL 8 in another.
    if (runner.serverIsMariaDB())
        rights += " UNION ALL SELECT CONCAT('ROLE ', role, IF(admin_option = 'Y', ' WITH ADMIN OPTION', '')) "
                  "FROM mysql.roles_mapping WHERE user = " +
                  user + " AND host = " + host;
    else if (runner.serverVersion() >= 80000)
        rights += " UNION ALL SELECT CONCAT('ROLE ', from_user, '@', from_host, IF(with_admin_option = 'Y', "
                  "' WITH ADMIN OPTION', '')) FROM mysql.role_edges WHERE to_user = " +
                  user + " AND to_host = " + host;
    std::vector<std::string> lines;
    for (const PackedRow &row : packedRows(runner, {"granted"}, "FROM (" + rights + ") AS rights", "granted"))
        lines.push_back(row.front().value_or(""));
    return lines;
}

std::string globalRightsHeld(BatchRunner &runner)
{
    std::string held;
    for (const PackedRow &row : packedRows(
             runner, {"privilege_type"},
             "FROM information_schema.user_privileges WHERE grantee = " + granteeLiteral(), "privilege_type"))
        held += (held.empty() ? "" : ", ") + row.front().value_or("");
    return held.empty() ? "nincs" : held;
}

// Exactly ALL PRIVILEGES ON *.*, without the right to pass them on, and nothing else.
void checkRights(BatchRunner &runner, StatusReport &report)
{
    const std::string global = runner.firstValue(statements::showGrantsQuery(account())).value_or("");
    std::vector<std::string> differences;
    if (!global.starts_with(statements::everythingGranted))
        differences.push_back("globálisan csak: " + globalRightsHeld(runner));
    if (global.find(statements::grantOption) != std::string::npos)
        differences.push_back("továbbadhatja őket (WITH GRANT OPTION)");
    for (const std::string &line : rightsBeyondGlobal(runner))
        differences.push_back("fölösleges: " + line);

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
