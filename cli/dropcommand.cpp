// drop: the window's Adatbásis törlése button on a terminal or in a script.
#include "commands.h"
#include "datacheck.h"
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
        const auto connection = openAdminConnection(invocation, invocation.profile);
        const std::string server = serverDescription(connection->endpoint());
        TZQuery query(*connection);
        if (!invocation.force) {
            step = "meglévő adatok vizsgálata";
            const auto filled = tablesDropWouldEmpty(query);
            const std::string what = "A fenkard adatbázis törlődik a kiszolgálóról (" + server + ")." +
                                     (filled.empty() ? "" : " " + dataLossWarning(filled));
            if (!confirmed(invocation, *connection, what + " Folytatja?"))
                return fail("drop", refusal(invocation, what));
        }
        std::cout << "Kiszolgáló: " << server << std::endl;
        StepRunner runner(query, step);
        PrintingWindow window;
        runRemoveCommand(runner, window);
    } catch (const std::exception &error) {
        return fail("drop", step + ": " + error.what());
    }
    return success;
}

} // namespace fenkard::cli
