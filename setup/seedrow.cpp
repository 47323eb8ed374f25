#include "seedrow.h"

#include "errors.h"
#include "lossstatements.h"

#include <stdexcept>

namespace fenkard {

namespace {

// A refusal by the server itself; a lost link, a time-out or a library failure is no answer.
bool refusedByServer(const EZSQLException &error)
{
    return !dynamic_cast<const LinkTimedOut *>(&error) && error.errorCode() > 0 && error.errorCode() < 2000;
}

// SHOW FULL COLUMNS: Field, Type, Collation, Null, Key, Default, Extra, Privileges, Comment.
constexpr std::size_t fieldColumn = 0;
constexpr std::size_t extraColumn = 6;

} // namespace

SeedRowSession::~SeedRowSession()
{
    dropTable();
    if (m_formatToRestore.empty())
        return;
    try {
        m_runner.runBatch(statements::binaryLogFormatBatch(m_formatToRestore));
    } catch (...) {
        // The link is gone, and the setting with it.
    }
}

void SeedRowSession::dropTable() noexcept
{
    if (m_row.table.empty())
        return;
    try {
        m_runner.runBatch(statements::dropTemporaryTableBatch(m_row.table));
    } catch (...) {
        // The link is gone, and the temporary table with it.
    }
    m_row = {};
}

bool SeedRowSession::keepOutOfBinaryLog()
{
    if (m_logChecked)
        return m_usable;
    m_logChecked = true;
    const std::vector<ResultRow> log = m_runner.rows(statements::binaryLogQuery());
    if (log.size() != 1 || log.front().size() != 3)
        throw std::runtime_error("a kiszolgáló bináris naplójának beállítása nem olvasható ki");
    const ResultRow &settings = log.front();
    const std::string format = settings[2].value_or("");
    if (settings[0] != "1" || settings[1] != "1" || format == "ROW")
        return true;
    try {
        m_runner.runBatch(statements::binaryLogFormatBatch("ROW"));
        m_formatToRestore = format;
    } catch (const EZSQLException &error) {
        if (!refusedByServer(error))
            throw;
        m_usable = false;
        m_refusal = "a belépő fióknak nincs BINLOG ADMIN joga, és e nélkül a kiszolgáló bináris naplója (" +
                    format + ") rögzítené az összevetéshez kellő ideiglenes táblát";
    }
    return m_usable;
}

const SeedRow *SeedRowSession::seedRowOf(const statements::TableScript &script)
{
    dropTable();
    if (!keepOutOfBinaryLog())
        return nullptr;
    const std::string table = "`fenkard`." + statements::quotedName(statements::seedRowTableName());
    try {
        // One left behind by a link that broke before it could drop it would be in the way.
        m_runner.runBatch(statements::dropTemporaryTableBatch(table));
        m_runner.runBatch(statements::temporaryTableBatch(script.create, table));
        m_row.table = table;
        m_runner.runBatch(statements::seedRowInsertBatch(script.insert, table));
    } catch (const EZSQLException &error) {
        if (!refusedByServer(error))
            throw;
        dropTable();
        m_refusal = "a kiszolgáló nem engedte az összevetéshez kellő ideiglenes táblát (a belépő fióknak "
                    "CREATE TEMPORARY TABLES jog kell a fenkard adatbázison): " +
                    std::string(error.what());
        return nullptr;
    }
    m_row.columns = m_runner.rows(statements::columnsQuery(table));
    for (const ResultRow &column : m_row.columns) {
        if (column.size() <= extraColumn || !column[fieldColumn])
            throw std::runtime_error("a tábla oszlopai nem olvashatók ki");
        if (column[extraColumn].value_or("").find("auto_increment") == std::string::npos)
            m_row.compared.push_back(*column[fieldColumn]);
    }
    return &m_row;
}

} // namespace fenkard
