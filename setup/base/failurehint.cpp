#include "base/failurehint.h"

#include "base/errors.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <initializer_list>

#include <sys/stat.h>

namespace fenkard {

namespace {

// One line of a hint: a sentence, or a command to type.
struct Line {
    std::string text;
    bool command = false;
};

Line command(std::string text)
{
    return {std::move(text), true};
}

FailureHint hint(std::initializer_list<Line> lines)
{
    FailureHint result;
    for (const Line &line : lines) {
        if (!result.text.empty())
            result.text += '\n';
        // Set in, so that on a terminal the command stands apart from the sentences.
        result.text += (line.command ? "  " : "") + line.text;
        if (line.command)
            result.commands.push_back(line.text);
    }
    return result;
}

std::string serviceCommand(const Machine &machine, const std::string &action)
{
    return machine.systemd ? "sudo systemctl " + action + " mariadb" : "sudo service mariadb " + action;
}

} // namespace

Machine thisMachine()
{
    struct stat info {};
    return Machine{::stat("/run/systemd/system", &info) == 0 && S_ISDIR(info.st_mode)};
}

FailureHint failureHint(const std::exception &error, const Machine &machine)
{
    if (dynamic_cast<const ClientLibraryMissing *>(&error))
        return hint({{"Hiányzik a MariaDB kliens könyvtára (libmariadb.so.3). Telepítse:"},
                     command("sudo apt install libmariadb3")});
    if (dynamic_cast<const LinkTimedOut *>(&error))
        return hint({{"A kiszolgáló nem válaszolt időben: lehet, hogy leállt, túlterhelt vagy áll a lemeze. "
                      "Nézze meg az állapotát, majd próbálja újra:"},
                     command(serviceCommand(machine, "status"))});
    if (dynamic_cast<const LinkLost *>(&error))
        return hint(
            {{"A kapcsolat a kiszolgálóval megszakadt: leállt vagy újraindult. Ha nem fut, indítsa el:"},
             command(serviceCommand(machine, "start")),
             {"Ha fut, a következő parancs újra kapcsolódik."}});
    const auto *sqlError = dynamic_cast<const EZSQLException *>(&error);
    if (!sqlError)
        return {};
    switch (sqlError->errorCode()) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
        return hint({{"Nem válaszol MariaDB-kiszolgáló: nem fut, vagy nincs telepítve. Indítsa el:"},
                     command(serviceCommand(machine, "start")),
                     {"Ha még nincs telepítve:"},
                     command("sudo apt install mariadb-server")});
    case ER_DBACCESS_DENIED_ERROR:
        // Refused on a database once logged in: a statement of the command, not the login.
        if (sqlError->stage() == LinkStage::Statement)
            return hint({{"A belépő fióknak nincs joga ahhoz az adatbázishoz, amelyen a parancs dolgozik. "
                          "Minden jogot ad (rendszergazdaként):"},
                         command("sudo fenkard-setup-cli grant-login")});
        [[fallthrough]];
    case ER_ACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
        return hint(
            {{"A kiszolgáló nem engedi be ezt a felhasználót: nincs MariaDB-fiókja, vagy nincs joga a "
              "test adatbázishoz. Fiókot és jogot ad (rendszergazdaként):"},
             command("sudo fenkard-setup-cli grant-login")});
    case ER_LOCK_WAIT_TIMEOUT:
        return hint({{"Egy másik program zárolja a táblát (LOCK TABLES). Várja meg, amíg befejezi, majd "
                      "próbálja újra."}});
    default:
        return {};
    }
}

} // namespace fenkard
