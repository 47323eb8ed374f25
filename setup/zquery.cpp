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

std::string TZQuery::quotedLiteral(std::string_view value)
{
    return "'" + m_connection.escape(value) + "'";
}

} // namespace fenkard
