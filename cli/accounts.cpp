/*
 * Answers questions about a local database account by running one query through the given runner
 * and matching the text of the first value that comes back. accountOf prepares the quoted and
 * readable forms of the name that the other checks and messages rely on.
 */
#include "accounts.h"

#include "statements.h"

namespace fenkard::cli {

Account accountOf(BatchRunner &runner, const std::string &user)
{
    return {user, runner.quotedLiteral(user) + "@'localhost'", user + "@localhost"};
}

bool exists(BatchRunner &runner, const Account &account)
{
    return runner.firstValue(statements::accountCountQuery(runner.quotedLiteral(account.user))) != "0";
}

bool socketOnly(BatchRunner &runner, const Account &account)
{
    return runner.firstValue(statements::showCreateUserQuery(account.literal))
        .value_or("")
        .ends_with(statements::socketOnlyLogin);
}

bool socketLogin(BatchRunner &runner, const Account &account)
{
    return runner.firstValue(statements::showCreateUserQuery(account.literal))
               .value_or("")
               .find("unix_socket") != std::string::npos;
}

bool hasEverything(BatchRunner &runner, const Account &account)
{
    // Only the first grant row is read, and it must carry both the opening text and the closing
    // grant option.
    const std::string grants = runner.firstValue(statements::showGrantsQuery(account.literal)).value_or("");
    return grants.starts_with(statements::everythingGranted) && grants.ends_with(statements::grantOption);
}

ConnectionProfile withoutDatabase(ConnectionProfile profile)
{
    profile.database.clear();
    profile.catalog.clear();
    return profile;
}

} // namespace fenkard::cli
