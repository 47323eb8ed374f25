/*
 * Finds which tables of the creation script hold rows, and how many. One query names the tables
 * that exist, the names are matched against the script, and a second query counts the rows of the
 * matches. Both answers arrive as one comma-separated value, and the counts carry no names, so the
 * count at position i belongs to the table at position i. An answer that does not fit this is an
 * error and is not taken as "no rows".
 */
#include "datacheck.h"

#include "statements.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace fenkard::cli {

namespace {

// Empty text gives no parts at all, not one empty part, so a missing answer never looks like a
// list of one.
std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    return parts;
}

} // namespace

std::vector<std::pair<std::string, unsigned long long>> tablesWithRows(TZConnection &connection)
{
    const std::optional<std::string> found = connection.firstValue(statements::existingTablesQuery());
    if (!found)
        return {};
    const std::vector<std::string> existing = split(*found);

    // Only the script's own names, spelt exactly, reach the counting statement.
    std::vector<std::string> tables;
    // The script's tables form the outer loop, which gives the result the script's order whatever
    // order the server lists them in.
    for (const statements::TableScript &table : statements::tableScripts())
        for (const std::string &name : existing)
            if (name == table.table)
                tables.push_back(table.table);
    if (tables.empty())
        return {};

    const std::optional<std::string> counted = connection.firstValue(statements::rowCountsQuery(tables));
    // A missing answer becomes an empty list. As tables is not empty here, the size test then
    // throws.
    const std::vector<std::string> counts = split(counted.value_or(""));
    if (counts.size() != tables.size())
        throw std::runtime_error("a táblák sorainak száma nem olvasható ki");
    std::vector<std::pair<std::string, unsigned long long>> filled;
    // For three tables and the answer "3,0,12", the first is kept with 3 rows and the third with
    // 12. A count that is no number, or too large for the type, throws.
    for (std::size_t i = 0; i < tables.size(); ++i) {
        unsigned long long rows = 0;
        const std::string &count = counts[i];
        if (std::from_chars(count.data(), count.data() + count.size(), rows).ec != std::errc())
            throw std::runtime_error("a táblák sorainak száma nem olvasható ki");
        if (rows > 0)
            filled.emplace_back(tables[i], rows);
    }
    return filled;
}

} // namespace fenkard::cli
