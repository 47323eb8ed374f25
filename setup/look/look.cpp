#include "look/look.h"

#include "base/count.h"
#include "base/errors.h"
#include "schema/lossstatements.h"
#include "schema/statements.h"

#include <algorithm>
#include <stdexcept>

namespace fenkard {

namespace {

std::string text(const ResultRow &row, std::size_t column)
{
    if (column >= row.size() || !row[column])
        throw std::runtime_error("a fenkard adatbázis tartalma nem olvasható ki");
    return *row[column];
}

// SHOW ALL SLAVES STATUS: the primary's host and port.
constexpr std::size_t primaryHost = 3;
constexpr std::size_t primaryPort = 5;

// The primary this server follows, "" for none. The replication's state is readable with a
// monitoring right; without it, read_only is the sign a replica usually shows.
std::string primaryOf(BatchRunner &runner)
{
    try {
        for (const ResultRow &replication : runner.rows(statements::replicationsQuery()))
            if (replication.size() > primaryPort)
                return replication[primaryHost].value_or("?") + ":" + replication[primaryPort].value_or("?");
    } catch (const EZSQLException &error) {
        constexpr unsigned int noRight = 1227;
        if (error.errorCode() != noRight)
            throw;
    }
    return {};
}

// The rights' columns of lookFactsQuery, after read_only and whether fenkard exists.
constexpr std::size_t firstRight = 2;
constexpr std::size_t rightCounts = 10;

LoginRights rightsFrom(const ResultRow &row)
{
    if (row.size() != firstRight + rightCounts + 1)
        return {};
    std::vector<unsigned long long> counts;
    try {
        for (std::size_t i = firstRight; i < firstRight + rightCounts; ++i)
            counts.push_back(countFrom(row[i]));
    } catch (const std::runtime_error &) {
        return {};
    }
    LoginRights rights;
    rights.account = row.back().value_or("");
    rights.roleActive = counts[0] != 0;
    if (rights.roleActive || counts[1] == 0)
        return rights;
    rights.listed = true;
    rights.createUser = counts[2] > 0;
    rights.createUserGrantable = counts[3] > 0;
    rights.dropFenkard = counts[4] > 0;
    rights.deleteMysql = counts[5] > 0;
    rights.triggerFenkard = counts[6] > 0;
    rights.eventFenkard = counts[7] > 0;
    rights.selectMysql = counts[8] > 0;
    rights.process = counts[9] > 0;
    return rights;
}

// Whether the login holds every global right and may pass them on: the server lists such grants
// as ALL PRIVILEGES.
bool holdsAllPassedOn(BatchRunner &runner)
{
    for (const std::string &grant : runner.firstColumn(statements::ownGrantsQuery()))
        if (grant.starts_with("GRANT ALL PRIVILEGES ON *.* TO ") &&
            grant.find(" WITH GRANT OPTION") != std::string::npos)
            return true;
    return false;
}

void readObjects(const std::vector<ResultRow> &rows, ServerLook &look)
{
    for (const ResultRow &row : rows) {
        const std::string kind = text(row, 0);
        const std::string name = text(row, 1);
        if (kind == "table")
            look.objects.push_back({name, text(row, 2)});
        else if (kind == "trigger")
            look.triggers.push_back({name, text(row, 2)});
        else if (kind == "routine")
            look.routines.push_back({name, text(row, 2)});
        else if (kind == "event")
            look.events.push_back(name);
    }
}

// What SHOW FULL COLUMNS says of a column that changes what it holds: name, type, collation,
// NULL, default, extra, comment. Not the key or the privileges.
std::vector<std::optional<std::string>> definition(const ResultRow &column)
{
    std::vector<std::optional<std::string>> kept;
    for (const std::size_t field : {0, 1, 2, 3, 5, 6, 8})
        kept.push_back(field < column.size() ? column[field] : std::nullopt);
    return kept;
}

bool sameColumns(const std::vector<ResultRow> &held, const std::vector<ResultRow> &created)
{
    if (held.size() != created.size())
        return false;
    for (std::size_t i = 0; i < held.size(); ++i)
        if (definition(held[i]) != definition(created[i]))
            return false;
    return true;
}

// Create's tables against what create makes, and the rows of every table that goes: the counts and the seed
// rows' presence in one read, once each table's columns are known.
void readTables(BatchRunner &runner, LookFor purpose, SeedRowSession &seeds, ServerLook &look)
{
    // The values of the one read, in the order they are taken apart below.
    std::vector<std::string> values;

    for (const statements::TableScript &script : statements::tableScripts()) {
        SeededTable &state = look.scriptTables.emplace_back();
        state.table = script.table;
        for (const FoundObject &object : look.objects)
            if (object.name == script.table)
                state.type = object.type;
        const bool versioned = state.type == "SYSTEM VERSIONED";
        state.exists = state.type == "BASE TABLE" || versioned;
    }
    for (std::size_t i = 0; i < look.scriptTables.size(); ++i) {
        SeededTable &state = look.scriptTables[i];
        if (!state.exists)
            continue;
        const statements::TableScript &script = statements::tableScripts()[i];
        const bool versioned = state.type == "SYSTEM VERSIONED";
        values.push_back(statements::allRowsCountQuery(script.table, versioned));
        if (versioned) {
            state.compared = true; // create keeps no history: none of its rows is the seed row
            continue;
        }
        const std::vector<ResultRow> held =
            runner.rows(statements::columnsQuery("`fenkard`." + statements::quotedName(script.table)));
        const SeedRow *seed = seeds.seedRowOf(script);
        if (!seed) {
            state.whyNotCompared = seeds.refusal();
            continue;
        }
        state.compared = true;
        state.asCreated = sameColumns(held, seed->columns);
        if (state.asCreated)
            values.push_back(statements::sameRowQuery(script.table, seed->table, seed->compared));
    }
    if (purpose == LookFor::Removal)
        for (const FoundObject &object : look.objects) {
            if (statements::isScriptTable(object.name) &&
                (object.type == "BASE TABLE" || object.type == "SYSTEM VERSIONED" ||
                 object.type == "SEQUENCE"))
                continue; // one of create's tables, counted above
            if (object.type == "VIEW" || object.type == "SEQUENCE" || object.type == "TEMPORARY")
                continue;
            look.otherTables.push_back({object.name, 0});
            values.push_back(statements::allRowsCountQuery(object.name, object.type == "SYSTEM VERSIONED"));
        }
    if (values.empty())
        return;
    const std::vector<ResultRow> found = runner.rows(statements::oneRowQuery(values));
    seeds.release();
    if (found.size() != 1 || found.front().size() != values.size())
        throw std::runtime_error("a táblák sorainak száma nem olvasható ki");
    // Each table of create's there: its rows, then whether its seed row is there when it was asked;
    // then the other tables' rows.
    const ResultRow &row = found.front();
    std::size_t at = 0;
    for (SeededTable &state : look.scriptTables) {
        if (!state.exists)
            continue;
        state.rows = countFrom(row[at++]);
        if (state.asCreated)
            state.seedRowThere = row[at++] == "1";
    }
    for (CountedTable &table : look.otherTables)
        table.rows = countFrom(row[at++]);
}

// The same, leaving no temporary table behind whatever happens.
void readTablesReleasing(BatchRunner &runner, LookFor purpose, SeedRowSession &seeds, ServerLook &look)
{
    try {
        readTables(runner, purpose, seeds, look);
    } catch (...) {
        seeds.release();
        throw;
    }
}

// A name as InnoDB keeps it, "database/name", split in two.
std::pair<std::string, std::string> innodbName(const std::optional<std::string> &name)
{
    const std::string whole = name.value_or("?/?");
    const auto slash = whole.find('/');
    if (slash == std::string::npos)
        return {"?", whole};
    return {whole.substr(0, slash), whole.substr(slash + 1)};
}

// The keys InnoDB knows of that stop the command's drops; nullopt when the login may not read
// InnoDB's list (PROCESS) or the server keeps none.
std::optional<std::vector<ForeignKeyInto>> innodbKeysInto(BatchRunner &runner, LookFor purpose)
{
    std::vector<ResultRow> rows;
    try {
        rows = runner.rows(statements::innodbForeignKeysIntoQuery());
    } catch (const EZSQLException &error) {
        constexpr unsigned int noRight = 1227;
        constexpr unsigned int unknownTable = 1109;
        if (error.errorCode() != noRight && error.errorCode() != unknownTable)
            throw;
        return std::nullopt;
    }
    std::vector<ForeignKeyInto> keys;
    for (const ResultRow &row : rows) {
        if (row.size() != 3)
            continue;
        const auto [database, table] = innodbName(row[1]);
        const std::string referenced = innodbName(row[2]).second;
        // Create drops its tables in its own order, a key between two of them with them;
        // removal drops the whole database, every key of its own with it.
        const bool stops = purpose == LookFor::Create
                               ? statements::isScriptTable(referenced) &&
                                     !(database == "fenkard" && statements::isScriptTable(table))
                               : database != "fenkard";
        if (stops)
            keys.push_back({database, table, innodbName(row[0]).second, referenced});
    }
    return keys;
}

// InnoDB's list tells at once, whatever the login may see, whether any key stops the drops;
// information_schema, which opens every table of the server to tell, then names them as the
// server does. A key the login cannot see is named as InnoDB keeps it.
void readForeignKeys(BatchRunner &runner, LookFor purpose, ServerLook &look)
{
    const std::optional<std::vector<ForeignKeyInto>> known = innodbKeysInto(runner, purpose);
    if (known && known->empty())
        return;
    for (const ResultRow &key : runner.rows(statements::foreignKeysIntoQuery(purpose == LookFor::Create)))
        if (key.size() == 4)
            look.foreignKeysInto.push_back(
                {key[0].value_or("?"), key[1].value_or("?"), key[2].value_or("?"), key[3].value_or("?")});
    if (known && look.foreignKeysInto.empty())
        look.foreignKeysInto = *known;
}

} // namespace

std::vector<std::string> ServerLook::existingScriptTables() const
{
    std::vector<std::string> tables;
    for (const SeededTable &table : scriptTables)
        if (table.exists)
            tables.push_back(table.table);
    return tables;
}

std::optional<unsigned long long> ServerLook::rowsOf(const std::string &table) const
{
    for (const SeededTable &script : scriptTables)
        if (script.exists && script.table == table)
            return script.rows;
    for (const CountedTable &other : otherTables)
        if (other.name == table)
            return other.rows;
    return std::nullopt;
}

ServerLook lookAtServer(BatchRunner &runner, LookFor purpose, SeedRowSession &seeds,
                        const std::vector<ResultRow> *objects)
{
    const auto objectsOf = [&runner, objects] {
        return objects ? *objects : runner.rows(statements::fenkardObjectsQuery());
    };
    ServerLook look;
    if (purpose == LookFor::Audit) {
        readObjects(objectsOf(), look);
        readTablesReleasing(runner, purpose, seeds, look);
        return look;
    }
    look.primary = primaryOf(runner);
    const bool mariaDB = runner.serverIsMariaDB();
    // Other servers list their rights in other ways: the server itself then says what is missing,
    // at the first statement, before any table is touched.
    const std::vector<ResultRow> facts =
        runner.rows(mariaDB ? statements::lookFactsQuery() : statements::readOnlyQuery());
    if (facts.size() != 1 || facts.front().size() < 2)
        throw std::runtime_error("a kiszolgáló állapota nem olvasható ki");
    look.readOnly = facts.front()[0] == "1";
    look.fenkardExists = facts.front()[1] == "1";
    if (mariaDB)
        look.rights = rightsFrom(facts.front());
    if (purpose == LookFor::Create && look.rights.listed)
        look.rights.allPassedOn = holdsAllPassedOn(runner);
    if (!look.fenkardExists) {
        look.scriptTables.resize(statements::tableScripts().size());
        for (std::size_t i = 0; i < look.scriptTables.size(); ++i)
            look.scriptTables[i].table = statements::tableScripts()[i].table;
        return look;
    }
    readObjects(objectsOf(), look);
    readTablesReleasing(runner, purpose, seeds, look);
    // A key from elsewhere stops only the drop of a table that is there.
    if (purpose == LookFor::Removal || !look.existingScriptTables().empty())
        readForeignKeys(runner, purpose, look);
    return look;
}

ServerLook lookAtServer(BatchRunner &runner, LookFor purpose)
{
    SeedRowSession seeds(runner);
    return lookAtServer(runner, purpose, seeds);
}

} // namespace fenkard
