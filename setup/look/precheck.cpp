#include "look/precheck.h"

#include "base/errors.h"
#include "schema/statements.h"

namespace fenkard {

namespace {

// What a drop would destroy unseen: the login must see it all, or the question could not name it
// and the copy would not hold it. tablesOnly: only tables go (with their triggers).
void checkSeesAllThatGoes(const LoginRights &rights, bool tablesOnly)
{
    const std::string start = "A belépő fióknak (" + rights.account + ") nincs ";
    const std::string unseen = ", így nem látja, és a kérdés sem nevezhetné meg, a másolat sem tartalmazná ";
    if (rights.roleActive)
        raise(FailureKind::RoleRights, "A belépő fiók (" + rights.account +
                                           ") jogai egy aktív szerepből (role) jönnek, így nem állapítható "
                                           "meg, hogy látja-e a fenkard adatbázis minden triggerét, "
                                           "eseményét és tárolt rutinját, amelyek törlődnének.");
    if (!rights.listed)
        return;
    if (!rights.triggerFenkard)
        raise(FailureKind::RightMissing, start + "TRIGGER joga a fenkard adatbázisra" + unseen +
                                             "a táblák triggereit, amelyek a táblákkal együtt törlődnének.");
    if (!tablesOnly && !rights.eventFenkard)
        raise(FailureKind::RightMissing,
              start + "EVENT joga a fenkard adatbázisra" + unseen +
                  "az ütemezett eseményeit, amelyek az adatbázissal együtt törlődnének.");
    if (!tablesOnly && !rights.selectMysql)
        raise(FailureKind::RightMissing, start + "SELECT joga a mysql adatbázisra (mysql.proc)" + unseen +
                                             "a más által létrehozott tárolt eljárásokat és függvényeket, "
                                             "amelyek az adatbázissal együtt törlődnének.");
}

// The command keeps the application out while it runs: it locks the service account, which takes
// CREATE USER, and must see every session of it, which another login's are only with PROCESS.
void checkMayKeepTheApplicationOut(const LoginRights &rights)
{
    if (!rights.listed)
        return;
    const std::string start = "A belépő fióknak (" + rights.account + ") nincs globális ";
    const std::string account = std::string(statements::serviceUser) + "@" + statements::serviceHost;
    if (!rights.process)
        raise(FailureKind::RightMissing, start +
                                             "PROCESS joga, így nem látja, be van-e lépve az alkalmazás (a " +
                                             account + " fiók kapcsolatai), és közben az írása elveszhetne.");
    if (!rights.createUser)
        raise(FailureKind::RightMissing, start +
                                             "CREATE USER joga, így a parancs idejére nem zárhatja ki az "
                                             "alkalmazást (a " +
                                             account + " fiók zárolása), és közben az írása elveszhetne.");
}

// A foreign key of another table into one that goes stops its drop halfway (1451): found first.
void checkNoForeignKeysInto(const ServerLook &look)
{
    const std::vector<ForeignKeyInto> &keys = look.foreignKeysInto;
    if (keys.empty())
        return;
    const ForeignKeyInto &key = keys.front();
    Failure failure;
    failure.kind = FailureKind::ForeignKeyInto;
    failure.text =
        "A(z) " + key.database + " adatbázis " + key.table + " táblájának " + key.name +
        " külső kulcsa (FOREIGN KEY) a fenkard." + key.referenced +
        " táblára hivatkozik, így az nem törölhető, és a parancs félúton megállna" +
        (keys.size() > 1 ? " (és még " + std::to_string(keys.size() - 1) + " ilyen külső kulcs van)"
                         : std::string()) +
        ".";
    failure.subject =
        "ALTER TABLE `" + key.database + "`.`" + key.table + "` DROP FOREIGN KEY `" + key.name + "`";
    raise(std::move(failure));
}

} // namespace

void checkNotAReplica(const ServerLook &look)
{
    // What a replica's own statements change, its primary does not know: the next event from the
    // primary then overwrites it or stops replication.
    if (!look.primary.empty())
        raise(FailureKind::Replica, "Ez a kiszolgáló replika: a(z) " + look.primary +
                                        " elsődleges kiszolgálót követi, és ami itt változna, azt az "
                                        "elsődleges felülírná, vagy a replikáció leállna.");
    if (look.readOnly)
        raise(FailureKind::ReadOnly, "A kiszolgáló csak olvasható (read_only)");
}

std::vector<std::string> checkBeforeCreate(const ServerLook &look)
{
    checkNotAReplica(look);
    std::vector<std::string> existing;
    for (const statements::TableScript &table : statements::tableScripts()) {
        for (const FoundObject &object : look.objects) {
            // Names compared exactly: the server may match them regardless of case.
            if (object.name != table.table)
                continue;
            const std::string &kind = object.type;
            // DROP TABLE removes a view or sequence only by chance or not at all, and the CREATE
            // TABLE after it would fail with four tables gone.
            if (kind != "BASE TABLE" && kind != "SYSTEM VERSIONED")
                raise(FailureKind::NotATable,
                      "A fenkard adatbázisban a " + table.table + " nem tábla, hanem " +
                          (kind == "VIEW"        ? std::string("nézet (VIEW)")
                           : kind == "SEQUENCE"  ? std::string("sorozat (SEQUENCE)")
                           : kind == "TEMPORARY" ? std::string("ideiglenes tábla (TEMPORARY)")
                                                 : kind) +
                          ": a létrehozás nem tudná a helyére tenni a táblát.");
            existing.push_back(table.table);
        }
    }
    const LoginRights &rights = look.rights;
    if (rights.listed && !(rights.createUser && rights.createUserGrantable))
        raise(FailureKind::RightMissing,
              "A belépő fióknak (" + rights.account +
                  ") nincs globális CREATE USER joga továbbadási joggal (WITH GRANT OPTION), így nem adhat "
                  "jogot a " +
                  statements::serviceUser + "@" + statements::serviceHost + " szolgáltatási fióknak.");
    // Create drops create's tables that exist, and their triggers with them.
    if (!existing.empty())
        checkSeesAllThatGoes(rights, true);
    if (rights.listed && !rights.allPassedOn)
        raise(FailureKind::RightMissing, "A belépő fióknak (" + rights.account +
                                             ") nincs meg minden globális joga továbbadási joggal (GRANT ALL "
                                             "PRIVILEGES ON *.* ... WITH GRANT OPTION), így nem adhatja meg "
                                             "a " +
                                             statements::serviceUser + "@" + statements::serviceHost +
                                             " szolgáltatási fióknak az összes jogot.");
    if (!existing.empty())
        checkNoForeignKeysInto(look);
    checkMayKeepTheApplicationOut(rights);
    return existing;
}

void checkBeforeRemoval(const ServerLook &look, bool dropsAccount)
{
    checkNotAReplica(look);
    const LoginRights &rights = look.rights;
    if (!rights.listed) {
        if (look.fenkardExists) {
            checkSeesAllThatGoes(rights, false);
            checkNoForeignKeysInto(look);
        }
        return;
    }
    if (!rights.dropFenkard)
        raise(FailureKind::RightMissing, "A belépő fióknak (" + rights.account +
                                             ") nincs DROP joga a fenkard adatbázisra, így nem törölheti.");
    if (dropsAccount && !rights.createUser && !rights.deleteMysql)
        raise(FailureKind::RightMissing,
              "A belépő fióknak (" + rights.account + ") nincs CREATE USER joga, így nem törölheti a " +
                  statements::serviceUser + "@" + statements::serviceHost + " szolgáltatási fiókot.");
    if (look.fenkardExists) {
        checkSeesAllThatGoes(rights, false);
        checkNoForeignKeysInto(look);
    }
    checkMayKeepTheApplicationOut(rights);
}

void checkBeforeRestore(const ServerLook &look)
{
    checkNotAReplica(look);
    if (look.fenkardExists) {
        checkSeesAllThatGoes(look.rights, false);
        checkNoForeignKeysInto(look);
    }
    checkMayKeepTheApplicationOut(look.rights);
}

} // namespace fenkard
