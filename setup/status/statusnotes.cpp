// What fenkard holds beyond create's tables: kept as notes, since create neither makes nor
// removes them.
#include "schema/statements.h"
#include "status/statusparts.h"

#include <algorithm>
#include <tuple>

namespace fenkard::status {

namespace {

// Opens each note on an object that was found; the notes from noteUnlisted do without it, since
// there nothing was listed.
const std::string more = "több, mint amit a create létrehoz: ";

// Adds to report.notes only, so an extra object never becomes a check with a state of its own.
void note(StatusReport &report, const std::string &name, const std::string &text)
{
    report.notes.push_back({name, text});
}

// The text puts what straight after "a fenkard adatbázis", so callers pass it already inflected,
// as in "triggerei".
void noteUnlisted(StatusReport &report, const std::string &kind, const std::string &what,
                  const std::string &privilege, const std::string &schema)
{
    note(report, "unlisted:" + kind,
         "a fenkard adatbázis " + what + " nincsenek átnézve, mert " + missingRight(privilege, schema));
}

void noteTables(StatusReport &report, const std::vector<ServerTable> &tables)
{
    for (const ServerTable &table : tables) {
        // The name alone decides, whatever the type: a view that bears the name of one of create's
        // tables is skipped here too, and checkTables reports its type as a difference.
        if (statements::isScriptTable(table.name))
            continue; // one of create's tables, compared as a table
        if (table.type == "VIEW")
            note(report, "view:" + table.name, more + table.name + " nézet (view)");
        else if (table.type == "SEQUENCE")
            note(report, "sequence:" + table.name, more + table.name + " sorozat (sequence)");
        else
            note(report, "table:" + table.name, more + table.name + " tábla");
    }
}

// Taken by value, because the sort below needs a list of its own while the caller's is const.
void noteRoutines(StatusReport &report, std::vector<FoundObject> routines)
{
    std::sort(routines.begin(), routines.end(), [](const FoundObject &a, const FoundObject &b) {
        // A procedure and a function may share a name, so the type breaks the tie and the notes
        // keep one order from run to run.
        return std::tie(a.name, a.type) < std::tie(b.name, b.type);
    });
    for (const FoundObject &routine : routines) {
        const std::string &name = routine.name;
        if (routine.type == "PROCEDURE")
            note(report, "procedure:" + name, more + name + " tárolt eljárás (procedure)");
        else if (routine.type == "FUNCTION")
            note(report, "function:" + name, more + name + " tárolt függvény (function)");
        else if (routine.type == "PACKAGE")
            note(report, "package:" + name, more + name + " csomag (package)");
        else
            note(report, "package-body:" + name, more + name + " csomagtörzs (package body)");
    }
}

void noteEvents(StatusReport &report, std::vector<std::string> events)
{
    std::sort(events.begin(), events.end());
    for (const std::string &name : events)
        note(report, "event:" + name, more + name + " ütemezett esemény (event)");
}

} // namespace

// An empty list and nullopt mean different things here: an empty list adds no note at all, while
// nullopt adds one "unlisted:" note naming the missing right. The tables have no such case and are
// walked first.
void noteExtraObjects(StatusReport &report, const ExtraObjects &objects)
{
    noteTables(report, objects.tables);
    if (objects.triggers) {
        // Those on create's tables are differences, reported with the tables.
        for (const ServerTrigger &trigger : *objects.triggers)
            if (!statements::isScriptTable(trigger.table))
                note(report, "trigger:" + trigger.table + "." + trigger.name,
                     more + trigger.name + " trigger a(z) " + trigger.table + " táblán");
    } else {
        noteUnlisted(report, "trigger", "triggerei", "TRIGGER", "fenkard");
    }
    // The right named for routines is SELECT on the mysql schema, unlike triggers and events,
    // whose rights are on fenkard itself.
    if (objects.routines)
        noteRoutines(report, *objects.routines);
    else
        noteUnlisted(report, "routine", "tárolt eljárásai és függvényei", "SELECT", "mysql");
    if (objects.events)
        noteEvents(report, *objects.events);
    else
        noteUnlisted(report, "event", "ütemezett eseményei (event)", "EVENT", "fenkard");
}

} // namespace fenkard::status
