#include "precheck.h"

#include "errors.h"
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
    bool roleActive = false;
    std::string account;
    bool createUser = false;
    bool createUserGrantable = false;
    bool dropFenkard = false;
    bool deleteMysql = false;
    bool triggerFenkard = false;
    bool eventFenkard = false;
    bool selectMysql = false;
    bool reload = false;
};

constexpr std::size_t rightCounts = 10;

LoginRights loginRights(BatchRunner &runner)
{
    // Other servers list their rights in other ways: the server itself then says what is missing,
    // at the first statement, before any table is touched.
    if (!runner.serverIsMariaDB())
        return {};
    const std::vector<ResultRow> found = runner.rows(statements::loginRightsQuery());
    if (found.size() != 1 || found.front().size() != rightCounts + 1)
        return {};
    const ResultRow &row = found.front();
    std::vector<unsigned long long> counts;
    for (std::size_t i = 0; i < rightCounts; ++i) {
        const std::string digits = row[i].value_or("");
        unsigned long long value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return {};
        counts.push_back(value);
    }
    LoginRights rights;
    rights.account = row[rightCounts].value_or("");
    rights.roleActive = counts[0] != 0;
    if (rights.roleActive || counts[1] == 0)
        return rights;
    rights.listed = true;
    rights.createUser = counts[2] > 0;
    rights.createUserGrantable = counts[3] > 0;
    rights.dropFenkard = counts[4] > 0;
    rights.deleteMysql = counts[5] > 0;
    rights.triggerFenkard = counts[6] > 0;
    rights.eventFenkard = counts[7] > 0;
    rights.selectMysql = counts[8] > 0;
    rights.reload = counts[9] > 0;
    return rights;
}

const char *const unchanged = " Semmi sem változott.";
const char *const grantLoginHint =
    " (Egy asztali felhasználónak ezt a sudo fenkard-setup-cli grant-login adja meg.)";

// What a drop would destroy unseen: the login must see it all, or the question could not name it
// and the copy would not hold it. tablesOnly: only tables go (with their triggers). holds: the
// command holds the tables still from its copy to its drop, which takes RELOAD.
void checkSeesAllThatGoes(const LoginRights &rights, bool tablesOnly, bool holds)
{
    const std::string start = "A belépő fióknak (" + rights.account + ") nincs ";
    const std::string unseen = ", így nem látja, és a kérdés sem nevezhetné meg, a másolat sem tartalmazná ";
    if (rights.roleActive)
        throw std::runtime_error(
            "A belépő fiók (" + rights.account +
            ") jogai egy aktív szerepből (role) jönnek, így nem állapítható meg, hogy "
            "látja-e a fenkard adatbázis minden triggerét, eseményét és tárolt rutinját, "
            "amelyek törlődnének. Lépjen be szerep nélkül (SET DEFAULT ROLE NONE) egy "
            "olyan fiókkal, amelynek közvetlenül megvannak a jogai." +
            std::string(grantLoginHint) + unchanged);
    if (!rights.listed)
        return;
    if (!rights.triggerFenkard)
        throw std::runtime_error(start + "TRIGGER joga a fenkard adatbázisra" + unseen +
                                 "a táblák triggereit, amelyek a táblákkal együtt törlődnének." +
                                 grantLoginHint + unchanged);
    if (!tablesOnly && !rights.eventFenkard)
        throw std::runtime_error(start + "EVENT joga a fenkard adatbázisra" + unseen +
                                 "az ütemezett eseményeit, amelyek az adatbázissal együtt törlődnének." +
                                 grantLoginHint + unchanged);
    if (!tablesOnly && !rights.selectMysql)
        throw std::runtime_error(start + "SELECT joga a mysql adatbázisra (mysql.proc)" + unseen +
                                 "a más által létrehozott tárolt eljárásokat és függvényeket, amelyek az "
                                 "adatbázissal együtt törlődnének." +
                                 grantLoginHint + unchanged);
    if (holds && !rights.reload)
        throw std::runtime_error(
            start +
            "globális RELOAD joga, így nem tarthatja mozdulatlanul a táblákat a másolattól "
            "a törlésig (FLUSH TABLES ... WITH READ LOCK), és közben az alkalmazás írása "
            "elveszhetne." +
            grantLoginHint + unchanged);
}

// Whether the login holds every global right and may pass them on, as GRANT ALL PRIVILEGES ON *.*
// to the service account takes: the server lists such grants as ALL PRIVILEGES.
bool holdsAllPassedOn(BatchRunner &runner)
{
    for (const std::string &grant : runner.firstColumn(statements::ownGrantsQuery()))
        if (grant.starts_with("GRANT ALL PRIVILEGES ON *.* TO ") &&
            grant.find(" WITH GRANT OPTION") != std::string::npos)
            return true;
    return false;
}

// A foreign key of another table into one that goes stops its drop halfway (1451): found first.
void checkNoForeignKeysInto(BatchRunner &runner, bool fiveTablesOnly)
{
    const std::vector<ResultRow> keys = runner.rows(statements::foreignKeysIntoQuery(fiveTablesOnly));
    if (keys.empty() || keys.front().size() != 4)
        return;
    const ResultRow &key = keys.front();
    const std::string database = key[0].value_or("?");
    const std::string table = key[1].value_or("?");
    const std::string name = key[2].value_or("?");
    throw std::runtime_error("A(z) " + database + " adatbázis " + table + " táblájának " + name +
                             " külső kulcsa (FOREIGN KEY) a fenkard." + key[3].value_or("?") +
                             " táblára hivatkozik, így az nem törölhető, és a parancs félúton megállna" +
                             (keys.size() > 1
                                  ? " (és még " + std::to_string(keys.size() - 1) + " ilyen külső kulcs van)"
                                  : std::string()) +
                             ". Törölje ezt a külső kulcsot (ALTER TABLE `" + database + "`.`" + table +
                             "` DROP FOREIGN KEY `" + name + "`), majd próbálja újra." + unchanged);
}

bool fenkardExists(BatchRunner &runner)
{
    return !runner.rows(statements::fenkardExistsQuery()).empty();
}

} // namespace

void checkNotAReplica(BatchRunner &runner)
{
    // What a replica's own statements change, its primary does not know: the next event from the
    // primary then overwrites it or stops replication. The replication's state is readable with
    // a monitoring right; without it, read_only is the sign a replica usually shows.
    std::vector<ResultRow> replications;
    try {
        replications = runner.rows(statements::replicationsQuery());
    } catch (const EZSQLException &error) {
        constexpr unsigned int noRight = 1227;
        if (error.errorCode() != noRight)
            throw;
    }
    constexpr std::size_t host = 3; // the primary's host and port, as SHOW ALL SLAVES STATUS lists them
    constexpr std::size_t port = 5;
    for (const ResultRow &replication : replications)
        if (replication.size() > port)
            throw std::runtime_error(
                "Ez a kiszolgáló replika: a(z) " + replication[host].value_or("?") + ":" +
                replication[port].value_or("?") +
                " elsődleges kiszolgálót követi, és ami itt változna, azt az elsődleges felülírná, vagy a "
                "replikáció leállna. Futtassa a parancsot az elsődleges kiszolgálón, a változás onnan ér "
                "ide." +
                unchanged);
    if (runner.firstValue(statements::readOnlyQuery()).value_or("0") == "1")
        throw std::runtime_error(
            "A kiszolgáló csak olvasható (read_only): ha replika, az elsődleges kiszolgálón "
            "futtassa a parancsot; ha nem, kapcsolja ki a read_only beállítást (SET GLOBAL "
            "read_only = 0)." +
            std::string(unchanged));
}

std::vector<std::string> checkBeforeCreate(BatchRunner &runner, bool copies)
{
    checkNotAReplica(runner);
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
                                         (kind == "VIEW"        ? std::string("nézet (VIEW)")
                                          : kind == "SEQUENCE"  ? std::string("sorozat (SEQUENCE)")
                                          : kind == "TEMPORARY" ? std::string("ideiglenes tábla (TEMPORARY)")
                                                                : kind) +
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
    // Create drops the five tables that exist, and their triggers with them.
    if (!existing.empty())
        checkSeesAllThatGoes(rights, true, copies);
    if (rights.listed && !holdsAllPassedOn(runner))
        throw std::runtime_error(
            "A belépő fióknak (" + rights.account +
            ") nincs meg minden globális joga továbbadási joggal (GRANT ALL PRIVILEGES ON "
            "*.* ... WITH GRANT OPTION), így nem adhatja meg a " +
            std::string(statements::serviceUser) + "@" + statements::serviceHost +
            " szolgáltatási fióknak az összes jogot." + grantLoginHint + unchanged);
    if (!existing.empty())
        checkNoForeignKeysInto(runner, true);
    return existing;
}

void checkBeforeRemoval(BatchRunner &runner, bool dropsAccount, bool copies)
{
    checkNotAReplica(runner);
    const LoginRights rights = loginRights(runner);
    if (!rights.listed) {
        if (fenkardExists(runner)) {
            checkSeesAllThatGoes(rights, false, copies);
            checkNoForeignKeysInto(runner, false);
        }
        return;
    }
    if (!rights.dropFenkard)
        throw std::runtime_error("A belépő fióknak (" + rights.account +
                                 ") nincs DROP joga a fenkard adatbázisra, így nem törölheti." +
                                 grantLoginHint + unchanged);
    if (dropsAccount && !rights.createUser && !rights.deleteMysql)
        throw std::runtime_error("A belépő fióknak (" + rights.account +
                                 ") nincs CREATE USER joga, így nem törölheti a " +
                                 std::string(statements::serviceUser) + "@" + statements::serviceHost +
                                 " szolgáltatási fiókot." + grantLoginHint + unchanged);
    if (fenkardExists(runner)) {
        checkSeesAllThatGoes(rights, false, copies);
        checkNoForeignKeysInto(runner, false);
    }
}

void checkBeforeRestore(BatchRunner &runner)
{
    checkNotAReplica(runner);
    if (fenkardExists(runner)) {
        checkSeesAllThatGoes(loginRights(runner), false, true);
        checkNoForeignKeysInto(runner, false);
    }
}

} // namespace fenkard
