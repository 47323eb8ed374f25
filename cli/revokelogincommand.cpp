// revoke-login: drops a login that grant-login made, and nothing else.
#include "accounts.h"
#include "registry.h"
#include "statements.h"
#include "zquery.h"

#include <iostream>

namespace fenkard::cli {

int runRevokeLogin(Invocation &invocation)
{
    const std::string &user = invocation.arguments.front();
    if (user.empty())
        return usage("revoke-login: üres felhasználónév");
    try {
        AdminSession session(invocation, withoutDatabase(invocation.profile));
        TZQuery &query = session.query();
        session.printServer();
        const Account account = accountOf(query, user);
        if (!exists(query, account)) {
            std::cout << "Nem történt változás: nincs " << account.shown << " fiók.\n";
            return success;
        }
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
