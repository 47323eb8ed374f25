#include "precheck.h"

#include "lossstatements.h"
#include "statements.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace fenkard {

namespace {

// What the login's rights say, as far as the server lists them.
struct LoginRights {
    bool listed = false; // false: a role is active, or the login's own rights are not listed
    std::string account;
    bool createUser = false;
    bool createUserGrantable = false;
    bool dropFenkard = false;
    bool deleteMysql = false;
};

LoginRights loginRights(BatchRunner &runner)
{
    // Other servers list their rights in other ways: the server itself then says what is missing,
    // at the first statement, before any table is touched.
    if (!runner.serverIsMariaDB())
        return {};
    const std::vector<ResultRow> found = runner.rows(statements::loginRightsQuery());
    if (found.size() != 1 || found.front().size() != 7)
        return {};
    const ResultRow &row = found.front();
    std::vector<unsigned long long> counts;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string digits = row[i].value_or("");
        unsigned long long value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return {};
        counts.push_back(value);
    }
    if (counts[0] != 0 || counts[1] == 0)
        return {};
    return {true, row[6].value_or(""), counts[2] > 0, counts[3] > 0, counts[4] > 0, counts[5] > 0};
}

const char *const unchanged = " Semmi sem változott.";
const char *const grantLoginHint =
    " (Egy asztali felhasználónak ezt a sudo fenkard-setup-cli grant-login adja meg.)";

} // namespace

std::vector<std::string> checkBeforeCreate(BatchRunner &runner)
{
    std::vector<std::string> existing;
    const std::vector<ResultRow> objects = runner.rows(statements::fenkardTablesQuery());
    for (const statements::TableScript &table : statements::tableScripts()) {
        for (const ResultRow &object : objects) {
            // Names compared exactly: the server may match them regardless of case.
            if (object.size() != 2 || object[0] != table.table)
                continue;
            const std::string kind = object[1].value_or("");
            // DROP TABLE removes a view or sequence only by chance or not at all, and the CREATE
            // TABLE after it would fail with four tables gone.
            if (kind != "BASE TABLE" && kind != "SYSTEM VERSIONED")
                throw std::runtime_error("A fenkard adatbázisban a " + table.table + " nem tábla, hanem " +
                                         (kind == "VIEW" ? std::string("nézet (VIEW)") : kind) +
                                         ": a létrehozás nem tudná a helyére tenni a táblát. Nevezze át vagy "
                                         "törölje, majd próbálja újra." +
                                         unchanged);
            existing.push_back(table.table);
        }
    }
    const LoginRights rights = loginRights(runner);
    if (rights.listed && !(rights.createUser && rights.createUserGrantable))
        throw std::runtime_error("A belépő fióknak (" + rights.account +
                                 ") nincs globális CREATE USER joga továbbadási joggal (WITH GRANT OPTION), "
                                 "így nem adhat jogot a " +
                                 std::string(statements::serviceUser) + "@" + statements::serviceHost +
                                 " szolgáltatási fióknak." + grantLoginHint + unchanged);
    return existing;
}

void checkBeforeRemoval(BatchRunner &runner, bool dropsAccount)
{
    const LoginRights rights = loginRights(runner);
    if (!rights.listed)
        return;
    if (!rights.dropFenkard)
        throw std::runtime_error("A belépő fióknak (" + rights.account +
                                 ") nincs DROP joga a fenkard adatbázisra, így nem törölheti." +
                                 grantLoginHint + unchanged);
    if (dropsAccount && !rights.createUser && !rights.deleteMysql)
        throw std::runtime_error("A belépő fióknak (" + rights.account +
                                 ") nincs CREATE USER joga, így nem törölheti a " +
                                 std::string(statements::serviceUser) + "@" + statements::serviceHost +
                                 " szolgáltatási fiókot." + grantLoginHint + unchanged);
}

} // namespace fenkard
