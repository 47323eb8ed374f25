// The service account: that it exists, that its rights are exactly those create gives, and that it
// logs in with the password setting.
#include "accounts/servicepassword.h"
#include "base/errors.h"
#include "base/wipe.h"
#include "schema/statements.h"
#include "status/statusparts.h"

#include "accounts/accountways.h"
#include "base/text.h"

#include <cstdlib>
#include <ctime>
#include <optional>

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
    const std::string held = joined(runner.firstColumn(
        "SELECT privilege_type FROM information_schema.user_privileges WHERE grantee = " + granteeLiteral() +
        " ORDER BY privilege_type"));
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

// What the account's definition says of its login, readable without its password: whether it is
// locked, the ways it may log in (the application's needs a password), and whether the password
// has expired. Its connection limits are noted. Returns what it read; nullopt where the server
// keeps no such definition.
std::optional<AccountWays> checkAccountFacts(BatchRunner &runner, StatusReport &report)
{
    const std::vector<ResultRow> rows = runner.rows(statements::serviceAccountFactsQuery());
    if (rows.size() != 1 || rows.front().size() != 3 || !rows.front()[0])
        return std::nullopt;
    const AccountWays account = accountWaysOf(statements::serviceUser, *rows.front()[0],
                                              std::atoll(rows.front()[1].value_or("0").c_str()),
                                              std::atoll(rows.front()[2].value_or("0").c_str()));

    if (account.locked)
        report.add(
            "account-lock", State::Differs,
            who + ": zárolva van (ACCOUNT LOCK), az alkalmazás nem léphet be vele (feloldás: ALTER USER " +
                fenkard::status::account() + " ACCOUNT UNLOCK)");
    else
        report.add("account-lock", State::Matches, who + ": nincs zárolva");

    std::vector<std::string> items;
    bool byPassword = false;
    for (const AccountWays::Way &way : account.ways) {
        const bool password = way.usable && way.plugin != "unix_socket";
        byPassword = byPassword || password;
        items.push_back(way.plugin +
                        (password || way.plugin == "unix_socket" ? "" : " (nem használható jelszó)"));
    }
    const std::string list = joined(items);
    report.add(
        "account-ways", byPassword ? State::Matches : State::Differs,
        who + " belépési módjai: " + list +
            (byPassword ? std::string() : "; jelszóval nem léphet be, pedig az alkalmazás úgy lép be"));

    const std::string expiry = who + " jelszavának lejárata";
    if (account.expired) {
        report.add("account-expiry", State::Differs,
                   expiry + ": lejárt, az alkalmazás nem léphet be vele (új jelszó: a create)");
    } else if (account.expires != 0) {
        const std::time_t until = std::time_t(account.expires);
        char date[16] = {};
        std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&until));
        report.add("account-expiry", State::Matches, expiry + ": " + date);
    } else {
        report.add("account-expiry", State::Matches, expiry + ": nem jár le");
    }

    if (!account.limits.empty()) {
        report.notes.push_back({"account-limits", who + " korlátai: " + joined(account.limits)});
    }
    return account;
}

// With host names not resolved, 127.0.0.1 is never 'localhost': the service account logs in by the
// socket alone, while the application may connect over TCP. The tool's own check goes through the
// socket and succeeds, so this is said beside it.
void noteSocketOnly(BatchRunner &runner, StatusReport &report)
{
    if (runner.firstValue(statements::skipNameResolveQuery()).value_or("0") != "1")
        return;
    report.notes.push_back(
        {"skip-name-resolve",
         "a kiszolgálón be van kapcsolva a skip_name_resolve, így " + who +
             " csak a Unix-socketen léphet be, TCP-n (127.0.0.1) nem (\"Host '127.0.0.1' is not allowed\"). "
             "Ha "
             "az alkalmazás TCP-n kapcsolódik, állítsa a socketre (host=localhost), vagy kapcsolja ki a "
             "skip_name_resolve beállítást"});
}

// Other accounts named fenkard (another host) are not create's, but may be what the application
// reaches from elsewhere: noted.
void noteOtherAccounts(BatchRunner &runner, StatusReport &report)
{
    for (const std::string &other : runner.firstColumn(statements::otherServiceAccountsQuery()))
        report.notes.push_back(
            {"account:" + other, "egy másik fenkard fiók is van: " + other +
                                     " (a create csak a fenkard@localhost fiókot kezeli)"});
}

// Why a login with a REQUIRE fails, and what to do: the application's link, as this tool's, uses
// TLS only where it is set up for it, and a server without TLS gives it to nobody. "" without one.
std::string requireAdvice(BatchRunner &runner, const std::string &require)
{
    if (require.empty())
        return {};
    const std::string said = "; a fiók TLS-kapcsolatot követel (REQUIRE " + require + ")";
    const std::string none = "ALTER USER " + account() + " REQUIRE NONE";
    const std::string tls = runner.firstValue(statements::serverTlsQuery()).value_or("");
    if (tls != "YES")
        return said + ", de a kiszolgáló nem kínál TLS-t (have_ssl: " + tls +
               "), így senki sem léphet be vele. Megoldás: " + none +
               ", vagy TLS a kiszolgálón (ssl_cert, ssl_key) és az alkalmazás kapcsolatán";
    return said +
           ": csak az a kapcsolat léphet be vele, amely ezt teljesíti. Ha az alkalmazásé nem ilyen: " + none;
}

void checkLogin(BatchRunner &runner, StatusReport &report, const std::string &require)
{
    const std::string login = who + " belépése a beállított jelszóval";
    try {
        std::optional<std::string> password = servicePasswordFromEnvironment();
        if (!password) {
            // Not tried, so never "rendben": a note, the account's readable facts stand above.
            report.notes.push_back({"unchecked:login", login +
                                                           ": nem próbálta, mert nincs jelszó-beállítás (" +
                                                           servicePasswordFileVariable + " vagy " +
                                                           servicePasswordVariable + ")"});
            return;
        }
        // Nothing of the secret outlives the check.
        WipeOnExit forget(*password);
        checkServicePassword(*password);
        runner.firstValueAs(statements::serviceUser, *password, "SELECT 1");
        report.add("login", State::Matches, login + ": sikerült");
    } catch (const std::exception &error) {
        report.add("login", State::Differs,
                   login + ": nem sikerült: " + error.what() + requireAdvice(runner, require));
    }
}

} // namespace

void checkServiceAccount(BatchRunner &runner, StatusReport &report)
{
    bool exists = false;
    std::optional<AccountWays> facts;
    try {
        if (runner.firstValue(
                statements::accountCountQuery(std::string("'") + statements::serviceUser + "'")) == "0") {
            report.add("account", State::Differs, who + ": hiányzik");
            return;
        }
        exists = true;
        report.add("account", State::Matches, who + ": megvan");
        checkRights(runner, report);
        facts = checkAccountFacts(runner, report);
        noteOtherAccounts(runner, report);
        noteSocketOnly(runner, report);
    } catch (const EZSQLException &error) {
        if (!deniedForWantOfRight(error))
            throw;
        const std::string why = missingRight("SELECT", "mysql");
        if (!exists)
            report.add("account", State::NotMade, who + ": " + why);
        report.add("privileges", State::NotMade, who + " jogai: " + why);
    }
    checkLogin(runner, report, facts ? facts->require : std::string());
}

} // namespace fenkard::status
