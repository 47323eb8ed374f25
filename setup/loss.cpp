/*
 * Works out what create or removal would destroy in fenkard and puts it into Hungarian words. Both
 * lossOf functions read the table list, get the state of create's tables from seededTables, add
 * the triggers concerned and finish with sortLoss; removal also walks the other tables, the
 * routines and the events. The Loss they return is plain data: within compares it with one agreed
 * to earlier, and describeLoss renders it through lossGroups. The kindWords table serves both
 * these texts and the kind names.
 */
#include "loss.h"

#include <optional>

#include "datacheck.h"
#include "lossstatements.h"
#include "statements.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace fenkard {

namespace {

using Kind = LostObject::Kind;

LostObject lost(Kind kind, std::string name, unsigned long long rows = 0, std::string table = {})
{
    return {kind, std::move(name), rows, std::move(table)};
}

// Reads a cell that must be there: a missing column or a NULL ends the look with an exception, so
// that no loss is reported from a half-read list.
std::string text(const ResultRow &row, std::size_t column)
{
    if (column >= row.size() || !row[column])
        throw std::runtime_error("a fenkard adatbázis tartalma nem olvasható ki");
    return *row[column];
}

// Where create's order puts a table: the five first, as create makes them, then the rest.
std::size_t scriptPosition(const std::string &table)
{
    const auto &scripts = statements::tableScripts();
    std::size_t at = 0;
    while (at < scripts.size() && scripts[at].table != table)
        ++at;
    // An unknown name yields the number of scripts, which sorts it after create's tables and lets
    // lossOfRemoval tell by one comparison whether a name is among them.
    return at;
}

void sortLoss(Loss &loss)
{
    using Key = std::tuple<Kind, std::size_t, const std::string &, const std::string &>;
    const auto key = [](const LostObject &o) {
        // The tuple refers to the object's strings, so comparing copies none. With five scripts,
        // the third one's table gets position 2 and a table outside them 5, so those others fall
        // in name order; kinds other than Table get 0 and sort by name at once.
        return Key(o.kind, o.kind == Kind::Table ? scriptPosition(o.name) : 0, o.name, o.table);
    };
    std::stable_sort(loss.objects.begin(), loss.objects.end(),
                     [&key](const LostObject &a, const LostObject &b) { return key(a) < key(b); });
}

// The five tables' part: rows that are not create's seed row, and a sequence bearing a table's name.
void addFiveTables(const std::vector<SeededTable> &tables, Loss &loss)
{
    for (const SeededTable &table : tables) {
        if (table.exists && !table.onlySeedRow())
            loss.objects.push_back(lost(Kind::Table, table.table, table.rowsBeyondSeed()));
        else if (table.type == "SEQUENCE")
            loss.objects.push_back(lost(Kind::Sequence, table.table));
    }
}

// The triggers of the tables for which the rule says yes.
template <typename Belongs> void addTriggers(BatchRunner &runner, Belongs belongs, Loss &loss)
{
    // The query covers the whole database and the rule filters here; the table's name is kept
    // because both within and the text need it.
    for (const ResultRow &row : runner.rows(statements::fenkardTriggersQuery()))
        if (const std::string table = text(row, 1); belongs(table))
            loss.objects.push_back(lost(Kind::Trigger, text(row, 0), 0, table));
}

} // namespace

// An empty loss is within any other, and objects in agreed that have since gone do not matter.
// With cikk agreed at 2 rows, 1 or 2 rows now pass, while 3 rows, a new object or the same name as
// another kind do not.
bool Loss::within(const Loss &agreed) const
{
    return std::all_of(objects.begin(), objects.end(), [&agreed](const LostObject &object) {
        return std::any_of(agreed.objects.begin(), agreed.objects.end(), [&object](const LostObject &named) {
            return named.kind == object.kind && named.name == object.name && named.table == object.table &&
                   object.rows <= named.rows;
        });
    });
}

Loss lossOfCreate(BatchRunner &runner)
{
    Loss loss;
    const std::vector<ResultRow> found = runner.rows(statements::fenkardTablesQuery());
    const std::vector<SeededTable> tables = seededTables(runner, found);
    addFiveTables(tables, loss);
    // With none of create's tables there, no trigger would go with them, so the query is spared.
    if (std::any_of(tables.begin(), tables.end(), [](const SeededTable &table) { return table.exists; }))
        addTriggers(
            runner,
            [&tables](const std::string &name) {
                return std::any_of(tables.begin(), tables.end(), [&name](const SeededTable &table) {
                    return table.exists && table.table == name;
                });
            },
            loss);
    sortLoss(loss);
    return loss;
}

Loss lossOfRemoval(BatchRunner &runner)
{
    Loss loss;
    // No database means nothing to lose, and the later queries are not sent.
    if (runner.rows(statements::fenkardExistsQuery()).empty())
        return loss;
    const std::vector<ResultRow> found = runner.rows(statements::fenkardTablesQuery());
    const std::vector<SeededTable> tables = seededTables(runner, found);
    addFiveTables(tables, loss);
    for (const ResultRow &row : found) {
        const std::string name = text(row, 0);
        const std::string type = text(row, 1);
        // The type is tested as well as the name: a view bearing the name of one of create's
        // tables goes on and is listed as a view.
        if (scriptPosition(name) < statements::tableScripts().size() &&
            (type == "BASE TABLE" || type == "SYSTEM VERSIONED" || type == "SEQUENCE"))
            continue; // one of the five, counted above
        if (type == "TEMPORARY")
            continue; // a session's own, listed by newer servers: it lives in no database
        // A type not named here is counted as a table with its rows, history rows included for a
        // versioned one.
        if (type == "VIEW")
            loss.objects.push_back(lost(Kind::View, name));
        else if (type == "SEQUENCE")
            loss.objects.push_back(lost(Kind::Sequence, name));
        else
            loss.objects.push_back(lost(Kind::Table, name,
                                        rowCountOf(runner.firstValue(statements::allRowsCountQuery(
                                            name, type == "SYSTEM VERSIONED")))));
    }
    for (const ResultRow &row : runner.rows(statements::fenkardRoutinesQuery())) {
        const std::string name = text(row, 0);
        const std::string type = text(row, 1);
        if (type == "PROCEDURE")
            loss.objects.push_back(lost(Kind::Procedure, name));
        else if (type == "FUNCTION")
            loss.objects.push_back(lost(Kind::Function, name));
        else if (std::none_of(loss.objects.begin(), loss.objects.end(), [&name](const LostObject &object) {
                     return object.kind == Kind::Package && object.name == name;
                 }))
            loss.objects.push_back(lost(Kind::Package, name)); // the package and its PACKAGE BODY as one
    }
    for (const ResultRow &row : runner.rows(statements::fenkardEventsQuery()))
        loss.objects.push_back(lost(Kind::Event, text(row, 0)));
    addTriggers(
        runner, [](const std::string &) { return true; }, loss);
    sortLoss(loss);
    return loss;
}

namespace {

struct KindWords {
    Kind kind;
    const char *name; // in a copy's manifest and in JSON
    const char *one;
    const char *many;
};

// The order here is the order of the groups in lossGroups. A kind without an entry would be left
// out of that text and get an empty name from kindName.
constexpr KindWords kindWords[] = {
    {Kind::Table, "table", "tábla", "táblák"},
    {Kind::Sequence, "sequence", "sorozat", "sorozatok"},
    {Kind::View, "view", "nézet", "nézetek"},
    {Kind::Procedure, "procedure", "tárolt eljárás", "tárolt eljárások"},
    {Kind::Function, "function", "tárolt függvény", "tárolt függvények"},
    {Kind::Package, "package", "csomag", "csomagok"},
    {Kind::Event, "event", "ütemezett esemény", "ütemezett események"},
    {Kind::Trigger, "trigger", "trigger", "triggerek"},
};

// Past this many, a group names the first ones and counts the rest.
constexpr std::size_t namesPerGroup = 10;

std::string item(const LostObject &object)
{
    switch (object.kind) {
    case Kind::Table:
        return object.name + (object.rows == 0 ? " (üres)" : " (" + std::to_string(object.rows) + " sor)");
    case Kind::Trigger:
        return object.name + " (" + object.table + " tábla)";
    default:
        return object.name;
    }
}

} // namespace

const char *kindName(LostObject::Kind kind)
{
    for (const KindWords &words : kindWords)
        if (words.kind == kind)
            return words.name;
    return "";
}

// The match is exact, case included, and an unknown name gives nullopt, which the caller has to
// handle.
std::optional<LostObject::Kind> kindNamed(const std::string &name)
{
    for (const KindWords &words : kindWords)
        if (name == words.name)
            return words.kind;
    return std::nullopt;
}

std::string describeLoss(const Loss &loss)
{
    if (loss.empty())
        return "A fenkard adatbázisból semmi sem veszne el.";
    return "A fenkard adatbázisból elveszne: " + lossGroups(loss) + ".";
}

// Twelve views give "nézetek (12): ", the first ten names and " és még 2", while ten are all named
// without that ending. A single object takes the singular word and no count.
std::string lossGroups(const Loss &loss)
{
    std::string groups;
    for (const KindWords &words : kindWords) {
        std::vector<std::string> items;
        for (const LostObject &object : loss.objects)
            if (object.kind == words.kind)
                items.push_back(item(object));
        if (items.empty())
            continue;
        std::string group = items.size() == 1
                                ? std::string(words.one) + ": "
                                : std::string(words.many) + " (" + std::to_string(items.size()) + "): ";
        for (std::size_t i = 0; i < items.size() && i < namesPerGroup; ++i)
            group += (i == 0 ? "" : ", ") + items[i];
        if (items.size() > namesPerGroup)
            group += " és még " + std::to_string(items.size() - namesPerGroup);
        groups += (groups.empty() ? "" : "; ") + group;
    }
    return groups;
}

} // namespace fenkard
