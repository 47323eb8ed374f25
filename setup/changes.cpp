#include "changes.h"

#include "serviceaccount.h"
#include "statements.h"

namespace fenkard {

std::optional<std::string> createDatabase(BatchRunner &runner, WindowOperations &window,
                                          const std::string &password)
{
    ServiceAccountStep account(runner, password);
    for (const statements::CreateStep &step : account.script()) {
        account.run(runner, step);
        if (step.completes)
            window.setProgressLine(step.completes->progressLine, step.completes->progressText);
    }
    return checkServiceLogin(runner, password);
}

void dropDatabase(BatchRunner &runner, WindowOperations &window)
{
    runner.runBatch(statements::dropDatabaseBatch());
    for (const statements::TableScript &table : statements::tableScripts())
        window.setProgressLine(table.progressLine, "");
}

void dropServiceAccount(BatchRunner &runner)
{
    runner.runBatch(statements::dropServiceAccountBatch());
}

} // namespace fenkard
