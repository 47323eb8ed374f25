/*
 * Runs the create and remove commands from start to finish, each holding a server-side lock while
 * it changes the database, so two runs cannot interleave. Failures leave as exceptions, so the
 * completion notice is reached only if nothing threw.
 */
#include "commands.h"

#include "commandlock.h"
#include "serviceaccount.h"
#include "servicepassword.h"
#include "statements.h"
#include "wipe.h"

namespace fenkard {

void runCreateCommand(BatchRunner &runner, WindowOperations &window, std::string password)
{
    // Covers the exits by exception, such as a refused password or a busy lock.
    WipeOnExit forget(password);
    checkServicePassword(password);
    CommandLock lock(runner);
    ServiceAccountStep account(runner, password);
    for (const statements::CreateStep &step : account.script()) {
        account.run(runner, step);
        if (step.completes)
            window.setProgressLine(step.completes->progressLine, step.completes->progressText);
    }
    // Logs in with the password, so it has to come before the wipes below.
    const std::optional<std::string> warning = checkServiceLogin(runner, password);
    // Before the notice: the user may leave it open for long, and no secret is kept meanwhile.
    lock.release();
    account.wipeAll();
    wipe(password);
    if (warning)
        window.showWarning(*warning);
    window.showPlainNotice(creationNotice);
}

void runRemoveCommand(BatchRunner &runner, WindowOperations &window)
{
    CommandLock lock(runner);
    runner.runBatch(statements::dropDatabaseBatch());
    for (const statements::TableScript &table : statements::tableScripts())
        window.setProgressLine(table.progressLine, "");
    // Held any longer, the lock would keep other runs out while the notice stays open.
    lock.release();
    window.showPlainNotice(removalNotice);
}

} // namespace fenkard
