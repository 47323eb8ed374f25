/*
 * Sets the caller's step string before each call here goes on to the real link, so that when the
 * call throws, the string already names the step that failed. A batch brings its own name or falls
 * under the account step; the other calls have a fixed one. A successful call does not clear the
 * name: it stands until the next one overwrites it.
 */
#include "steprunner.h"

#include <optional>

namespace fenkard::cli {

void StepRunner::runBatch(const StatementBatch &batch)
{
    // The schema names the script's batches; any other is the account's, which holds the password.
    m_step = batch.step().empty() ? accountStep : batch.step();
    real().runBatch(batch);
}

std::string StepRunner::quotedLiteral(std::string_view value)
{
    m_step = accountStep;
    return real().quotedLiteral(value);
}

unsigned long StepRunner::serverVersion()
{
    m_step = accountStep;
    return real().serverVersion();
}

bool StepRunner::serverIsMariaDB()
{
    m_step = accountStep;
    return real().serverIsMariaDB();
}

// Counted with the login check, so a failure here carries the same name as one in firstValueAs.
bool StepRunner::linkOverTcp()
{
    m_step = loginCheckStep;
    return real().linkOverTcp();
}

std::optional<std::string> StepRunner::firstValueAs(const std::string &user, const std::string &password,
                                                    const std::string &sql)
{
    m_step = loginCheckStep;
    return real().firstValueAs(user, password, sql);
}

std::optional<std::string> StepRunner::firstValueAsThroughSocket(const std::string &socket,
                                                                 const std::string &user,
                                                                 const std::string &password,
                                                                 const std::string &sql)
{
    m_step = loginCheckStep;
    return real().firstValueAsThroughSocket(socket, user, password, sql);
}

} // namespace fenkard::cli
