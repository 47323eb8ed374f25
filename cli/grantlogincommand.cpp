// grant-login: a socket-authenticated login with every right for a desktop user.
#include "accounts.h"
#include "registry.h"
#include "statements.h"
#include "zquery.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace fenkard::cli {

int runGrantLogin(Invocation &invocation)
{
    std::string user;
    if (!invocation.arguments.empty()) {
        user = invocation.arguments.front();
    } else if (const char *sudoUser = std::getenv("SUDO_USER"); sudoUser && ::geteuid() == 0) {
        user = sudoUser;
    }
    if (user.empty())
        return usage("grant-login: hiányzik a felhasználó neve (sudo alatt a SUDO_USER az alapértelmezés)");

    try {
        AdminSession session(invocation, withoutDatabase(invocation.profile));
        TZQuery &query = session.query();
        session.printServer();
        const Account account = accountOf(query, user);
        bool changed = false;
        if (!exists(query, account)) {
            query.runBatch(statements::createSocketLoginBatch(account.literal));
            std::cout << "Létrehozva: a " << account.shown << " fiók, unix_socket-belépéssel\n";
            changed = true;
        } else if (!socketLogin(query, account)) {
            // A password account (the service account, say) is not turned into a socket login.
            return fail("grant-login", "a " + account.shown +
                                           " fiók már létezik, és nem unix_socket-tel lép be; "
                                           "nem módosítom (nem a grant-login hozta létre)");
        }
        if (!hasEverything(query, account)) {
            query.runBatch(statements::grantEverythingBatch(account.literal));
            std::cout << "Jog megadva: ALL PRIVILEGES ON *.* TO " << account.shown << " WITH GRANT OPTION\n";
            changed = true;
        }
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

} // namespace fenkard::cli
