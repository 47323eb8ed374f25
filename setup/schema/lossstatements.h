#pragma once

#include "link/statementbatch.h"

#include <string>
#include <vector>

// The read-only statements that find what a command would lose, and the session-only ones that
// build create's seed row for comparison. None of them changes anything that outlives the session.
namespace fenkard::statements {

// Everything of fenkard that a drop takes with it, in one read: rows of kind ("table", "trigger",
// "routine", "event"), name and a detail: a table's table_type, a trigger's table, a routine's
// routine_type (PROCEDURE, FUNCTION, PACKAGE, PACKAGE BODY).
std::string fenkardObjectsQuery();

// One row of the given scalar queries' values, in their order: many counts in one read.
std::string oneRowQuery(const std::vector<std::string> &scalarQueries);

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

// How the names of the temporary tables that hold create's seed rows begin, in fenkard: each is
// this, a blank and the table's name.
std::string seedRowTableName();

// A table's CREATE TABLE statement from the creation script, making instead a temporary table of
// the given (quoted, qualified) name; and its INSERT statement, filling that table.
StatementBatch temporaryTableBatch(const StatementBatch &create, const std::string &qualifiedName);
StatementBatch seedRowInsertBatch(const StatementBatch &insert, const std::string &qualifiedName);
// Drops those temporary tables that this session has; never a table of the database itself.
StatementBatch dropTemporaryTablesBatch(const std::vector<std::string> &qualifiedNames);

} // namespace fenkard::statements
