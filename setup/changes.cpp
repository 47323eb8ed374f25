/*
 * Sends the prepared batches that build or drop the database and the service account, and touches
 * the window's progress lines only once the batch behind them has gone through.
 */
#include "changes.h"

#include "serviceaccount.h"
#include "statements.h"

namespace fenkard {

std::optional<std::string> createDatabase(BatchRunner &runner, WindowOperations &window,
                                          ServiceAccountStep &account, const std::string &password)
{
    // The caller may already have run the account's statements; done() keeps them from being sent
    // twice.
    if (!account.done())
        account.runAccount(runner);
    for (const statements::CreateStep &step : statements::databaseScript()) {
        runner.runBatch(step.batch);
        if (step.completes)
            window.setProgressLine(step.completes->progressLine, step.completes->progressText);
    }
    return checkServiceLogin(runner, password);
}

void dropDatabase(BatchRunner &runner, WindowOperations &window)
{
    runner.runBatch(statements::dropDatabaseBatch());
    // A refused drop throws before this loop, leaving the progress lines as they were.
    for (const statements::TableScript &table : statements::tableScripts())
        window.setProgressLine(table.progressLine, "");
}

void dropServiceAccount(BatchRunner &runner)
{
    runner.runBatch(statements::dropServiceAccountBatch());
}

} // namespace fenkard
