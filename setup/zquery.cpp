/*
 * Sends statement batches and single-value queries over the connection the object was given,
 * connecting first, and quotes values for use in SQL text.
 */
#include "zquery.h"

namespace fenkard {

void TZQuery::runBatch(const StatementBatch &batch)
{
    // The query is never opened as a result set, so closing it holds nothing to discard.
    m_sql.clear();
    for (const std::string &line : batch.lines())
        m_sql.append(line);
    if (!m_connection.connected())
        m_connection.connect();
    m_connection.execute(m_sql.text());
}

std::optional<std::string> TZQuery::firstValue(const std::string &sql)
{
    m_connection.connect();
    return m_connection.firstValue(sql);
}

std::optional<std::string> TZQuery::firstValueAs(const std::string &user, const std::string &password,
                                                 const std::string &sql)
{
    // Only this local copy of the profile gets the other login, and the second connection object
    // lives just for this call, so the shared connection keeps its own user.
    ConnectionProfile profile = m_connection.profile();
    profile.user = user;
    profile.password = password;
    TZConnection other(std::move(profile));
    other.connect();
    return other.firstValue(sql);
}

std::string TZQuery::quotedLiteral(std::string_view value)
{
    return "'" + m_connection.escape(value) + "'";
}

} // namespace fenkard
