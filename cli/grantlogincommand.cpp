// grant-login: a socket-authenticated login with every right for a desktop user.
#include "loginsteps.h"
#include "registry.h"

#include <cstdlib>
#include <unistd.h>

namespace fenkard::cli {

int runGrantLogin(Invocation &invocation)
{
    std::string user;
    if (!invocation.arguments.empty()) {
        // A name on the command line wins over SUDO_USER. The variable counts only when running as
        // root, since without sudo it may hold anything the user has set.
        user = invocation.arguments.front();
    } else if (const char *sudoUser = std::getenv("SUDO_USER"); sudoUser && ::geteuid() == 0) {
        user = sudoUser;
    }
    if (user.empty())
        return usage("grant-login: hiányzik a felhasználó neve (sudo alatt a SUDO_USER az alapértelmezés)");

    // The last text is for a run that finds nothing to change. The lambda holds user by reference,
    // so it must not be kept beyond this call.
    return runLoginSteps(
        invocation, "grant-login", user, accounts::checkGrantName,
        [&user](BatchRunner &runner) { return accounts::grantLoginSteps(runner, user); },
        "Nem történt változás: " + accounts::theAccount(user) +
            " fiók, a jogai és a test adatbázis már rendben vannak.");
}

} // namespace fenkard::cli
