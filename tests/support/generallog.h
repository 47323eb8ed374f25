#pragma once

#include "testserver.h"

#include <QStringList>

// The statements the server logs while it lives, on its general log as a table.
class GeneralLog {
public:
    GeneralLog()
    {
        // Emptying the log table is kept out of the binary log, which tests watch for writes.
        testserver::query(
            "SET GLOBAL log_output = 'TABLE'; SET SESSION sql_log_bin = 0; TRUNCATE mysql.general_log; "
            "SET GLOBAL general_log = 1");
    }
    ~GeneralLog() { testserver::query("SET GLOBAL general_log = 0"); }
    GeneralLog(const GeneralLog &) = delete;
    GeneralLog &operator=(const GeneralLog &) = delete;

    // Stops logging and gives the statements of the sessions whose statements match the SQL
    // condition on the log's rows, in order, as "THREAD_ID HEX(statement)".
    static QStringList stopAndRead(const QString &sessionCondition)
    {
        return testserver::query("SET GLOBAL general_log = 0;"
                                 "SELECT CONCAT(thread_id, ' ', HEX(argument)) FROM mysql.general_log WHERE "
                                 "command_type = 'Query' AND thread_id IN (SELECT thread_id FROM "
                                 "mysql.general_log WHERE " +
                                 sessionCondition + ") ORDER BY event_time");
    }

    // The statements of the session that created the database, in order, as hex.
    static QStringList ofCreatingSession()
    {
        QStringList statements;
        for (const QString &row : stopAndRead("argument LIKE 'CREATE DATABASE%'"))
            statements << row.section(' ', 1);
        return statements;
    }
};
