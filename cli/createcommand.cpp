// create: the window's Létrehoz button on a terminal or in a script.
#include "commands.h"
#include "loss.h"
#include "printingwindow.h"
#include "registry.h"
#include "servicepassword.h"
#include "steprunner.h"
#include "terminal.h"
#include "wipe.h"
#include "zquery.h"

#include <iostream>

namespace fenkard::cli {

namespace {

// The one place the service password is asked on the terminal.
std::optional<std::string> askServicePassword(Terminal &terminal)
{
    return terminal.askNewSecret("A fenkard@localhost szolgáltatási fiók jelszava: ");
}

} // namespace

int runCreate(Invocation &invocation)
{
    std::optional<std::string> password;
    struct Forget {
        std::optional<std::string> &password;
        ~Forget()
        {
            if (password)
                wipe(*password);
        }
    } forget{password};
    try {
        password = servicePasswordFromEnvironment();
        if (password)
            checkServicePassword(*password); // before anything reaches the server
        else if (!invocation.terminal())
            return fail("create", std::string("a szolgáltatási fiók jelszava nincs megadva (") +
                                      servicePasswordVariable + " vagy " + servicePasswordFileVariable +
                                      "), és nincs terminál, ahol meg lehetne kérdezni");
    } catch (const std::exception &error) {
        return fail("create", error.what());
    }

    std::string step = connectStep;
    try {
        AdminSession session(invocation, invocation.profile);
        if (!invocation.force) {
            step = "meglévő adatok vizsgálata";
            if (const Loss loss = lossOfCreate(session.query()); !loss.empty()) {
                const std::string warning = describeLoss(loss) + " (Kiszolgáló: " + session.server() + ".)";
                if (!confirmed(invocation, session.connection(), warning + " Folytatja?"))
                    return fail("create", refusal(invocation, warning));
            }
        }
        // Asked only now, so that a no to the question above wastes no typing.
        if (!password) {
            password = askServicePassword(*invocation.terminal());
            if (!password)
                return fail("create", "nincs jelszó: a bevitel véget ért");
            checkServicePassword(*password);
        }
        session.printServer();
        StepRunner runner(session.query(), step);
        PrintingWindow window;
        runCreateCommand(runner, window, *password);
    } catch (const std::exception &error) {
        return fail("create", step + ": " + error.what());
    }
    return success;
}

} // namespace fenkard::cli
