#include "look/fingerprint.h"

#include "base/text.h"
#include "schema/lossstatements.h"
#include "schema/statements.h"

#include <algorithm>

namespace fenkard {

namespace {

std::string value(const ResultRow &row, std::size_t column)
{
    return column < row.size() ? row[column].value_or("NULL") : std::string("NULL");
}

// The object an entry is about: the word after the first.
std::string nameIn(const std::string &entry)
{
    const auto start = entry.find('\t') + 1;
    return entry.substr(start, entry.find('\t', start) - start);
}

} // namespace

Fingerprint fingerprintOfFenkard(BatchRunner &runner)
{
    Fingerprint print;
    std::vector<std::string> tables;
    print.objects = runner.rows(statements::fenkardObjectsQuery());
    for (const ResultRow &row : print.objects) {
        print.entries.push_back(value(row, 0) + "\t" + value(row, 1) + "\t" + value(row, 2));
        // A view holds no rows of its own; another session's temporary table is not listed at all.
        if (value(row, 0) == "table" && value(row, 2) != "VIEW" && value(row, 2) != "TEMPORARY")
            tables.push_back(value(row, 1));
    }
    if (tables.empty())
        return print;
    // Names as the server gives them back: `fenkard`.`name` becomes fenkard.name.
    for (const ResultRow &row : runner.rows(statements::checksumTablesQuery(tables)))
        print.entries.push_back("checksum\t" + value(row, 0).substr(std::string("fenkard.").size()) + "\t" +
                                value(row, 1));
    return print;
}

std::string changedObjects(const Fingerprint &before, const Fingerprint &now)
{
    std::vector<std::string> names;
    const auto note = [&names](const std::vector<std::string> &entries,
                               const std::vector<std::string> &other) {
        for (const std::string &entry : entries)
            if (std::find(other.begin(), other.end(), entry) == other.end() &&
                std::find(names.begin(), names.end(), nameIn(entry)) == names.end())
                names.push_back(nameIn(entry));
    };
    note(before.entries, now.entries);
    note(now.entries, before.entries);
    return joined(names);
}

} // namespace fenkard
