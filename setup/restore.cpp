/*
 * Puts a dump of the database fenkard back, in separate steps. planRestore scans the file line by
 * line for the statements that replace objects, refuses a file that selects another database, and
 * asks the server which of the objects exist now. describeRestore turns that plan into a text, and
 * restoreCopy feeds the file to the client program. Planning and describing change nothing on the
 * server. restoreCopy does not look at the plan, so the checks on the file hold only if
 * planRestore ran on it first.
 */
#include "restore.h"

#include "clientprogram.h"
#include "count.h"
#include "filedescriptor.h"
#include "lossstatements.h"
#include "statements.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>

namespace fenkard {

namespace {

// The name between back quotes that starts at or after from, back quotes doubled inside; nullopt
// when there is none.
std::optional<std::string> quotedName(const std::string &line, std::size_t from)
{
    const auto open = line.find('`', from);
    if (open == std::string::npos)
        return std::nullopt;
    std::string name;
    // A doubled back quote stands for one in the name, a single one ends it: `a``b` gives a`b. A
    // name still open at the end of the line counts as none.
    for (std::size_t at = open + 1; at < line.size(); ++at) {
        if (line[at] != '`') {
            name += line[at];
            continue;
        }
        if (at + 1 < line.size() && line[at + 1] == '`') {
            name += '`';
            ++at;
            continue;
        }
        return name;
    }
    return std::nullopt;
}

// The statements by which a dump replaces an object: each starts a line of its own.
struct Replacing {
    const char *start;
    CopiedObject::Kind kind;
};

// Matched exactly, version comments and case included, so a dump that writes one of these
// differently is not recognised. Each start ends with the back quote that opens the name;
// planRestore relies on that.
const Replacing replacing[] = {
    {"DROP TABLE IF EXISTS `", CopiedObject::Kind::Table},
    {"/*!50001 DROP VIEW IF EXISTS `", CopiedObject::Kind::View},
    {"DROP SEQUENCE IF EXISTS `", CopiedObject::Kind::Sequence},
    {"/*!50003 DROP PROCEDURE IF EXISTS `", CopiedObject::Kind::Routine},
    {"/*!50003 DROP FUNCTION IF EXISTS `", CopiedObject::Kind::Routine},
    {"/*!50106 DROP EVENT IF EXISTS `", CopiedObject::Kind::Event},
};

// Keeps one entry for each name and kind, in the order of the file. Objects of different kinds may
// share a name, such as a table and an event, so a name match alone does not end the search. A
// procedure and a function of one name share an entry, as both are Routine.
void note(std::vector<CopiedObject> &objects, CopiedObject::Kind kind, const std::string &name)
{
    for (CopiedObject &object : objects) {
        if (object.name != name)
            continue;
        // A view's dump first makes a stand-in table of its name.
        if (kind == CopiedObject::Kind::View && object.kind == CopiedObject::Kind::Table)
            object.kind = kind;
        if (object.kind == kind)
            return;
    }
    objects.push_back({kind, name});
}

const char *kindWord(CopiedObject::Kind kind)
{
    switch (kind) {
    case CopiedObject::Kind::Table:
        return "tábla";
    case CopiedObject::Kind::View:
        return "nézet";
    case CopiedObject::Kind::Sequence:
        return "sorozat";
    case CopiedObject::Kind::Routine:
        return "eljárás";
    case CopiedObject::Kind::Event:
        return "esemény";
    }
    return "";
}

std::string listed(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

} // namespace

RestorePlan planRestore(BatchRunner &runner, const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("A(z) " + file + " nem olvasható (" + std::strerror(errno) + ")");
    RestorePlan plan{file, {}};
    // Set only by a USE line; CREATE DATABASE names the database without selecting it.
    bool selected = false;
    for (std::string line; std::getline(in, line);) {
        // Only fenkard: a copy that selects another database would change that one.
        if (line.starts_with("USE `") || line.starts_with("CREATE DATABASE ")) {
            const std::optional<std::string> database = quotedName(line, 0);
            // An empty optional also differs from "fenkard", so a line whose name cannot be read
            // is refused too.
            if (database != "fenkard")
                throw std::runtime_error("A(z) " + file + " nem a fenkard adatbázis másolata (" +
                                         line.substr(0, 80) + ")");
            selected = selected || line.starts_with("USE `");
            continue;
        }
        // Starts the search at the prefix's last character, the opening back quote: "DROP TABLE IF
        // EXISTS `" is 22 long, so quotedName begins at offset 21.
        for (const Replacing &statement : replacing)
            if (line.starts_with(statement.start))
                if (const std::optional<std::string> name =
                        quotedName(line, std::strlen(statement.start) - 1))
                    note(plan.objects, statement.kind, *name);
    }
    // getline ends the loop on a read error just as at the end of the file; without this check a
    // half-read copy would give a plan that lacks objects.
    if (in.bad())
        throw std::runtime_error("A(z) " + file + " nem olvasható végig");
    if (!selected || plan.objects.empty())
        throw std::runtime_error("A(z) " + file +
                                 " nem a fenkard-setup által készített másolat: nem választja ki a fenkard "
                                 "adatbázist, vagy nincs benne tábla");

    std::vector<std::string> present;
    for (const ResultRow &row : runner.rows(statements::fenkardTablesQuery()))
        if (!row.empty() && row.front())
            present.push_back(*row.front());
    // The tables query does not list routines and events, so their exists stays false and
    // describeRestore must not take that to mean absent. Rows are counted only for a table that
    // exists, since the count query would fail on a missing one.
    for (CopiedObject &object : plan.objects) {
        if (object.kind == CopiedObject::Kind::Routine || object.kind == CopiedObject::Kind::Event)
            continue;
        object.exists = std::find(present.begin(), present.end(), object.name) != present.end();
        if (object.exists && object.kind == CopiedObject::Kind::Table)
            object.rows = countFrom(runner.firstValue(statements::rowCountQuery(object.name)));
    }
    return plan;
}

// Sorts the objects into replaced, made anew, and routines or events, whose present state is
// unknown. An existing table shows what would go, as in "naplo tábla (most 3 sor)".
std::string describeRestore(const RestorePlan &plan)
{
    std::vector<std::string> replaced, made, others;
    for (const CopiedObject &object : plan.objects) {
        std::string item = object.name + " " + kindWord(object.kind);
        if (object.kind == CopiedObject::Kind::Table && object.exists)
            item += " (most " + std::to_string(object.rows) + " sor)";
        if (object.kind == CopiedObject::Kind::Routine || object.kind == CopiedObject::Kind::Event)
            others.push_back(item);
        else
            (object.exists ? replaced : made).push_back(item);
    }
    std::string text = "A(z) " + plan.file + " visszatöltése a fenkard adatbázisban";
    if (!replaced.empty())
        text += " lecseréli ezeket, minden mostani soruk elvész: " + listed(replaced) + ";";
    if (!made.empty())
        text += " létrehozza ezeket: " + listed(made) + ";";
    if (!others.empty())
        text += " visszaállítja ezeket: " + listed(others) + ";";
    // Each group ends in a semicolon, and the last one becomes the full stop. This needs at least
    // one object, which planRestore ensures by refusing a copy without any; an empty plan would
    // lose the last letter of the opening words.
    text.back() = '.';
    return text;
}

void restoreCopy(const ProgramLogin &login, const std::string &file)
{
    // Opened before the program starts, so an unreadable file is reported while the database is
    // still untouched.
    const FileDescriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid())
        throw std::runtime_error("A(z) " + file + " nem olvasható (" + std::strerror(errno) + ")");
    ProgramRun run;
    try {
        // --sandbox: the client's own commands that reach the file system or a shell (\!, \., tee)
        // are refused, whatever the file holds; mariadb-dump's copies turn it on themselves.
        run = runClientProgram(restoreProgram, {"--batch", "--sandbox"}, login, input.get(), -1);
    } catch (const std::exception &error) {
        throw std::runtime_error(std::string("A visszatöltés nem indult el: ") + error.what());
    }
    // The client stops at the first statement that fails, and what ran before it stays done:
    // tables may already be dropped or only partly filled. Hence the message speaks of a part that
    // was not put back, unlike the one above for a run that did not start.
    if (run.exitCode != 0)
        throw std::runtime_error("A visszatöltés megállt, a másolat egy része nem került vissza: " +
                                 (run.lastError().empty()
                                      ? "a " + std::string(restoreProgram) + " hibát jelzett"
                                      : run.lastError()));
}

} // namespace fenkard
