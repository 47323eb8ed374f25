/*
 * Turns a ServerLook into the list of what a create or a removal would destroy, and that list into
 * Hungarian text. lossOfCreate and lossOfRemoval each fill a Loss, starting with create's own
 * tables, and sort it last; their runner overloads take a fresh look first. within compares a loss
 * with one agreed to earlier, and lossGroups words the list by the kindWords table.
 */
#include "look/loss.h"

#include "base/text.h"
#include "schema/statements.h"

#include <optional>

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

// Where create's order puts a table: create's first, as create makes them, then the rest.
std::size_t scriptPosition(const std::string &table)
{
    const auto &scripts = statements::tableScripts();
    std::size_t at = 0;
    while (at < scripts.size() && scripts[at].table != table)
        ++at;
    // A table that is not create's gets the number of scripts: it sorts after all of create's, and
    // lossOfRemoval reads that value as "not one of them".
    return at;
}

void sortLoss(Loss &loss)
{
    using Key = std::tuple<Kind, std::size_t, const std::string &, const std::string &>;
    // Only tables have a script position; other kinds get 0 and so fall back to name order. The
    // table's name comes last, to order triggers that share a name.
    const auto key = [](const LostObject &o) {
        return Key(o.kind, o.kind == Kind::Table ? scriptPosition(o.name) : 0, o.name, o.table);
    };
    std::stable_sort(loss.objects.begin(), loss.objects.end(),
                     [&key](const LostObject &a, const LostObject &b) { return key(a) < key(b); });
}

// Create's tables' part: rows that are not create's seed row, and a sequence bearing a table's name.
void addScriptTables(const std::vector<SeededTable> &tables, Loss &loss)
{
    for (const SeededTable &table : tables) {
        // With 5 rows, the seed row among them, 4 are reported; with the seed row alone, or no
        // row, the table is left out. A sequence has exists false, so it reaches the second
        // branch.
        if (table.exists && !table.onlySeedRow())
            loss.objects.push_back(lost(Kind::Table, table.table, table.rowsBeyondSeed()));
        else if (table.type == "SEQUENCE")
            loss.objects.push_back(lost(Kind::Sequence, table.table));
    }
}

// The triggers of the tables for which the rule says yes.
template <typename Belongs> void addTriggers(const ServerLook &look, Belongs belongs, Loss &loss)
{
    for (const FoundTrigger &trigger : look.triggers)
        if (belongs(trigger.table))
            loss.objects.push_back(lost(Kind::Trigger, trigger.name, 0, trigger.table));
}

} // namespace

bool Loss::within(const Loss &agreed) const
{
    // Every object must have been named before with the same kind, name and table, and with at
    // least as many rows: 3 rows now fit an agreed 5, but 6 do not. An empty loss fits any
    // agreement.
    return std::all_of(objects.begin(), objects.end(), [&agreed](const LostObject &object) {
        return std::any_of(agreed.objects.begin(), agreed.objects.end(), [&object](const LostObject &named) {
            return named.kind == object.kind && named.name == object.name && named.table == object.table &&
                   object.rows <= named.rows;
        });
    });
}

Loss lossOfCreate(const ServerLook &look)
{
    Loss loss;
    const std::vector<SeededTable> &tables = look.scriptTables;
    addScriptTables(tables, loss);
    addTriggers(
        look,
        [&tables](const std::string &name) {
            // A trigger counts only when its table is one of create's and is there, even if that
            // table has no rows to lose and is itself not listed.
            return std::any_of(tables.begin(), tables.end(), [&name](const SeededTable &table) {
                return table.exists && table.table == name;
            });
        },
        loss);
    sortLoss(loss);
    return loss;
}

Loss lossOfRemoval(const ServerLook &look)
{
    Loss loss;
    if (!look.fenkardExists)
        return loss;
    addScriptTables(look.scriptTables, loss);
    for (const FoundObject &object : look.objects) {
        // The type matters as well as the name: a view bearing the name of one of create's tables
        // was not reported by addScriptTables, so it must go on to the view branch below.
        if (scriptPosition(object.name) < statements::tableScripts().size() &&
            (object.type == "BASE TABLE" || object.type == "SYSTEM VERSIONED" || object.type == "SEQUENCE"))
            continue; // one of create's tables, counted above
        if (object.type == "TEMPORARY")
            continue; // a session's own, listed by newer servers: it lives in no database
        if (object.type == "VIEW")
            loss.objects.push_back(lost(Kind::View, object.name));
        else if (object.type == "SEQUENCE")
            loss.objects.push_back(lost(Kind::Sequence, object.name));
        else
            loss.objects.push_back(lost(Kind::Table, object.name, look.rowsOf(object.name).value_or(0)));
    }
    for (const FoundObject &routine : look.routines) {
        const std::string &name = routine.name;
        if (routine.type == "PROCEDURE")
            loss.objects.push_back(lost(Kind::Procedure, name));
        else if (routine.type == "FUNCTION")
            loss.objects.push_back(lost(Kind::Function, name));
        else if (std::none_of(loss.objects.begin(), loss.objects.end(), [&name](const LostObject &object) {
                     // A package and its body come as two rows of one name, so the second finds
                     // the first already listed and adds nothing.
                     return object.kind == Kind::Package && object.name == name;
                 }))
            loss.objects.push_back(lost(Kind::Package, name)); // the package and its PACKAGE BODY as one
    }
    for (const std::string &event : look.events)
        loss.objects.push_back(lost(Kind::Event, event));
    // The whole database goes, so no trigger is held back by its table.
    addTriggers(
        look, [](const std::string &) { return true; }, loss);
    sortLoss(loss);
    return loss;
}

Loss lossOfCreate(BatchRunner &runner)
{
    return lossOfCreate(lookAtServer(runner, LookFor::Create));
}

Loss lossOfRemoval(BatchRunner &runner)
{
    return lossOfRemoval(lookAtServer(runner, LookFor::Removal));
}

namespace {

struct KindWords {
    Kind kind;
    const char *name; // in a copy's manifest and in JSON
    const char *one;
    const char *many;
};

// The order of these rows is the order of the groups in the text. A kind without a row here would
// be left out of lossGroups and get an empty name from kindName.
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
        // One item is named without a count, as "nézet: a"; several carry their full number, as
        // "nézetek (12): ", even when not all are named.
        std::string group = items.size() == 1
                                ? std::string(words.one) + ": "
                                : std::string(words.many) + " (" + std::to_string(items.size()) + "): ";
        // The smaller of the two sizes keeps the end of the range inside items. Of 12 views the
        // first ten are named, and " és még 2" follows.
        group +=
            joined({items.begin(), items.begin() + std::ptrdiff_t(std::min(items.size(), namesPerGroup))});
        if (items.size() > namesPerGroup)
            group += " és még " + std::to_string(items.size() - namesPerGroup);
        groups += (groups.empty() ? "" : "; ") + group;
    }
    return groups;
}

} // namespace fenkard
