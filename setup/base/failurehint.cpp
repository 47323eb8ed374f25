/*
 * Builds the Hungarian text that tells a user what to do about a failure, in two places that cover
 * different kinds. failureMessage runs before the throw: raise() calls it to put the advice for
 * the kind into the exception's message. failureHint works on the caught exception and returns
 * separate text with the commands to type, chosen first by kind and, for a refusal by the server
 * or the client library, then by error code. A kind that gets advice from the first gets an empty
 * hint from the second, so nothing is said twice.
 */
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
        // The line break goes between lines, not after the last: a sentence "X:" and a command "c"
        // give the text "X:", a break and "  c", while commands receives "c" without the indent.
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
    // The two tools take their arguments in opposite order: "status" becomes "systemctl status
    // mariadb" or "service mariadb status".
    return machine.systemd ? "sudo systemctl " + action + " mariadb" : "sudo service mariadb " + action;
}

} // namespace

Machine thisMachine()
{
    struct stat info {};
    return Machine{::stat("/run/systemd/system", &info) == 0 && S_ISDIR(info.st_mode)};
}

std::string failureMessage(const Failure &failure)
{
    // A desktop user has no right of this kind on the server until an administrator gives it.
    const std::string grantLogin =
        " (Egy asztali felhasználónak ezt a sudo fenkard-setup-cli grant-login adja meg.)";
    // Starts with a space because the parts are joined without a separator. Append it only for
    // kinds raised before anything is changed or dropped; LockLostDuringCopy makes no such
    // promise.
    const std::string unchanged = " Semmi sem változott.";
    std::string advice;
    switch (failure.kind) {
    case FailureKind::RightMissing:
        advice = grantLogin + unchanged;
        break;
    case FailureKind::RoleRights:
        advice = " Lépjen be szerep nélkül (SET DEFAULT ROLE NONE) egy olyan fiókkal, amelynek közvetlenül "
                 "megvannak a jogai." +
                 grantLogin + unchanged;
        break;
    case FailureKind::Replica:
        advice = " Futtassa a parancsot az elsődleges kiszolgálón, a változás onnan ér ide." + unchanged;
        break;
    case FailureKind::ReadOnly:
        // Begins with a colon, so the failure's text must end without a full stop here; the other
        // kinds' advice begins with a space and follows a finished sentence.
        advice = ": ha replika, az elsődleges kiszolgálón futtassa a parancsot; ha nem, kapcsolja ki a "
                 "read_only beállítást (SET GLOBAL read_only = 0)." +
                 unchanged;
        break;
    case FailureKind::NotATable:
        advice = " Nevezze át vagy törölje, majd próbálja újra." + unchanged;
        break;
    case FailureKind::ForeignKeyInto:
        // The subject is pasted in as it stands, so whoever raises this kind must fill it in: left
        // empty, the message shows bare parentheses.
        advice = " Törölje ezt a külső kulcsot (" + failure.subject + "), majd próbálja újra." + unchanged;
        break;
    case FailureKind::AccountUnreadable:
        advice = " Lépjen be olyan fiókkal, amely olvashatja a mysql adatbázist; semmi sem változott.";
        break;
    case FailureKind::PasswordRefused:
        advice = " Adjon meg ennek megfelelő jelszót; a fiók jelszava és az adatbázis nem változott.";
        break;
    case FailureKind::CommandBusy:
        advice = " Várja meg, amíg befejezi, majd próbálja újra.";
        break;
    case FailureKind::CommandLockForeign:
        advice = " Ha nincs rá szükség, bontsa a kapcsolatot (" + failure.subject + "), majd próbálja újra." +
                 unchanged;
        break;
    case FailureKind::LockLostDuringCopy:
        advice = " Nézze meg a kiszolgáló naplóját, majd próbálja újra.";
        break;
    case FailureKind::ServiceLogin:
        advice =
            " Futtassa a parancsot rendszergazdai belépéssel (például sudo fenkard-setup-cli)." + unchanged;
        break;
    case FailureKind::ApplicationInUse:
        advice = " Zárja be az alkalmazást, majd futtassa újra a parancsot." + unchanged;
        break;
    case FailureKind::ChangedMeanwhile:
        advice = " Futtassa újra a parancsot: az újra megnézi, mi veszne el." + unchanged;
        break;
    // Kinds without advice, among them the link's own, keep their text and detail alone.
    default:
        break;
    }
    return failure.text + advice + failure.detail;
}

FailureHint failureHint(const std::exception &error, const Machine &machine)
{
    // The cast also matches the derived EZSQLException; an exception of another type carries no
    // kind to choose by and gets an empty hint.
    const auto *failed = dynamic_cast<const Failed *>(&error);
    if (!failed)
        return {};
    const Failure &failure = failed->failure();
    switch (failure.kind) {
    case FailureKind::ClientLibraryMissing:
        return hint({{"Hiányzik a MariaDB kliens könyvtára (libmariadb.so.3). Telepítse:"},
                     command("sudo apt install libmariadb3")});
    case FailureKind::TimedOut:
        // Asks for the status rather than a start, since a server that is too slow to answer may
        // well be running.
        return hint({{"A kiszolgáló nem válaszolt időben: lehet, hogy leállt, túlterhelt vagy áll a lemeze. "
                      "Nézze meg az állapotát, majd próbálja újra:"},
                     command(serviceCommand(machine, "status"))});
    case FailureKind::LinkLost:
        return hint(
            {{"A kapcsolat a kiszolgálóval megszakadt: leállt vagy újraindult. Ha nem fut, indítsa el:"},
             command(serviceCommand(machine, "start")),
             {"Ha fut, a következő parancs újra kapcsolódik."}});
    // Only this kind goes on to the second switch, because only here does the error code decide
    // the hint.
    case FailureKind::Server:
        break;
    default:
        return {};
    }
    switch (failure.code) {
    // The client library reports a failed local socket connection with the first code and a failed
    // TCP connection with the second; the remedy is the same.
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
        return hint({{"Nem válaszol MariaDB-kiszolgáló: nem fut, vagy nincs telepítve. Indítsa el:"},
                     command(serviceCommand(machine, "start")),
                     {"Ha még nincs telepítve:"},
                     command("sudo apt install mariadb-server")});
    case ER_DBACCESS_DENIED_ERROR:
        // Refused on a database once logged in: a statement of the command, not the login.
        if (failure.stage == LinkStage::Statement)
            return hint({{"A belépő fióknak nincs joga ahhoz az adatbázishoz, amelyen a parancs dolgozik. "
                          "Minden jogot ad (rendszergazdaként):"},
                         command("sudo fenkard-setup-cli grant-login")});
        // At login the refused database is the one the link opens, so the account needs the same
        // remedy as one that was refused outright.
        [[fallthrough]];
    case ER_ACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
        return hint(
            {{"A kiszolgáló nem engedi be ezt a felhasználót: nincs MariaDB-fiókja, vagy nincs joga a "
              "test adatbázishoz. Fiókot és jogot ad (rendszergazdaként):"},
             command("sudo fenkard-setup-cli grant-login")});
    case CR_PLUGIN_NOT_ALLOWED:
        // No command here: the way out is another account or the socket, not something to run.
        return hint({{"Lehet, hogy nem a kiszolgáló válaszolt. Ha mégis az, lépjen be mysql_native_password "
                      "vagy ed25519 módú fiókkal, vagy a Unix-socketen át."}});
    case ER_LOCK_WAIT_TIMEOUT:
        return hint({{"Egy másik program zárolja a táblát (LOCK TABLES). Várja meg, amíg befejezi, majd "
                      "próbálja újra."}});
    // For other codes the exception's own message has to do.
    default:
        return {};
    }
}

} // namespace fenkard
