#include "steprunner.h"

#include "schema/statements.h"

#include <optional>

namespace fenkard::cli {

namespace {

// The statement's head: its first line with blanks collapsed, up to the first parenthesis.
std::string head(const StatementBatch &batch)
{
    std::string text;
    for (const char c : batch.lines().front()) {
        if (c == '(')
            break;
        if (c == ' ' || c == '\t') {
            if (!text.empty() && text.back() != ' ')
                text += ' ';
        } else {
            text += c;
        }
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == ';'))
        text.pop_back();
    return text;
}

std::optional<std::string> knownStatement(const StatementBatch &batch)
{
    const auto same = [&batch](const StatementBatch &known) { return known.lines() == batch.lines(); };
    if (batch.lines().empty())
        return std::nullopt;
    bool known = same(statements::dropDatabaseBatch());
    for (const StatementBatch &candidate : statements::databaseBatches())
        known = known || same(candidate);
    for (const statements::TableScript &table : statements::tableScripts())
        known = known || same(table.create) || same(table.insert);
    if (!known)
        return std::nullopt;
    return head(batch);
}

} // namespace

void StepRunner::runBatch(const StatementBatch &batch)
{
    m_step = knownStatement(batch).value_or(accountStep);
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
