// Create's tables as the server holds them against create's CREATE TABLE texts.
#include "base/text.h"
#include "look/datacheck.h"
#include "schema/statements.h"
#include "schema/tabledefinition.h"
#include "status/statusparts.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>

namespace fenkard::status {

namespace {

using State = StatusCheck::State;

// A column or key as both sides are compared: its name, the line shown for it, and what counts
// in the comparison (for columns a default of 0 equals 0.00, so it is not the line itself).
struct Item {
    // listDifference pairs the two sides by this name and takes the first hit, so a name must
    // occur once in a list.
    std::string name;
    // For the report only; two items whose shown lines differ can still be equal.
    std::string shown;
    // Equality of this text decides. Keys and constraints put their shown line here as well,
    // columns the text from comparedColumn.
    std::string compared;
};

// How this server writes what information_schema shows, where servers differ.
struct ServerWriting {
    // When set, a bare word in column_default is a number, NULL or an expression; when not, the
    // value arrives as it is and nothing is unquoted.
    bool quotedDefaults; // MariaDB 10.2.7 and later quote a string default and write NULL as NULL
    bool integerWidths;  // MySQL 8.0.19 and later drop int(10)'s display width
};

ServerWriting writingOf(BatchRunner &runner)
{
    const bool mariaDB = runner.serverIsMariaDB();
    const unsigned long version = runner.serverVersion();
    // Versions are major * 10000 + minor * 100 + patch, so 10.2.7 is 100207 and 8.0.19 is 80019.
    // The server kind has to be asked as well: MariaDB 10 numbers lie above 80019, yet MariaDB
    // keeps the widths.
    return {mariaDB && version >= 100207, mariaDB || version < 80019};
}

std::string lower(std::string text)
{
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values, which bytes above 127 can be in a plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The name must end the text or be followed by "(" or a space: "int(10) unsigned" is numeric,
// while a longer word that merely starts with "int" is not. Types are expected in lower case.
bool numericType(const std::string &type)
{
    for (const char *numeric : {"tinyint", "smallint", "mediumint", "int", "integer", "bigint", "float",
                                "double", "real", "decimal", "numeric"})
        if (type.starts_with(numeric) &&
            (type.size() == std::string_view(numeric).size() ||
             type[std::string_view(numeric).size()] == '(' || type[std::string_view(numeric).size()] == ' '))
            return true;
    return false;
}

bool integerType(const std::string &type)
{
    // Among the names numericType accepts, just the integer ones contain "int"; asking it first
    // keeps out others such as "point".
    return numericType(type) && type.find("int") != std::string::npos;
}

// Binary and blob types are absent on purpose of the comparison: they have no collation, so
// expectedColumns must not expect one for them.
bool characterType(const std::string &type)
{
    for (const char *text : {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set"})
        if (type.starts_with(std::string(text) + "(") || type == text)
            return true;
    return false;
}

// int(10) unsigned as MySQL 8.0.19 and later write it: int unsigned.
std::string withoutDisplayWidth(const std::string &type)
{
    const std::size_t open = type.find('(');
    const std::size_t close = type.find(')');
    // The parentheses of decimal(10,2) hold precision and scale, which are part of the type, so
    // anything but an integer type is returned unchanged.
    if (!integerType(type) || open == std::string::npos || close == std::string::npos)
        return type;
    // For "int(10) unsigned" open is 3 and close is 6, which leaves "int" and " unsigned".
    return type.substr(0, open) + type.substr(close + 1);
}

// What a default compares as: numbers by value (0 and 0.00 are one), strings by their text, an
// expression (current_timestamp()) by its text, kept apart from a string of the same letters.
std::string comparedDefault(const std::string &type, const std::optional<std::string> &value, bool expression)
{
    // Cannot be mistaken for a default whose text is "none", since that one comes out as
    // "text:none".
    if (!value)
        return "none";
    if (numericType(type)) {
        double number = 0;
        const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
        // The whole text must be a number. If anything is left over after the digits, the default
        // is compared as text below.
        if (error == std::errc() && end == value->data() + value->size()) {
            char canonical[32];
            // Without a precision std::to_chars writes the shortest form that reads back as the
            // same double: "0" and "0.00" both give "number:0", "1.50" gives "number:1.5". That
            // form always fits in 32 characters.
            const auto written = std::to_chars(canonical, canonical + sizeof canonical, number);
            return "number:" + std::string(canonical, written.ptr);
        }
    }
    return (expression ? "expression:" : "text:") + *value;
}

// A string default as MariaDB writes it, between quotes, its quote doubled and its backslash
// escaped, back to its value.
std::string unquoted(const std::string &quoted)
{
    std::string value;
    // Starts after the opening quote and stops before the closing one; the caller has checked that
    // both are there.
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        // Skips the first character of an escaped pair so that the second is taken as it stands:
        // 'it''s' becomes it's. The bound on i + 2 keeps the last inner character from being
        // paired with the closing quote.
        if ((quoted[i] == '\\' || (quoted[i] == '\'' && quoted[i + 1] == '\'')) && i + 2 < quoted.size())
            ++i;
        value += quoted[i];
    }
    return value;
}

// Builds the line for people to read. A missing default leaves out DEFAULT altogether, while an
// empty string default still shows as DEFAULT ''.
std::string columnLine(const std::string &name, const std::string &type, bool notNull,
                       const std::optional<std::string> &shownDefault, const std::string &extra,
                       const std::optional<std::string> &collation, const std::string &comment)
{
    std::string line = name + " " + type + (notNull ? " NOT NULL" : " NULL");
    if (shownDefault)
        line += " DEFAULT " + *shownDefault;
    if (!extra.empty())
        line += " " + extra;
    if (collation)
        line += " COLLATE " + *collation;
    if (!comment.empty())
        line += " COMMENT '" + comment + "'";
    return line;
}

std::string comparedColumn(const std::string &type, bool notNull, const std::string &defaultKey,
                           const std::string &extra, const std::optional<std::string> &collation,
                           const std::string &comment)
{
    // Both sides must pass through here so that the fields stand in the same order. The separator
    // is a control character, which keeps neighbouring fields from running together. The case of
    // extra does not count, and "-" stands for a column without a collation.
    return joined(
        {type, notNull ? "NOT NULL" : "NULL", defaultKey, lower(extra), collation.value_or("-"), comment},
        "\x1f");
}

std::vector<Item> expectedColumns(const TableDefinition &table, const std::optional<std::string> &collation,
                                  const ServerWriting &writing)
{
    std::vector<Item> items;
    for (const ColumnDefinition &column : table.columns) {
        // The width is dropped on the expected side, since a server that no longer writes int(10)
        // could never match it.
        const std::string type = writing.integerWidths ? column.type : withoutDisplayWidth(column.type);
        // The server gives a NULL collation_name for columns that hold no text, so nothing may be
        // expected there either.
        const std::optional<std::string> columnCollation =
            characterType(type) ? collation : std::optional<std::string>();
        // Auto_increment is the one extra that is expected; any other that the server reports,
        // such as an ON UPDATE clause, makes the column differ.
        const std::string extra = column.autoIncrement ? "auto_increment" : "";
        std::optional<std::string> shownDefault;
        if (column.defaultValue)
            shownDefault = numericType(type) ? *column.defaultValue : "'" + *column.defaultValue + "'";
        // The empty comment is an expectation too: a comment put on a column on the server is a
        // difference. The default goes in as a plain value, so an expression on the server with
        // the same letters does not equal it.
        items.push_back(
            {column.name,
             columnLine(column.name, type, column.notNull, shownDefault, extra, columnCollation, ""),
             comparedColumn(type, column.notNull, comparedDefault(type, column.defaultValue, false), extra,
                            columnCollation, "")});
    }
    return items;
}

// The columns of create's tables as the server holds them, by table, in their order.
std::map<std::string, std::vector<Item>> serverColumns(BatchRunner &runner, const std::string &tableList,
                                                       const ServerWriting &writing)
{
    // The query's order by ordinal_position is kept within each table's list, and listDifference
    // relies on it to notice moved columns.
    std::map<std::string, std::vector<Item>> columns;
    for (const ResultRow &row :
         runner.rows("SELECT table_name, column_name, column_type, is_nullable, column_default, extra, "
                     "collation_name, column_comment FROM information_schema.columns WHERE table_schema = "
                     "'fenkard' AND table_name IN (" +
                     tableList + ") ORDER BY table_name, ordinal_position")) {
        const std::string name = row[1].value_or("");
        const std::string type = row[2].value_or("");
        // Anything but YES, a NULL included, counts as NOT NULL.
        const bool notNull = row[3] != "YES";
        const std::optional<std::string> &written = row[4];
        // The two are kept apart: written is shown as the server gave it, value is what gets
        // compared.
        std::optional<std::string> value = written;
        bool expression = false;
        if (writing.quotedDefaults && written) {
            // Bare NULL means there is no default. The string 'NULL' arrives with its quotes, so
            // it takes the next branch and stays a value.
            if (*written == "NULL")
                value.reset();
            else if (written->size() >= 2 && written->front() == '\'' && written->back() == '\'')
                value = unquoted(*written);
            else
                expression = !numericType(type);
        }
        const std::string extra = row[5].value_or("");
        const std::string comment = row[7].value_or("");
        columns[row[0].value_or("")].push_back(
            {name, columnLine(name, type, notNull, written, extra, row[6], comment),
             comparedColumn(type, notNull, comparedDefault(type, value, expression), extra, row[6],
                            comment)});
    }
    return columns;
}

// The comment is appended without a space, so callers pass it with its own leading one. A unique
// key reads like "PRIMARY UNIQUE BTREE (id)".
std::string keyLine(const std::string &name, bool unique, const std::string &type,
                    const std::vector<std::string> &parts, const std::string &comment)
{
    return name + (unique ? " UNIQUE " : " ") + type + " (" + joined(parts, ", ") + ")" + comment;
}

// A key's index type when the text names none: the engine's default.
std::string defaultIndexType(const std::string &engine)
{
    // The engine name comes from the CREATE TABLE text, where its case is free. HEAP is the older
    // name of MEMORY, whose indexes are hashes unless told otherwise.
    const std::string name = lower(engine);
    return name == "memory" || name == "heap" ? "HASH" : "BTREE";
}

std::vector<Item> expectedKeys(const TableDefinition &table)
{
    std::vector<Item> items;
    for (const KeyDefinition &key : table.keys) {
        std::vector<std::string> parts;
        // A prefix of 0 means the whole column and adds nothing; a prefix of 20 on a column c
        // gives "c(20)", the same form serverKeys builds from sub_part.
        for (const KeyPart &part : key.parts)
            parts.push_back(part.column + (part.prefix ? "(" + std::to_string(part.prefix) + ")" : ""));
        // This line is also what is compared, so its format must stay the same as the one in
        // serverKeys: a change on one side alone would make every key differ.
        const std::string line = keyLine(key.name, key.unique, defaultIndexType(table.engine), parts, "");
        items.push_back({key.name, line, line});
    }
    return items;
}

// The keys of create's tables as the server holds them, by table: each key's columns with their
// prefix lengths and order, its uniqueness, index type and comments.
std::map<std::string, std::vector<Item>> serverKeys(BatchRunner &runner, const std::string &tableList)
{
    // MariaDB 10.6 can keep a key that the optimizer ignores, and 10.2 CHECK constraints: create
    // makes neither, so each shows as a difference of the keys.
    const bool mariaDB = runner.serverIsMariaDB();
    // The ignored column exists only on such servers, and naming it elsewhere would fail the
    // query. The literal 'NO' takes its place there, so row[9] can be read in both cases.
    const bool ignorable = mariaDB && runner.serverVersion() >= 100600;
    struct Key {
        bool unique = false;
        std::string type;
        std::vector<std::string> parts;
        std::string comment;
    };
    std::map<std::string, std::map<std::string, Key>> keys;
    for (const ResultRow &row : runner.rows(
             "SELECT table_name, index_name, non_unique, column_name, sub_part, index_type, collation, "
             "index_comment, comment, " +
             std::string(ignorable ? "ignored" : "'NO'") +
             " FROM information_schema.statistics WHERE table_schema = 'fenkard' AND table_name IN (" +
             tableList + ") ORDER BY table_name, index_name, seq_in_index")) {
        // There is one row for each column of a key. The first row creates the entry and the later
        // ones append to its parts, in key order thanks to seq_in_index.
        Key &key = keys[row[0].value_or("")][row[1].value_or("")];
        key.unique = row[2] == "0";
        key.type = row[5].value_or("");
        key.parts.push_back(row[3].value_or("") + (row[4] ? "(" + *row[4] + ")" : "") +
                            (row[6] == "D" ? " DESC" : ""));
        // Index comment, comment and the ignored mark belong to the whole key, so each of its rows
        // sets the same text again. Expected keys have none of these, hence any of them is a
        // difference.
        key.comment = (row[7].value_or("").empty() ? "" : " COMMENT '" + *row[7] + "'") +
                      (row[8].value_or("").empty() ? "" : " (" + *row[8] + ")") +
                      (row[9] == "YES" ? " IGNORED" : "");
    }
    std::map<std::string, std::vector<Item>> items;
    for (const auto &[table, tableKeys] : keys)
        for (const auto &[name, key] : tableKeys) {
            const std::string line = keyLine(name, key.unique, key.type, key.parts, key.comment);
            items[table].push_back({name, line, line});
        }
    // MySQL's check_constraints view has no table_name column, so this query is for MariaDB alone.
    if (mariaDB)
        for (const ResultRow &row : runner.rows(
                 "SELECT table_name, constraint_name, check_clause FROM information_schema.check_constraints "
                 "WHERE constraint_schema = 'fenkard' AND table_name IN (" +
                 tableList + ") ORDER BY table_name, constraint_name")) {
            const std::string line =
                "CONSTRAINT " + row[1].value_or("") + " CHECK (" + row[2].value_or("") + ")";
            // The "CHECK " in front keeps a constraint from being paired with a key of the same
            // name. No such item is ever expected, so each is reported as superfluous.
            items[row[0].value_or("")].push_back({"CHECK " + row[1].value_or(""), line, line});
        }
    return items;
}

// What differs between two lists: the missing items, the extra ones, those defined otherwise, and
// the order. Empty when they are the same.
std::string listDifference(const std::vector<Item> &expected, const std::vector<Item> &actual)
{
    const auto find = [](const std::vector<Item> &list, const std::string &name) {
        return std::find_if(list.begin(), list.end(),
                            [&name](const Item &item) { return item.name == name; });
    };
    std::vector<std::string> parts;
    // Goes by name, so a renamed column shows up twice: once as missing here and once as
    // superfluous in the next loop.
    for (const Item &item : expected) {
        const auto there = find(actual, item.name);
        if (there == actual.end())
            parts.push_back("hiányzik: " + item.shown);
        else if (there->compared != item.compared)
            parts.push_back(there->shown + " (várt: " + item.shown + ")");
    }
    for (const Item &item : actual)
        if (find(expected, item.name) == expected.end())
            parts.push_back("fölösleges: " + item.shown);
    // Order is looked at only when nothing else differs. By then each name on one side is also on
    // the other, so with unique names the lists are equally long and actual[i] is within range.
    if (parts.empty()) {
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (expected[i].name != actual[i].name)
                return "más a sorrend";
        return {};
    }
    return joined(parts, "; ");
}

// Adds exactly one check: the differences if there are any, otherwise the names found, in the
// server's order for columns.
void compareList(StatusReport &report, const std::string &name, const std::string &what,
                 const std::vector<Item> &expected, const std::vector<Item> &actual)
{
    const std::string difference = listDifference(expected, actual);
    if (!difference.empty()) {
        report.add(name, State::Differs, what + ": " + difference);
        return;
    }
    std::vector<std::string> names;
    for (const Item &item : actual)
        names.push_back(item.name);
    report.add(name, State::Matches, what + ": rendben (" + joined(names, ", ") + ")");
}

void compareValue(StatusReport &report, const std::string &name, const std::string &what,
                  const std::optional<std::string> &expected, const std::optional<std::string> &actual)
{
    const std::string shown = actual.value_or("ismeretlen");
    // The optionals are compared as they are: a value missing on both sides matches, one missing
    // on a single side differs. The text comparison is exact, case included.
    if (expected == actual)
        report.add(name, State::Matches, what + ": " + shown);
    else
        report.add(name, State::Differs,
                   what + ": " + shown + " (várt: " + expected.value_or("ismeretlen") + ")");
}

// The order in which keys are listed carries no meaning. Sorting both sides keeps listDifference
// from reporting it, which is why columns are not passed through here.
std::vector<Item> sortedByName(std::vector<Item> items)
{
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.name < b.name; });
    return items;
}

// A table's comment and the options information_schema gathers (row format, checksum,
// partitioning, ...): create sets none of them.
std::string optionsOf(const ServerTable &table)
{
    std::vector<std::string> options;
    if (!table.comment.empty())
        options.push_back("COMMENT='" + table.comment + "'");
    if (!table.options.empty())
        options.push_back(table.options);
    // "nincs" is also the expected value checkTables passes to compareValue, so the two must be
    // changed together.
    return options.empty() ? "nincs" : joined(options, " ");
}

// The collation a table gets from DEFAULT CHARSET=charset on this server, where utf8 may stand for
// utf8mb3 or utf8mb4; the server answers without making anything.
std::optional<std::string> defaultCollation(BatchRunner &runner, const std::string &charset)
{
    // The name is put into the SELECT as it stands, because a character set cannot be given there
    // as a string. An empty name or one with other characters throws before the server is asked.
    if (charset.empty() ||
        charset.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
        throw std::logic_error("CREATE TABLE statement: no plain character set name: " + charset);
    // Converting to a character set without naming a collation yields that set's default one,
    // which COLLATION then names.
    return runner.firstValue("SELECT COLLATION(CONVERT('' USING " + charset + "))");
}

void checkTriggers(StatusReport &report, const std::string &table,
                   const std::optional<std::vector<ServerTrigger>> &triggers)
{
    const std::string what = table + " tábla triggerei";
    // Not being allowed to see triggers must not pass for having none, so this case gets NotMade
    // rather than Matches.
    if (!triggers) {
        report.add("triggers:" + table, State::NotMade, what + ": " + missingRight("TRIGGER", "fenkard"));
        return;
    }
    std::vector<std::string> found;
    for (const ServerTrigger &trigger : *triggers)
        if (trigger.table == table)
            found.push_back(trigger.name);
    if (found.empty())
        report.add("triggers:" + table, State::Matches, what + ": nincs");
    else
        report.add("triggers:" + table, State::Differs, what + ": " + joined(found, ", ") + " (várt: nincs)");
}

// Create leaves one row, its seed row. Rows the application wrote (or took away) are what a
// prepared database is for: a note, naming what a create would replace, not a difference. A table
// of one row that could not be held against the seed row is not judged; the rows of a table that
// is not as create makes it differ with it.
void checkRows(StatusReport &report, const SeededTable &table)
{
    const std::string name = "rows:" + table.table;
    const std::string rows = table.table + " tábla sorai: " + std::to_string(table.rows);
    // The branches depend on their order. A single row is settled first if it is the seed row or
    // could not be compared; after that a table not as created differs, and what remains is
    // application data or an empty table.
    if (table.rows == 1 && table.seedRowThere) {
        report.add(name, State::Matches, rows + ", csak a kezdősor");
    } else if (table.rows == 1 && !table.compared) {
        report.add(name, State::NotMade, rows + ", hogy a kezdősor-e: " + table.whyNotCompared);
    } else if (table.rows > 0 && table.compared && !table.asCreated) {
        report.add(name, State::Differs,
                   rows + ", a tábla nem olyan, amilyet a létrehozás készít, így minden sora adat");
    } else {
        // Create leaves one row, so among several uncompared rows at least one is not the seed
        // row. With 3 rows and the seed row present the first text is used; with 0 rows, or 1
        // compared row that is not the seed row, the second.
        const std::string data = table.seedRowThere || (table.rows > 1 && !table.compared)
                                     ? "a kezdősoron kívül is van sor"
                                     : "a kezdősor hiányzik";
        // The state is Matches even when the seed row is gone; the note of the same name carries
        // what a create would do.
        report.add(name, State::Matches, rows + ", " + data + " (az alkalmazás adatai)");
        report.notes.push_back({name, table.table + " tábla: " + std::to_string(table.rows) + " sor, " +
                                          data +
                                          "; egy create ezeket a kezdősorra cserélné (előtte másolatot "
                                          "készít róluk)"});
    }
}

} // namespace

void checkTables(BatchRunner &runner, StatusReport &report, const std::vector<ServerTable> &tables,
                 const std::optional<std::vector<ServerTrigger>> &triggers,
                 const std::vector<SeededTable> &seeded)
{
    // Becomes the inside of an SQL IN list, such as 'a', 'b'. The names come from create's own
    // scripts and are quoted without escaping.
    std::string tableList;
    for (const statements::TableScript &script : statements::tableScripts())
        tableList += (tableList.empty() ? "'" : ", '") + script.table + "'";
    const ServerWriting writing = writingOf(runner);
    std::map<std::string, std::vector<Item>> columns;
    std::map<std::string, std::vector<Item>> keys;
    // With no tables there is nothing to read, and the loop below reports each one as missing.
    if (!tables.empty()) {
        columns = serverColumns(runner, tableList, writing);
        keys = serverKeys(runner, tableList);
    }
    // Keeps the server from being asked again for each table with the same character set. An
    // unknown answer is stored too, since contains looks at the key and not at the value.
    std::map<std::string, std::optional<std::string>> collations; // by character set

    for (const statements::TableScript &script : statements::tableScripts()) {
        const std::string &t = script.table;
        const auto table = std::find_if(tables.begin(), tables.end(),
                                        [&t](const ServerTable &candidate) { return candidate.name == t; });
        if (table == tables.end()) {
            report.add("table:" + t, State::Differs, t + " tábla: hiányzik");
            // A missing table gets this one check only; its columns, keys, triggers and rows would
            // just repeat the same difference.
            continue;
        }
        // A view or a system-versioned table under this name also stops here, since the further
        // comparisons are meant for a plain table.
        if (table->type != "BASE TABLE") {
            report.add("table:" + t, State::Differs, t + " tábla: " + table->type + " (várt: BASE TABLE)");
            continue;
        }
        report.add("table:" + t, State::Matches, t + " tábla: megvan");

        const TableDefinition expected = tableDefinitionOf(script.create);
        if (!collations.contains(expected.charset))
            collations[expected.charset] = defaultCollation(runner, expected.charset);
        // The reference stays valid because a std::map does not move its elements when others are
        // added.
        const std::optional<std::string> &collation = collations[expected.charset];
        compareValue(report, "engine:" + t, t + " tábla motorja", expected.engine, table->engine);
        compareValue(report, "collation:" + t, t + " tábla karakterkészlete", collation, table->collation);
        compareValue(report, "options:" + t, t + " tábla megjegyzése és beállításai (sorformátum, ...)",
                     std::string("nincs"), optionsOf(*table));
        // If the server returned no rows for t, columns[t] creates an empty list and each expected
        // column is reported as missing.
        compareList(report, "columns:" + t, t + " tábla oszlopai",
                    expectedColumns(expected, collation, writing), columns[t]);
        compareList(report, "keys:" + t, t + " tábla kulcsai", sortedByName(expectedKeys(expected)),
                    sortedByName(keys[t]));
        checkTriggers(report, t, triggers);
        // A table without an entry in seeded gets no check of its rows.
        for (const SeededTable &rows : seeded)
            if (rows.table == t)
                checkRows(report, rows);
    }
}

} // namespace fenkard::status
