/*
 * Carries out on the server the creation and removal of the database and the removal of its
 * service account, sending each batch through the runner. Creation and database removal also keep
 * the window's progress lines in step. No batch is rolled back: an exception leaves the earlier
 * ones in effect.
 */
#include "change/changes.h"

#include "accounts/serviceaccount.h"
#include "base/errors.h"
#include "schema/statements.h"

namespace fenkard {

void createDatabase(BatchRunner &runner, WindowOperations &window, ServiceAccountStep &account)
{
    if (!account.done())
        inStep(accountStep, [&] { account.runAccount(runner); });
    for (const statements::CreateStep &step : statements::databaseScript()) {
        runner.runBatch(step.batch);
        if (step.completes)
            window.setProgressLine(step.completes->progressLine, step.completes->progressText);
    }
}

void dropDatabase(BatchRunner &runner, WindowOperations &window)
{
    runner.runBatch(statements::dropDatabaseBatch());
    for (const statements::TableScript &table : statements::tableScripts())
        window.setProgressLine(table.progressLine, "");
}

std::string dropServiceAccount(BatchRunner &runner)
{
    const std::string account =
        std::string("'") + statements::serviceUser + "'@'" + statements::serviceHost + "'";
    // Read before the drop, because afterwards the server has no grants left to list.
    std::vector<std::string> grants;
    try {
        grants = runner.firstColumn(statements::showGrantsQuery(account));
    } catch (const EZSQLException &error) {
        constexpr unsigned int noSuchGrant = 1141; // no such account
        // Any other error leaves here before the drop, so the account stays.
        if (error.errorCode() != noSuchGrant)
            throw;
        return accountMissingText;
    }
    runner.runBatch(statements::dropServiceAccountBatch());
    // Each grant up to its TO: what it gave, without the account and its password's hash.
    std::string others;
    for (const std::string &grant : grants) {
        // Looked up in the whole grant, since this ending stands after TO and the cut below
        // removes it.
        const bool passedOn = grant.find(" WITH GRANT OPTION") != std::string::npos;
        const std::string given =
            grant.substr(0, grant.find(" TO ")) + (passedOn ? " WITH GRANT OPTION" : "");
        // Compared exactly, so ALL PRIVILEGES with the grant option is still named.
        if (given == "GRANT ALL PRIVILEGES ON *.*" || given == "GRANT USAGE ON *.*")
            continue;
        others += (others.empty() ? "" : "; ") + given;
    }
    return others.empty() ? std::string(accountDroppedText)
                          : std::string(accountDroppedText) + " Vele megszűnt ez is: " + others + ".";
}

} // namespace fenkard
