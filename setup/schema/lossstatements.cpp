#include "schema/lossstatements.h"

#include "base/text.h"
#include "schema/statements.h"

#include <cctype>
#include <stdexcept>

namespace fenkard::statements {

std::string fenkardObjectsQuery()
{
    // A trigger lives in its table's database. The server looks up triggers by the table's database
    // alone: asked by trigger_schema, it opens every table of every database to tell.
    return "SELECT 'table', table_name, table_type FROM information_schema.tables WHERE table_schema = "
           "'fenkard' UNION ALL SELECT 'trigger', trigger_name, event_object_table FROM "
           "information_schema.triggers WHERE event_object_schema = 'fenkard' UNION ALL SELECT 'routine', "
           "routine_name, routine_type FROM information_schema.routines WHERE routine_schema = 'fenkard' "
           "UNION ALL SELECT 'event', event_name, NULL FROM information_schema.events WHERE event_schema = "
           "'fenkard'";
}

std::string oneRowQuery(const std::vector<std::string> &scalarQueries)
{
    std::vector<std::string> values;
    for (const std::string &query : scalarQueries)
        values.push_back("(" + query + ")");
    return "SELECT " + joined(values);
}

std::string allRowsCountQuery(const std::string &table, bool systemVersioned)
{
    return rowCountQuery(table) + (systemVersioned ? " FOR SYSTEM_TIME ALL" : "");
}

std::string columnsQuery(const std::string &qualifiedTable)
{
    // information_schema does not list temporary tables; SHOW does.
    return "SHOW FULL COLUMNS FROM " + qualifiedTable;
}

std::string sameRowQuery(const std::string &table, const std::string &qualifiedReference,
                         const std::vector<std::string> &columns)
{
    // Both comparisons: the binary one tells case, accents and trailing blanks apart, the plain
    // one numbers that print alike.
    std::string same;
    for (const std::string &column : columns) {
        const std::string held = "t." + quotedName(column);
        const std::string seed = "s." + quotedName(column);
        same += (same.empty() ? "" : " AND ") + held + " <=> " + seed + " AND CAST(" + held +
                " AS BINARY) <=> CAST(" + seed + " AS BINARY)";
    }
    return "SELECT EXISTS (SELECT 1 FROM `fenkard`." + quotedName(table) + " AS t, " + qualifiedReference +
           " AS s" + (same.empty() ? "" : " WHERE " + same) + ")";
}

std::string binaryLogQuery()
{
    return "SELECT @@log_bin, @@session.sql_log_bin, @@session.binlog_format";
}

StatementBatch binaryLogFormatBatch(const std::string &format)
{
    return {"SET SESSION binlog_format = '" + format + "'"};
}

std::string seedRowTableName()
{
    return "fenkard-setup seed row";
}

namespace {

// Where a statement of the creation script names its table: the offset of the keyword before the
// name, and of the name's first and past its last character (back quotes included).
struct NameSpan {
    std::size_t keyword;
    std::size_t start;
    std::size_t end;
};

NameSpan nameAfter(const std::string &text, const std::string &keyword)
{
    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    for (std::size_t at = 0; at + keyword.size() <= text.size(); ++at) {
        bool same = true;
        for (std::size_t k = 0; k < keyword.size() && same; ++k)
            same = upper(text[at + k]) == keyword[k];
        if (!same)
            continue;
        std::size_t start = at + keyword.size();
        while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
            ++start;
        std::size_t end = start;
        if (end < text.size() && text[end] == '`') {
            // A quoted name: back quotes inside are doubled.
            for (++end; end < text.size(); ++end) {
                if (text[end] == '`' && (end + 1 >= text.size() || text[end + 1] != '`'))
                    break;
                if (text[end] == '`')
                    ++end;
            }
            if (end >= text.size())
                break;
            ++end;
        } else {
            while (end < text.size() && text[end] != '(' &&
                   !std::isspace(static_cast<unsigned char>(text[end])))
                ++end;
        }
        if (end == start)
            break;
        return {at, start, end};
    }
    throw std::logic_error("creation script: no table named after " + keyword);
}

std::string renamed(const std::string &text, const NameSpan &span, const std::string &qualifiedName)
{
    return text.substr(0, span.start) + qualifiedName + text.substr(span.end);
}

// The statement's text without the line end the batch adds after its last line.
std::string statementText(const StatementBatch &batch)
{
    std::string text = batch.text();
    if (text.ends_with("\r\n"))
        text.resize(text.size() - 2);
    return text;
}

} // namespace

StatementBatch temporaryTableBatch(const StatementBatch &create, const std::string &qualifiedName)
{
    const std::string text = statementText(create);
    const NameSpan span = nameAfter(text, "TABLE");
    const std::string table = renamed(text, span, qualifiedName);
    return {table.substr(0, span.keyword) + "TEMPORARY " + table.substr(span.keyword)};
}

StatementBatch seedRowInsertBatch(const StatementBatch &insert, const std::string &qualifiedName)
{
    const std::string text = statementText(insert);
    return {renamed(text, nameAfter(text, "INTO"), qualifiedName)};
}

StatementBatch dropTemporaryTablesBatch(const std::vector<std::string> &qualifiedNames)
{
    return {"DROP TEMPORARY TABLE IF EXISTS " + joined(qualifiedNames)};
}

} // namespace fenkard::statements
