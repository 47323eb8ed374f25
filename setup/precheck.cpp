#include "precheck.h"

#include "statements.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <stdexcept>

namespace fenkard {

namespace {

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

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
    // Six counts, then the account, whose name may hold a comma.
    std::string text = runner.firstValue(statements::loginRightsQuery()).value_or("");
    std::vector<unsigned long long> counts;
    while (counts.size() < 6) {
        const auto comma = text.find(',');
        unsigned long long value = 0;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + std::min(comma, text.size()), value);
        if (comma == std::string::npos || error != std::errc() || end != text.data() + comma)
            return {};
        counts.push_back(value);
        text.erase(0, comma + 1);
    }
    if (counts[0] != 0 || counts[1] == 0)
        return {};
    return {true, text, counts[2] > 0, counts[3] > 0, counts[4] > 0, counts[5] > 0};
}

const char *const unchanged = " Semmi sem változott.";
const char *const grantLoginHint =
    " (Egy asztali felhasználónak ezt a sudo fenkard-setup-cli grant-login adja meg.)";

} // namespace

std::vector<std::string> checkBeforeCreate(BatchRunner &runner)
{
    std::vector<std::string> existing;
    const std::vector<std::string> kinds =
        split(runner.firstValue(statements::tableKindsQuery()).value_or(""), '\n');
    for (const statements::TableScript &table : statements::tableScripts()) {
        for (const std::string &line : kinds) {
            const auto colon = line.find(':');
            if (colon == std::string::npos || line.substr(0, colon) != table.table)
                continue;
            const std::string kind = line.substr(colon + 1);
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
