// drop: the window's Adatbásis törlése button on a terminal or in a script.
#include "commands.h"
#include "loss.h"
#include "printingwindow.h"
#include "registry.h"
#include "steprunner.h"
#include "zquery.h"

#include <iostream>

namespace fenkard::cli {

int runDrop(Invocation &invocation)
{
    std::string step = connectStep;
    try {
        AdminSession session(invocation, invocation.profile);
        if (!invocation.force) {
            step = "meglévő adatok vizsgálata";
            const Loss loss = lossOfRemoval(session.query());
            const std::string what = "A fenkard adatbázis törlődik a kiszolgálóról (" + session.server() +
                                     ")." + (loss.empty() ? "" : " " + describeLoss(loss));
            if (!confirmed(invocation, session.connection(), what + " Folytatja?"))
                return fail("drop", refusal(invocation, what));
        }
        session.printServer();
        StepRunner runner(session.query(), step);
        PrintingWindow window;
        runRemoveCommand(runner, window);
    } catch (const std::exception &error) {
        return fail("drop", step + ": " + error.what());
    }
    return success;
}

} // namespace fenkard::cli
