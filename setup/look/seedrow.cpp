/*
 * Makes create's seed row for a table by running the script's own statements against a temporary
 * table, then reads back that table's columns to tell which ones can be compared. seedRowOf first
 * has keepOutOfBinaryLog settle the session's log format, and records the table in m_rows, from
 * which release drops it. A refusal by the server becomes nullptr with a text in m_refusal, while
 * other failures reach the caller. Log settings and column lists outlive release.
 */
#include "look/seedrow.h"

#include "base/errors.h"
#include "schema/lossstatements.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace fenkard {

namespace {

// A refusal by the server itself; a lost link, a time-out or a library failure is no answer.
bool refusedByServer(const EZSQLException &error)
{
    // For a Server failure, code 1044 counts as a refusal and 2013 does not.
    return error.kind() == FailureKind::Server && error.errorCode() > 0 && error.errorCode() < 2000;
}

// SHOW FULL COLUMNS: Field, Type, Collation, Null, Key, Default, Extra, Privileges, Comment.
constexpr std::size_t fieldColumn = 0;
constexpr std::size_t extraColumn = 6;

} // namespace

// The tables go before the format is put back, so none of them is left once the session logs in
// its own format again. Members are cleared ahead of each batch, so a second call, such as the
// destructor's, finds nothing to do.
void SeedRowSession::release() noexcept
{
    try {
        std::vector<std::string> tables;
        for (const SeedRow &row : m_rows)
            tables.push_back(row.table);
        m_rows.clear();
        if (!tables.empty())
            m_runner.runBatch(statements::dropTemporaryTablesBatch(tables));
        if (m_rowFormat) {
            m_rowFormat = false;
            m_runner.runBatch(statements::binaryLogFormatBatch(m_format));
        }
    } catch (...) {
        // The link is gone, and the temporary tables and the setting with it.
        m_rowFormat = false;
    }
}

bool SeedRowSession::keepOutOfBinaryLog()
{
    // Nothing is left to do when ROW is already set, or when an earlier check found no format to
    // change. After a refusal m_format is filled, so the call goes on to the m_usable test.
    if (m_rowFormat || (m_logChecked && m_format.empty()))
        return m_usable;
    if (!m_logChecked) {
        m_logChecked = true;
        const std::vector<ResultRow> log = m_runner.rows(statements::binaryLogQuery());
        if (log.size() != 1 || log.front().size() != 3)
            throw std::runtime_error("a kiszolgáló bináris naplójának beállítása nem olvasható ki");
        const ResultRow &settings = log.front();
        // Here the format can stay as it is, and m_format stays empty as the mark of that.
        if (settings[0] != "1" || settings[1] != "1" || settings[2] == "ROW")
            return true;
        m_format = settings[2].value_or("");
    }
    if (!m_usable)
        return false;
    try {
        m_runner.runBatch(statements::binaryLogFormatBatch("ROW"));
        m_rowFormat = true;
    } catch (const EZSQLException &error) {
        if (!refusedByServer(error))
            throw;
        m_usable = false;
        m_refusal = "a belépő fióknak nincs BINLOG ADMIN joga, és e nélkül a kiszolgáló bináris naplója (" +
                    m_format + ") rögzítené az összevetéshez kellő ideiglenes táblát";
    }
    return m_usable;
}

const SeedRow *SeedRowSession::seedRowOf(const statements::TableScript &script)
{
    if (!keepOutOfBinaryLog())
        return nullptr;
    const std::string table =
        "`fenkard`." + statements::quotedName(statements::seedRowTableName() + " " + script.table);
    try {
        m_runner.runBatch(statements::temporaryTableBatch(script.create, table));
        // Recorded before the insert, so that release drops the table even when the insert is
        // refused.
        m_rows.push_back({table, {}, {}});
        m_runner.runBatch(statements::seedRowInsertBatch(script.insert, table));
    } catch (const EZSQLException &error) {
        if (!refusedByServer(error))
            throw;
        m_refusal = "a kiszolgáló nem engedte az összevetéshez kellő ideiglenes táblát (a belépő fióknak "
                    "CREATE TEMPORARY TABLES jog kell a fenkard adatbázison): " +
                    std::string(error.what());
        return nullptr;
    }
    SeedRow &row = m_rows.back();
    // The columns create makes do not change within a command: read once.
    auto known = std::find_if(m_columns.begin(), m_columns.end(),
                              [&script](const auto &entry) { return entry.first == script.table; });
    if (known == m_columns.end()) {
        m_columns.emplace_back(script.table, m_runner.rows(statements::columnsQuery(table)));
        known = std::prev(m_columns.end());
    }
    row.columns = known->second;
    for (const ResultRow &column : row.columns) {
        if (column.size() <= extraColumn || !column[fieldColumn])
            throw std::runtime_error("a tábla oszlopai nem olvashatók ki");
        if (column[extraColumn].value_or("").find("auto_increment") == std::string::npos)
            row.compared.push_back(*column[fieldColumn]);
    }
    return &row;
}

} // namespace fenkard
