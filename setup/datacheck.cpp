/*
 * Finds out, for the tables that have a script, whether the server holds them, how many rows they
 * have and whether the seed row is among them. The given table listing decides what exists, and a
 * plain table is then compared with what its script creates. Column definitions come first in that
 * comparison, and the row is looked up only if they agree. One SeedRowSession serves the whole
 * pass.
 */
#include "datacheck.h"

#include "lossstatements.h"
#include "seedrow.h"
#include "statements.h"

#include <charconv>
#include <stdexcept>

namespace fenkard {

namespace {

// What SHOW FULL COLUMNS says of a column that changes what it holds: name, type, collation,
// NULL, default, extra, comment. Not the key or the privileges.
std::vector<std::optional<std::string>> definition(const ResultRow &column)
{
    std::vector<std::optional<std::string>> kept;
    // A field missing from a short row counts as NULL instead of being read past the end.
    for (const std::size_t field : {0, 1, 2, 3, 5, 6, 8})
        kept.push_back(field < column.size() ? column[field] : std::nullopt);
    return kept;
}

// Columns are compared by position, so the same ones in another order count as different.
bool sameColumns(const std::vector<ResultRow> &held, const std::vector<ResultRow> &created)
{
    if (held.size() != created.size())
        return false;
    for (std::size_t i = 0; i < held.size(); ++i)
        if (definition(held[i]) != definition(created[i]))
            return false;
    return true;
}

void compare(BatchRunner &runner, SeedRowSession &seeds, const statements::TableScript &script,
             SeededTable &state)
{
    const std::vector<ResultRow> held =
        runner.rows(statements::columnsQuery("`fenkard`." + statements::quotedName(script.table)));
    const SeedRow *seed = seeds.seedRowOf(script);
    // No seed row is not a failure: the reason is kept for the caller and the remaining fields
    // stay as they were.
    if (!seed) {
        state.whyNotCompared = seeds.refusal();
        return;
    }
    state.compared = true;
    state.asCreated = sameColumns(held, seed->columns);
    // With differing columns the query is not sent and seedRowThere keeps its default. A NULL or
    // missing answer compares unequal to "1" and so means no.
    if (state.asCreated)
        state.seedRowThere =
            runner.firstValue(statements::sameRowQuery(script.table, seed->table, seed->compared)) == "1";
}

} // namespace

unsigned long long rowCountOf(const std::optional<std::string> &value)
{
    unsigned long long count = 0;
    // NULL becomes empty text and is refused below, so an unreadable count never passes for zero
    // rows.
    const std::string digits = value.value_or("");
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // The whole text must be a number that fits: "12a" stops after 12 and throws, as do "-1" and a
    // value too large for the type.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw std::runtime_error("a táblák sorainak száma nem olvasható ki");
    return count;
}

std::vector<SeededTable> seededTables(BatchRunner &runner, const std::vector<ResultRow> &fenkardTables)
{
    SeedRowSession seeds(runner);
    std::vector<SeededTable> tables;
    for (const statements::TableScript &script : statements::tableScripts()) {
        // Added before any check, so a missing table has its entry too and the result keeps the
        // order of the scripts.
        SeededTable &state = tables.emplace_back();
        state.table = script.table;
        for (const ResultRow &found : fenkardTables)
            if (found.size() == 2 && found[0] == script.table)
                state.type = found[1].value_or("");
        const bool versioned = state.type == "SYSTEM VERSIONED";
        // Any other type, such as a view under the table's name, counts as not existing, though
        // state.type still tells what was found.
        state.exists = state.type == "BASE TABLE" || versioned;
        if (!state.exists)
            continue;
        state.rows = rowCountOf(runner.firstValue(statements::allRowsCountQuery(script.table, versioned)));
        if (versioned)
            state.compared = true; // create keeps no history: none of its rows is the seed row
        else
            compare(runner, seeds, script, state);
    }
    return tables;
}

std::vector<SeededTable> seededTables(BatchRunner &runner)
{
    return seededTables(runner, runner.rows(statements::fenkardTablesQuery()));
}

} // namespace fenkard
