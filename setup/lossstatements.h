#pragma once

#include "statementbatch.h"

#include <string>
#include <vector>

// The read-only statements that find what a command would lose, and the session-only ones that
// build create's seed row for comparison. None of them changes anything that outlives the session.
namespace fenkard::statements {

// One row when the database fenkard exists.
std::string fenkardExistsQuery();

// Every table, view and sequence of fenkard: rows of name and information_schema's table_type.
std::string fenkardTablesQuery();

// The stored programs of fenkard: rows of name and routine_type (PROCEDURE, FUNCTION, PACKAGE,
// PACKAGE BODY).
std::string fenkardRoutinesQuery();

// The events of fenkard: rows of name.
std::string fenkardEventsQuery();

// The triggers of fenkard: rows of trigger name and the table it belongs to.
std::string fenkardTriggersQuery();

// Every row of one table of fenkard: of a system-versioned one, its history rows too.
std::string allRowsCountQuery(const std::string &table, bool systemVersioned);

// Every column of a table, temporary ones too, as SHOW FULL COLUMNS gives them. The name is
// already quoted (and qualified).
std::string columnsQuery(const std::string &qualifiedTable);

// 1 when some row of fenkard's table equals the one row of the reference table in every given
// column, byte for byte and NULL only to NULL; else 0.
std::string sameRowQuery(const std::string &table, const std::string &qualifiedReference,
                         const std::vector<std::string> &columns);

// Whether this session writes a binary log, and in which format: rows of log_bin, sql_log_bin and
// binlog_format.
std::string binaryLogQuery();
// Sets this session's binary log format (ROW, MIXED or STATEMENT).
StatementBatch binaryLogFormatBatch(const std::string &format);

// The name this tool gives the temporary table that holds create's seed row, in fenkard.
std::string seedRowTableName();

// A table's CREATE TABLE statement from the creation script, making instead a temporary table of
// the given (quoted, qualified) name; and its INSERT statement, filling that table.
StatementBatch temporaryTableBatch(const StatementBatch &create, const std::string &qualifiedName);
StatementBatch seedRowInsertBatch(const StatementBatch &insert, const std::string &qualifiedName);
// Drops that temporary table if this session has it; never a table of the database itself.
StatementBatch dropTemporaryTableBatch(const std::string &qualifiedName);

} // namespace fenkard::statements
