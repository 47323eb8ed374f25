/*
 * Builds a report on how far the server matches what the creation statements make. Tables are
 * judged by comparison: the creation statements run in a throwaway database, and the same
 * information_schema queries are put to it and to fenkard, so the expected structure is not
 * written down a second time here. The service account is then checked for its existence, global
 * rights and login. Everything goes through one BatchRunner and is appended to one StatusReport. A
 * difference becomes a failed check and the run goes on, while an exception from the runner leaves
 * serverStatus, except in the login check and the closing drop.
 */
#include "status.h"

#include "datacheck.h"
#include "servicepassword.h"
#include "statements.h"

#include <algorithm>
#include <random>
#include <unistd.h>

namespace fenkard {

namespace {

const std::string serviceAccount = "'fenkard'@'localhost'";

// The five tables as the creation statements make them, in a database of a unique name that is
// dropped again however the comparison ends.
class ScratchDatabase {
public:
    explicit ScratchDatabase(BatchRunner &runner) : m_runner(runner)
    {
        std::random_device random;
        // Process id plus a random number below 1000000000, such as fenkard_status_4211_73051988,
        // so that runs at the same time do not meet.
        m_name = "fenkard_status_" + std::to_string(::getpid()) + "_" + std::to_string(random() % 1000000000);
        // Without IF NOT EXISTS, so a name already taken fails here instead of the existing
        // database being used and later dropped.
        m_runner.runBatch({"CREATE DATABASE `" + m_name + "`"});
        m_created = true;
        // Sets the session's default database, which is where a CREATE TABLE without a schema name
        // lands. The later drop leaves the session with no default, so code using this runner
        // afterwards must not count on one.
        m_runner.runBatch({"USE `" + m_name + "`"});
        for (const statements::TableScript &table : statements::tableScripts())
            m_runner.runBatch(table.create);
    }
    ~ScratchDatabase()
    {
        if (!m_created)
            return;
        // A destructor must not let an exception out: it would end the program, even more so while
        // another exception is already on its way.
        try {
            m_runner.runBatch({"DROP DATABASE IF EXISTS `" + m_name + "`"});
        } catch (...) {
            // The link is gone; nothing more can be done from here.
        }
    }
    // A copy would drop the same database a second time, perhaps while the other object still
    // reads from it.
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    const std::string &name() const { return m_name; }

private:
    // Held by reference, so the runner must outlive this object.
    BatchRunner &m_runner;
    std::string m_name;
    bool m_created = false;
};

std::string where(const std::string &schema, const std::string &table)
{
    // Begins with a space because callers append it straight after a table name. Both names go
    // into the literals as they are, so neither may hold a quote or a backslash.
    return " WHERE table_schema = '" + schema + "' AND table_name = '" + table + "'";
}

std::string engineQuery(const std::string &schema, const std::string &table)
{
    return "SELECT engine FROM information_schema.tables" + where(schema, table);
}

std::string collationQuery(const std::string &schema, const std::string &table)
{
    return "SELECT table_collation FROM information_schema.tables" + where(schema, table);
}

std::string columnsQuery(const std::string &schema, const std::string &table)
{
    // Gives one line per column in table order, led by its name, for example "id int(11) NOT NULL
    // DEFAULT NULL auto_increment". CONCAT_WS leaves out NULL arguments, so an empty extra (made
    // NULL by NULLIF) and the collation of a column without one add nothing. The default is always
    // written, with a missing one as the word NULL.
    return "SELECT GROUP_CONCAT(CONCAT_WS(' ', column_name, column_type, IF(is_nullable = 'YES', 'NULL', "
           "'NOT NULL'), CONCAT('DEFAULT ', IFNULL(column_default, 'NULL')), NULLIF(extra, ''), "
           "CONCAT('COLLATE ', collation_name)) ORDER BY ordinal_position SEPARATOR '\\n') "
           "FROM information_schema.columns" +
           where(schema, table);
}

std::string keysQuery(const std::string &schema, const std::string &table)
{
    // The inner query makes one line per index with its columns in index order, for example
    // "PRIMARY UNIQUE (a, b)". The outer one sorts these lines by their text, so the order in
    // which the keys were created does not count as a difference.
    return "SELECT GROUP_CONCAT(k ORDER BY k SEPARATOR '\\n') FROM (SELECT CONCAT(index_name, "
           "IF(MIN(non_unique) = 0, ' UNIQUE', ''), ' (', GROUP_CONCAT(column_name ORDER BY seq_in_index "
           "SEPARATOR ', '), ')') AS k FROM information_schema.statistics" +
           where(schema, table) + " GROUP BY index_name) AS table_keys";
}

std::vector<std::string> lines(const std::optional<std::string> &text)
{
    std::vector<std::string> result;
    // No value means an empty list, whereas an empty text would give a list of one empty line.
    if (!text)
        return result;
    std::size_t start = 0;
    for (std::size_t at; (at = text->find('\n', start)) != std::string::npos; start = at + 1)
        result.push_back(text->substr(start, at - start));
    result.push_back(text->substr(start));
    return result;
}

std::string firstWord(const std::string &line)
{
    // A line without a space is returned whole, since find then gives npos and substr takes
    // everything.
    return line.substr(0, line.find(' '));
}

std::string joined(const std::vector<std::string> &items, const std::string &separator)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// What differs between two lists of definitions, each led by its name: the missing ones, the
// extra ones, those defined otherwise, and the order. Empty when they are the same.
std::string listDifference(const std::vector<std::string> &expected, const std::vector<std::string> &actual)
{
    // Equality includes the order, so past this point there is a difference to describe and the
    // result is never empty.
    if (expected == actual)
        return {};
    // Definitions are paired by their first word, the column or index name, so a changed
    // definition is told apart from a missing one.
    const auto find = [](const std::vector<std::string> &list, const std::string &name) {
        return std::find_if(list.begin(), list.end(),
                            [&name](const std::string &line) { return firstWord(line) == name; });
    };
    std::vector<std::string> parts;
    // With "id int" and "nev char(5)" expected, and "id int", "nev char(9)" and "x int" found,
    // this loop gives "nev char(9) (várt: nev char(5))" and the next one adds "fölösleges: x int".
    for (const std::string &line : expected) {
        const auto there = find(actual, firstWord(line));
        if (there == actual.end())
            parts.push_back("hiányzik: " + line);
        else if (*there != line)
            parts.push_back(*there + " (várt: " + line + ")");
    }
    for (const std::string &line : actual)
        if (find(expected, firstWord(line)) == expected.end())
            parts.push_back("fölösleges: " + line);
    // Every name was found on both sides with the same definition, yet the lists are unequal, so
    // what remains is their order.
    if (parts.empty())
        parts.push_back("más a sorrend");
    return joined(parts, "; ");
}

void compareValue(StatusReport &report, const std::string &name, const std::string &what,
                  const std::optional<std::string> &expected, const std::optional<std::string> &actual)
{
    const std::string shown = actual.value_or("ismeretlen");
    // Two missing values count as equal and pass, shown as "ismeretlen"; a missing one against a
    // present one differs.
    if (expected == actual)
        report.checks.push_back({name, true, what + ": " + shown});
    else
        report.checks.push_back(
            {name, false, what + ": " + shown + " (várt: " + expected.value_or("ismeretlen") + ")"});
}

void compareList(StatusReport &report, const std::string &name, const std::string &what,
                 const std::vector<std::string> &expected, const std::vector<std::string> &actual)
{
    const std::string difference = listDifference(expected, actual);
    if (difference.empty()) {
        // When all is well, just the names are listed, as the full definitions would make the line
        // long.
        std::vector<std::string> names;
        for (const std::string &line : actual)
            names.push_back(firstWord(line));
        report.checks.push_back({name, true, what + ": rendben (" + joined(names, ", ") + ")"});
    } else {
        report.checks.push_back({name, false, what + ": " + difference});
    }
}

void checkTables(BatchRunner &runner, StatusReport &report)
{
    const std::vector<SeededTable> tables = seededTables(runner);
    // Lives until the function ends, so the expected side can be queried for every table, and is
    // dropped on return or when a query throws.
    const ScratchDatabase scratch(runner);
    for (const SeededTable &table : tables) {
        const std::string &t = table.table;
        // Nothing further is compared for a missing table, which would otherwise repeat the same
        // fault as wrong engine, columns and keys.
        if (!table.exists) {
            report.checks.push_back({"table:" + t, false, t + " tábla: hiányzik"});
            continue;
        }
        report.checks.push_back({"table:" + t, true, t + " tábla: megvan"});
        // The scratch database gives the expected value and fenkard the actual one; swapping them
        // would turn the "várt" texts around.
        compareValue(report, "engine:" + t, t + " tábla motorja",
                     runner.firstValue(engineQuery(scratch.name(), t)),
                     runner.firstValue(engineQuery("fenkard", t)));
        compareValue(report, "collation:" + t, t + " tábla karakterkészlete",
                     runner.firstValue(collationQuery(scratch.name(), t)),
                     runner.firstValue(collationQuery("fenkard", t)));
        compareList(report, "columns:" + t, t + " tábla oszlopai",
                    lines(runner.firstValue(columnsQuery(scratch.name(), t))),
                    lines(runner.firstValue(columnsQuery("fenkard", t))));
        compareList(report, "keys:" + t, t + " tábla kulcsai",
                    lines(runner.firstValue(keysQuery(scratch.name(), t))),
                    lines(runner.firstValue(keysQuery("fenkard", t))));
        const std::string rows = t + " tábla sorai: " + std::to_string(table.rows);
        // Passes with the seed row alone. Three rows with the seed row among them fail as having
        // extra rows; an empty table, or one row that is not the seed row, fails as lacking it.
        if (table.rows == 1 && table.seedRowThere)
            report.checks.push_back({"rows:" + t, true, rows + ", csak a kezdősor"});
        else if (table.seedRowThere)
            report.checks.push_back({"rows:" + t, false, rows + ", a kezdősoron kívül is van sor"});
        else
            report.checks.push_back({"rows:" + t, false, rows + ", a kezdősor hiányzik"});
    }
}

void checkAccount(BatchRunner &runner, StatusReport &report)
{
    const std::string who = "a fenkard@localhost szolgáltatási fiók";
    // A missing account ends the checks here, since there are no rights or login to look at.
    if (runner.firstValue(statements::accountCountQuery("'fenkard'")) == "0") {
        report.checks.push_back({"account", false, who + ": hiányzik"});
        return;
    }
    report.checks.push_back({"account", true, who + ": megvan"});

    // Takes the first line of SHOW GRANTS, which holds the global rights, and compares just its
    // beginning.
    const std::string grants = runner.firstValue(statements::showGrantsQuery(serviceAccount)).value_or("");
    if (grants.starts_with(statements::everythingGranted)) {
        report.checks.push_back({"privileges", true, who + " globális jogai: ALL PRIVILEGES"});
    } else {
        // Asked only to tell the reader what the account does hold. The grantee column stores the
        // quotes as part of the name, hence the escaped ones; with no matching row GROUP_CONCAT
        // gives NULL, shown as "nincs".
        const std::optional<std::string> held = runner.firstValue(
            "SELECT GROUP_CONCAT(privilege_type ORDER BY privilege_type SEPARATOR ', ') FROM "
            "information_schema.user_privileges WHERE grantee = '\\'fenkard\\'@\\'localhost\\''");
        report.checks.push_back(
            {"privileges", false,
             who + " globális jogai: " + held.value_or("nincs") + " (várt: ALL PRIVILEGES)"});
    }

    const std::string login = who + " belépése a beállított jelszóval";
    // A bad password setting or a refused login becomes a failed check, so the lines gathered so
    // far are still reported.
    try {
        const std::optional<std::string> password = servicePasswordFromEnvironment();
        if (!password) {
            // Recorded as passed although not tried, so a missing password setting alone does not
            // make the whole report fail.
            report.checks.push_back({"login", true,
                                     login + ": nem ellenőrizhető, mert nincs jelszó-beállítás (" +
                                         servicePasswordFileVariable + " vagy " + servicePasswordVariable +
                                         ")"});
            return;
        }
        checkServicePassword(*password);
        // The query is just a vehicle: its result is ignored, and what counts is that logging in
        // as the account does not throw.
        runner.firstValueAs("fenkard", *password, "SELECT 1");
        report.checks.push_back({"login", true, login + ": sikerült"});
    } catch (const std::exception &error) {
        report.checks.push_back({"login", false, login + ": nem sikerült: " + error.what()});
    }
}

} // namespace

StatusReport serverStatus(BatchRunner &runner)
{
    StatusReport report;
    const bool database = runner.firstValue("SELECT COUNT(*) FROM information_schema.schemata WHERE "
                                            "schema_name = 'fenkard'") == "1";
    report.checks.push_back(
        {"database", database, database ? "fenkard adatbázis: megvan" : "fenkard adatbázis: hiányzik"});
    // Runs even when the database is missing, so the report still has a line for each table.
    checkTables(runner, report);
    checkAccount(runner, report);
    return report;
}

} // namespace fenkard
