#include "datacheck.h"

#include "seedrow.h"
#include "statements.h"

#include <charconv>
#include <stdexcept>

namespace fenkard {

namespace {

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

unsigned long long number(const std::optional<std::string> &text)
{
    unsigned long long value = 0;
    const std::string digits = text.value_or("");
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw std::runtime_error("a táblák sorainak száma nem olvasható ki");
    return value;
}

bool isScriptTable(const std::string &name)
{
    for (const statements::TableScript &table : statements::tableScripts())
        if (table.table == name)
            return true;
    return false;
}

SeededTable stateOf(BatchRunner &runner, const statements::TableScript &script)
{
    SeededTable state{script.table, true};
    const SeedRow seed = seedRowOf(script.insert);
    const unsigned long long present =
        number(runner.firstValue(statements::seedColumnsPresentQuery(script.table, seed.columns)));
    if (present != seed.columns.size()) {
        // Not the table create makes: every row it holds is someone else's.
        state.rows = number(runner.firstValue(statements::rowCountQuery(script.table)));
        return state;
    }
    std::vector<std::string> literals;
    for (const std::string &value : seed.values)
        literals.push_back(runner.quotedLiteral(value));
    const std::vector<std::string> counts = split(
        runner.firstValue(statements::seedRowCountQuery(script.table, seed.columns, literals)).value_or(""),
        ',');
    if (counts.size() != 2)
        throw std::runtime_error("a táblák sorainak száma nem olvasható ki");
    state.rows = number(counts[0]);
    state.seedRowThere = number(counts[1]) > 0;
    return state;
}

} // namespace

std::vector<SeededTable> seededTables(BatchRunner &runner)
{
    const std::optional<std::string> found = runner.firstValue(statements::existingTablesQuery());
    const std::vector<std::string> existing = found ? split(*found, ',') : std::vector<std::string>{};
    std::vector<SeededTable> tables;
    for (const statements::TableScript &script : statements::tableScripts()) {
        bool exists = false;
        for (const std::string &name : existing)
            exists = exists || name == script.table;
        tables.push_back(exists ? stateOf(runner, script) : SeededTable{script.table});
    }
    return tables;
}

std::vector<TableRows> tablesCreateWouldEmpty(BatchRunner &runner)
{
    std::vector<TableRows> filled;
    for (const SeededTable &table : seededTables(runner))
        if (!table.onlySeedRow())
            filled.push_back({table.table, table.rows});
    return filled;
}

std::vector<TableRows> tablesDropWouldEmpty(BatchRunner &runner)
{
    std::vector<TableRows> filled = tablesCreateWouldEmpty(runner);
    const std::optional<std::string> names = runner.firstValue(statements::baseTablesQuery());
    if (!names)
        return filled;
    for (const std::string &name : split(*names, '\0')) {
        if (isScriptTable(name))
            continue;
        if (const unsigned long long rows = number(runner.firstValue(statements::rowCountQuery(name)));
            rows > 0)
            filled.push_back({name, rows});
    }
    return filled;
}

std::string dataLossWarning(const std::vector<TableRows> &tables)
{
    if (tables.empty())
        return "A fenkard adatbázis tábláiban nincs olyan sor, amely elveszne.";
    if (tables.size() == 1)
        return "A fenkard adatbázis " + tables.front().table + " táblájának " +
               std::to_string(tables.front().rows) + " sora törlődik.";
    std::string list;
    for (const TableRows &table : tables)
        list += (list.empty() ? "" : ", ") + table.table + " (" + std::to_string(table.rows) + " sor)";
    return "A fenkard adatbázis következő tábláinak minden sora törlődik: " + list + ".";
}

} // namespace fenkard
