// grant-login: a socket-authenticated login with every right for a desktop user.
#include "accounts/accounts.h"
#include "registry.h"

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
        accounts::checkGrantName(user); // before connecting: the server is not needed to refuse
        LoginSession session(invocation);
        const std::vector<accounts::LoginStep> steps = accounts::grantLoginSteps(session.query(), user);
        for (const accounts::LoginStep &step : steps) {
            session.query().runBatch(step.batch);
            std::cout << step.done << '\n';
        }
        if (steps.empty())
            std::cout << "Nem történt változás: " << accounts::theAccount(user)
                      << " fiók, a jogai és a test adatbázis már rendben vannak.\n";
        std::cout.flush();
    } catch (const std::exception &error) {
        return fail("grant-login", error.what());
    }
    return success;
}

} // namespace fenkard::cli
