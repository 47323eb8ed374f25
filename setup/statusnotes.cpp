// What fenkard holds beyond create's five tables: kept as notes, since create neither makes nor
// removes them.
#include "lossstatements.h"
#include "statements.h"
#include "statusparts.h"

#include <algorithm>

namespace fenkard::status {

namespace {

const std::string more = "több, mint amit a create létrehoz: ";

// The part of the name before the colon gives the kind, so a view and an event both called x stay
// apart as view:x and event:x.
void note(StatusReport &report, const std::string &name, const std::string &text)
{
    report.notes.push_back({name, text});
}

// Puts one note in place of a kind the login may not look into, so that a lack of notes is not
// taken for a lack of objects. The text in what must fit in mid-sentence, right after the database
// name.
void noteUnlisted(StatusReport &report, const std::string &kind, const std::string &what,
                  const std::string &privilege, const std::string &schema)
{
    note(report, "unlisted:" + kind,
         "a fenkard adatbázis " + what + " nincsenek átnézve, mert " + missingRight(privilege, schema));
}

void noteTables(StatusReport &report, const std::vector<ServerTable> &tables)
{
    for (const ServerTable &table : tables) {
        if (statements::isScriptTable(table.name))
            continue; // one of the five, compared as a table
        // A type other than VIEW or SEQUENCE is noted as a plain table, so an unfamiliar one still
        // shows up.
        if (table.type == "VIEW")
            note(report, "view:" + table.name, more + table.name + " nézet (view)");
        else if (table.type == "SEQUENCE")
            note(report, "sequence:" + table.name, more + table.name + " sorozat (sequence)");
        else
            note(report, "table:" + table.name, more + table.name + " tábla");
    }
}

void noteRoutines(BatchRunner &runner, StatusReport &report)
{
    std::vector<ResultRow> routines = runner.rows(statements::fenkardRoutinesQuery());
    // Whole rows are compared, name first and type second, so a FUNCTION and a PROCEDURE of the
    // same name keep a fixed order, FUNCTION first, whatever order the server sends.
    std::sort(routines.begin(), routines.end());
    for (const ResultRow &row : routines) {
        const std::string name = row.at(0).value_or("");
        const std::string type = row.at(1).value_or("");
        if (type == "PROCEDURE")
            note(report, "procedure:" + name, more + name + " tárolt eljárás (procedure)");
        else if (type == "FUNCTION")
            note(report, "function:" + name, more + name + " tárolt függvény (function)");
        else if (type == "PACKAGE")
            note(report, "package:" + name, more + name + " csomag (package)");
        else
            note(report, "package-body:" + name, more + name + " csomagtörzs (package body)");
    }
}

void noteEvents(BatchRunner &runner, StatusReport &report)
{
    std::vector<ResultRow> events = runner.rows(statements::fenkardEventsQuery());
    std::sort(events.begin(), events.end());
    for (const ResultRow &row : events) {
        const std::string name = row.at(0).value_or("");
        note(report, "event:" + name, more + name + " ütemezett esemény (event)");
    }
}

} // namespace

// The order of the calls is the order of the notes: tables, triggers, routines, events. Each of
// the last three ends either in its own notes or in a single unlisted note.
void noteExtraObjects(BatchRunner &runner, StatusReport &report, const ExtraObjects &objects)
{
    noteTables(report, objects.tables);
    // An empty optional means the triggers could not be looked at; a present but empty list means
    // there are none and adds no note.
    if (objects.triggers) {
        // Those on the five tables are differences, reported with the tables.
        for (const ServerTrigger &trigger : *objects.triggers)
            if (!statements::isScriptTable(trigger.table))
                note(report, "trigger:" + trigger.table + "." + trigger.name,
                     more + trigger.name + " trigger a(z) " + trigger.table + " táblán");
    } else {
        noteUnlisted(report, "trigger", "triggerei", "TRIGGER", "fenkard");
    }
    if (objects.routinesVisible)
        noteRoutines(runner, report);
    else
        noteUnlisted(report, "routine", "tárolt eljárásai és függvényei", "SELECT", "mysql");
    if (objects.eventsVisible)
        noteEvents(runner, report);
    else
        noteUnlisted(report, "event", "ütemezett eseményei (event)", "EVENT", "fenkard");
}

} // namespace fenkard::status
