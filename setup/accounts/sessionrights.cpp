#include "accounts/sessionrights.h"

namespace fenkard {

namespace {

// CURRENT_USER() ("name@host") written as information_schema names a grantee: 'name'@'host'.
// The host holds no "@", the name may.
constexpr const char *currentGrantee = "CONCAT('''', LEFT(CURRENT_USER(), CHAR_LENGTH(CURRENT_USER()) - "
                                       "CHAR_LENGTH(SUBSTRING_INDEX(CURRENT_USER(), '@', -1)) - 1), '''@''', "
                                       "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')";

} // namespace

SchemaRights::SchemaRights(BatchRunner &runner, const std::string &schema)
{
    const std::string grantee = currentGrantee;
    // A database grant's name is a LIKE pattern, and case counts in it as in database names.
    const std::string query =
        "SELECT privilege_type FROM information_schema.user_privileges WHERE grantee = " + grantee +
        " UNION ALL SELECT privilege_type FROM information_schema.schema_privileges WHERE grantee = " +
        grantee + " AND " + runner.quotedLiteral(schema) + " LIKE BINARY table_schema";
    for (const ResultRow &row : runner.rows(query))
        if (row.front())
            m_held.insert(*row.front());
}

} // namespace fenkard
