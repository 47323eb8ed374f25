#pragma once

// What several test programs need about the five tables and the password setting, derived from the
// tool's own data rather than written out again.
#include "accounts/servicepassword.h"
#include "schema/statements.h"
#include "testserver.h"

#include <QStringList>

#include <cstdlib>
#include <string>

namespace fixtures {

// The five tables in the order create makes them.
inline QStringList tableNames()
{
    QStringList names;
    for (const fenkard::statements::TableScript &table : fenkard::statements::tableScripts())
        names << QString::fromStdString(table.table);
    return names;
}

// The same, sorted as the server lists them by name.
inline QStringList sortedTableNames()
{
    QStringList names = tableNames();
    names.sort();
    return names;
}

// The tables of fenkard as the server has them, by name.
inline QStringList tablesOfFenkard()
{
    return testserver::query(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = 'fenkard' "
        "ORDER BY table_name");
}

// The row count of each of the five tables, in create's order.
inline QStringList rowCounts()
{
    QStringList counts;
    for (const QString &table : tableNames())
        counts << testserver::value("SELECT COUNT(*) FROM fenkard.`" + table + "`");
    return counts;
}

// The row counts after a create: the seed row alone in each table.
inline QStringList seedRowCounts()
{
    return QStringList(tableNames().size(), QStringLiteral("1"));
}

// A server create has not touched: no database fenkard, no service account (whose password a
// create would otherwise ask before replacing).
inline void dropFenkard()
{
    testserver::query("DROP DATABASE IF EXISTS fenkard; DROP USER IF EXISTS 'fenkard'@'localhost'");
}

// Whether any 12 bytes in a row of the secret lie in the memory: a freed block keeps all but its
// first bytes, which the allocator overwrites with its own pointers.
inline bool holdsPartOf(const QByteArray &memory, const QByteArray &secret)
{
    for (qsizetype at = 0; at + 12 <= secret.size(); at += 4)
        if (memory.contains(secret.mid(at, 12)))
            return true;
    return false;
}

// Sets or clears the service password setting for one scope and clears both variables when it
// ends, however the test leaves it.
class PasswordEnvironment {
public:
    explicit PasswordEnvironment(const char *direct, const char *file = nullptr)
    {
        set(fenkard::servicePasswordVariable, direct);
        set(fenkard::servicePasswordFileVariable, file);
    }
    ~PasswordEnvironment()
    {
        unsetenv(fenkard::servicePasswordVariable);
        unsetenv(fenkard::servicePasswordFileVariable);
    }
    PasswordEnvironment(const PasswordEnvironment &) = delete;
    PasswordEnvironment &operator=(const PasswordEnvironment &) = delete;

private:
    static void set(const char *name, const char *value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
};

} // namespace fixtures
