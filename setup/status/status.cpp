/*
 * Compares the server with what create makes, under the command lock, and gathers the results in
 * one StatusReport. What the login may read decides the path: with SELECT on fenkard, the
 * database, its tables and any extra objects are examined, and without it those checks are entered
 * as not made. A single look at the server supplies the triggers, routines, events and script
 * tables to the later steps. The service account is checked last on either path.
 */
#include "status/status.h"

#include "accounts/sessionrights.h"
#include "link/commandlock.h"
#include "schema/statements.h"
#include "status/statusparts.h"

#include <algorithm>
#include <tuple>

namespace fenkard {

namespace status {

std::vector<ServerTable> tablesOfFenkard(BatchRunner &runner)
{
    std::vector<ServerTable> tables;
    // Engine and collation stay optional because they are NULL for a view; the other columns
    // become empty text instead.
    for (const ResultRow &row :
         runner.rows("SELECT table_name, table_type, engine, table_collation, table_comment, create_options "
                     "FROM information_schema.tables WHERE table_schema = 'fenkard' ORDER BY table_name"))
        tables.push_back({row[0].value_or(""), row[1].value_or(""), row[2], row[3], row[4].value_or(""),
                          row[5].value_or("")});
    return tables;
}

std::vector<ServerTrigger> triggersOf(const ServerLook &look)
{
    std::vector<ServerTrigger> triggers;
    for (const FoundTrigger &trigger : look.triggers)
        triggers.push_back({trigger.name, trigger.table});
    // Sorted by table and then by name, so the report does not depend on the order in which the
    // server listed them.
    std::sort(triggers.begin(), triggers.end(), [](const ServerTrigger &a, const ServerTrigger &b) {
        return std::tie(a.table, a.name) < std::tie(b.table, b.name);
    });
    return triggers;
}

std::string missingRight(const std::string &privilege, const std::string &schema)
{
    return "a belépő fióknak nincs " + privilege + " joga a " + schema + " adatbázison (sem globálisan)";
}

} // namespace status

namespace {

using State = StatusCheck::State;

// The database, and its default character set and collation against those a create would give
// it now: the server's own (CREATE DATABASE names none). False when it is missing.
bool checkDatabase(BatchRunner &runner, StatusReport &report)
{
    std::optional<ResultRow> found;
    for (const ResultRow &row :
         runner.rows("SELECT schema_name, default_character_set_name, default_collation_name FROM "
                     "information_schema.schemata WHERE schema_name = 'fenkard'"))
        if (row[0] == "fenkard")
            found = row;
    if (!found) {
        report.add("database", State::Differs, "fenkard adatbázis: hiányzik");
        return false;
    }
    report.add("database", State::Matches, "fenkard adatbázis: megvan");
    const std::string what = "fenkard adatbázis alapértelmezett karakterkészlete";
    // Character set and collation are joined the same way on both sides, as in "utf8mb4 /
    // utf8mb4_general_ci", so one text comparison covers both and a difference in either shows.
    const std::string expected =
        runner.firstValue("SELECT CONCAT(@@character_set_server, ' / ', @@collation_server)").value_or("");
    const std::string actual = (*found)[1].value_or("") + " / " + (*found)[2].value_or("");
    if (actual == expected)
        report.add("charset", State::Matches, what + ": " + actual);
    else
        report.add("charset", State::Differs, what + ": " + actual + " (várt: " + expected + ")");
    return true;
}

} // namespace

StatusReport serverStatus(BatchRunner &runner)
{
    // No create or removal changes the server while it is looked at.
    const CommandLock lock(runner);
    StatusReport report;
    // Rights are asked for beforehand because information_schema leaves out what the login may not
    // see instead of failing.
    const SchemaRights onFenkard(runner, "fenkard");
    const SchemaRights onMysql(runner, "mysql");

    if (onFenkard.holds("SELECT")) {
        const bool database = checkDatabase(runner, report);
        const ServerLook look = lookAtServer(runner, LookFor::Audit);
        status::ExtraObjects objects;
        if (database) {
            objects.tables = status::tablesOfFenkard(runner);
            // Triggers are listed only to a login with the TRIGGER right, so an empty list without
            // it would prove nothing.
            if (onFenkard.holds("TRIGGER"))
                objects.triggers = status::triggersOf(look);
        }
        // Called for a missing database too, with the table and trigger lists still as they were
        // constructed.
        status::checkTables(runner, report, objects.tables, objects.triggers, look.scriptTables);
        if (database) {
            // information_schema lists every routine to an account that may read mysql.proc, and
            // events only with the EVENT right.
            if (onMysql.holds("SELECT"))
                objects.routines = look.routines;
            if (onFenkard.holds("EVENT"))
                objects.events = look.events;
            status::noteExtraObjects(report, objects);
        }
    } else {
        // information_schema would show nothing, which would read as a missing database.
        const std::string why = status::missingRight("SELECT", "fenkard");
        // NotMade keeps the report from being ok without claiming a difference; the table checks
        // below get the same reason.
        report.add("database", State::NotMade, "fenkard adatbázis: " + why);
        for (const statements::TableScript &table : statements::tableScripts())
            report.add("table:" + table.table, State::NotMade, table.table + " tábla: " + why);
    }
    // Outside the branch, because the account is not part of the fenkard database; this check
    // deals with a lack of rights on its own.
    status::checkServiceAccount(runner, report);
    return report;
}

} // namespace fenkard
