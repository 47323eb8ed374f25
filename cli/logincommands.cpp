// grant-login and revoke-login: a socket-authenticated login for a desktop user, and its undo.
#include "registry.h"
#include "statements.h"
#include "zquery.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace fenkard::cli {

namespace {

// The account as SQL names it, the user an escaped literal.
struct Account {
    // The name as given, unescaped; exists() quotes it anew for its own query, as it needs the
    // user without the host.
    std::string user;
    std::string literal; // 'user'@'localhost'
    // For messages only; it is not escaped and must not go into a statement.
    std::string shown;   // user@localhost
};

// Needs a runner because the quoting is left to it. The host is fixed, so both commands deal with
// the user's localhost account and leave accounts of the same name on other hosts alone.
Account accountOf(BatchRunner &runner, const std::string &user)
{
    return {user, runner.quotedLiteral(user) + "@'localhost'", user + "@localhost"};
}

bool exists(BatchRunner &runner, const Account &account)
{
    // The count is compared as text. A missing answer is not equal to "0" either and so counts as
    // existing, which sends the callers on to the check of the login and not to creating an
    // account.
    return runner.firstValue(statements::accountCountQuery(runner.quotedLiteral(account.user))) != "0";
}

// Whether the account logs in by socket alone, as grant-login makes it.
bool socketOnly(BatchRunner &runner, const Account &account)
{
    // The clause has to end the statement the server returns, so anything that follows it, such as
    // a further condition on the account, makes this false. A missing answer is read as empty
    // text.
    return runner.firstValue(statements::showCreateUserQuery(account.literal))
        .value_or("")
        .ends_with(statements::socketOnlyLogin);
}

bool hasEverything(BatchRunner &runner, const Account &account)
{
    // Looks at the first value of the answer only: its beginning must name the rights and its end
    // the grant option, while the account named between them is not compared.
    const std::string grants = runner.firstValue(statements::showGrantsQuery(account.literal)).value_or("");
    return grants.starts_with(statements::everythingGranted) && grants.ends_with(statements::grantOption);
}

// The administrator's login without a default database: test may be missing.
ConnectionProfile withoutDatabase(ConnectionProfile profile)
{
    // Works on its own copy, so the caller's profile keeps its database. With a default database
    // that does not exist the login itself would fail, before grant-login could create test.
    profile.database.clear();
    profile.catalog.clear();
    return profile;
}

} // namespace

// Each step asks the server for the present state and changes only what is lacking. The command
// can thus be repeated without harm, and a run that broke off halfway is completed by the next
// one.
int runGrantLogin(Invocation &invocation)
{
    std::string user;
    if (!invocation.arguments.empty()) {
        user = invocation.arguments.front();
    } else if (const char *sudoUser = std::getenv("SUDO_USER"); sudoUser && ::geteuid() == 0) {
        // sudo sets this to the user who called it. Without root rights the variable proves
        // nothing, so it is ignored and the name has to be given.
        user = sudoUser;
    }
    if (user.empty())
        return usage("grant-login: hiányzik a felhasználó neve (sudo alatt a SUDO_USER az alapértelmezés)");

    try {
        const auto connection = openAdminConnection(invocation, withoutDatabase(invocation.profile));
        TZQuery query(*connection);
        std::cout << "Kiszolgáló: " << serverDescription(connection->endpoint()) << '\n';
        const Account account = accountOf(query, user);
        bool changed = false;
        // Settled before any right is granted: an account that exists but logs in another way is
        // refused here, so it does not gain every right by this command.
        if (!exists(query, account)) {
            query.runBatch(statements::createSocketLoginBatch(account.literal));
            std::cout << "Létrehozva: a " << account.shown << " fiók, unix_socket-belépéssel\n";
            changed = true;
        } else if (!socketOnly(query, account)) {
            return fail("grant-login", "a " + account.shown +
                                           " fiók már létezik, és nem csak unix_socket-tel lép be; "
                                           "nem módosítom (nem a grant-login hozta létre)");
        }
        // Also reached right after the account was created, as a new account has no such rights
        // yet.
        if (!hasEverything(query, account)) {
            query.runBatch(statements::grantEverythingBatch(account.literal));
            std::cout << "Jog megadva: ALL PRIVILEGES ON *.* TO " << account.shown << " WITH GRANT OPTION\n";
            changed = true;
        }
        // Only a plain "0" leads to creating the database; a missing answer changes nothing.
        if (query.firstValue(statements::testDatabaseQuery()) == "0") {
            query.runBatch(statements::createTestDatabaseBatch());
            std::cout << "Létrehozva: a test adatbázis\n";
            changed = true;
        }
        if (!changed)
            std::cout << "Nem történt változás: a " << account.shown
                      << " fiók, a jogai és a test adatbázis már rendben vannak.\n";
        std::cout.flush();
    } catch (const std::exception &error) {
        return fail("grant-login", error.what());
    }
    return success;
}

int runRevokeLogin(Invocation &invocation)
{
    // Reads the first argument without a test, so the command line must have made sure there is
    // one. An empty one can still arrive and is turned away next, since an empty user name stands
    // for the anonymous account in MySQL and MariaDB.
    const std::string &user = invocation.arguments.front();
    if (user.empty())
        return usage("revoke-login: üres felhasználónév");
    try {
        const auto connection = openAdminConnection(invocation, withoutDatabase(invocation.profile));
        TZQuery query(*connection);
        std::cout << "Kiszolgáló: " << serverDescription(connection->endpoint()) << '\n';
        const Account account = accountOf(query, user);
        // An account that is already gone counts as success, so a repeated revoke-login ends with
        // the same status.
        if (!exists(query, account)) {
            std::cout << "Nem történt változás: nincs " << account.shown << " fiók.\n";
            return success;
        }
        // The account's present way of logging in decides, not a record of who created it.
        // Whatever does not log in by socket alone is refused before the drop.
        if (!socketOnly(query, account))
            return fail("revoke-login", "a " + account.shown +
                                            " fiók nem csak unix_socket-tel lép be, így nem a grant-login "
                                            "hozta létre; nem törlöm");
        query.runBatch(statements::dropLoginBatch(account.literal));
        std::cout << "Törölve: a " << account.shown << " fiók\n";
        std::cout.flush();
    } catch (const std::exception &error) {
        return fail("revoke-login", error.what());
    }
    return success;
}

} // namespace fenkard::cli
