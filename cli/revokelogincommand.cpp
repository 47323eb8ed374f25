// revoke-login: drops a login that grant-login made, and nothing else.
#include "accounts/accounts.h"
#include "registry.h"

#include <iostream>

namespace fenkard::cli {

int runRevokeLogin(Invocation &invocation)
{
    const std::string &user = invocation.arguments.front();
    if (user.empty())
        return usage("revoke-login: üres felhasználónév");
    try {
        accounts::checkRevokeName(user); // before connecting: the server is not needed to refuse
        LoginSession session(invocation);
        const std::optional<accounts::LoginStep> drop = accounts::revokeLoginStep(session.query(), user);
        if (!drop) {
            std::cout << "Nem történt változás: nincs " << accounts::shown(user) << " fiók." << std::endl;
            return success;
        }
        session.query().runBatch(drop->batch);
        std::cout << drop->done << std::endl;
    } catch (const std::exception &error) {
        return fail("revoke-login", error.what());
    }
    return success;
}

} // namespace fenkard::cli
