// revoke-login: drops a login that grant-login made, and nothing else.
#include "loginsteps.h"
#include "registry.h"

namespace fenkard::cli {

int runRevokeLogin(Invocation &invocation)
{
    // front needs at least one argument; the command's row, with its one word without brackets,
    // sets that minimum.
    const std::string &user = invocation.arguments.front();
    // Ends with the usage status 2, whereas a name that checkRevokeName rejects by throwing ends
    // with 1.
    if (user.empty())
        return usage("revoke-login: üres felhasználónév");
    return runLoginSteps(
        invocation, "revoke-login", user, accounts::checkRevokeName,
        [&user](BatchRunner &runner) {
            // No step leaves the list empty, which makes runLoginSteps print the unchanged text.
            std::vector<accounts::LoginStep> steps;
            if (std::optional<accounts::LoginStep> drop = accounts::revokeLoginStep(runner, user))
                steps.push_back(std::move(*drop));
            return steps;
        },
        "Nem történt változás: nincs " + accounts::shown(user) + " fiók.");
}

} // namespace fenkard::cli
