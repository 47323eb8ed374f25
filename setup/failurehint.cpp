/*
 * Chooses a hint for the user from a failure's type, then its time-out flag, then its error code,
 * and in two places from its text. Failures that match nothing get an empty string.
 */
#include "failurehint.h"

#include "errors.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <string_view>

namespace fenkard {

namespace {

// Shared by the time-out flag and by the lost connections whose text shows a time-out.
const char *const timeOutHint =
    "A kiszolgáló nem válaszolt időben: lehet, hogy leállt, túlterhelt vagy áll a "
    "lemeze. Nézze meg az állapotát (systemctl status mariadb), majd próbálja újra.";

} // namespace

std::string failureHint(const std::exception &error)
{
    const std::string_view text = error.what();
    const auto *sqlError = dynamic_cast<const EZSQLException *>(&error);
    // Other exceptions carry no code, so the start of the message decides. Rewording that message
    // where it is thrown would silently lose this hint.
    if (!sqlError)
        return text.starts_with("No dynamic library from the list")
                   ? "Hiányzik a MariaDB kliens könyvtára (libmariadb.so.3). Telepítse: sudo apt install "
                     "libmariadb3"
                   : "";

    // Comes before the codes, because a link that gave up waiting may carry a code whose own hint
    // would mislead.
    if (sqlError->timedOut())
        return timeOutHint;
    switch (sqlError->errorCode()) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
        return "Nem válaszol MariaDB-kiszolgáló. Indítsa el (sudo systemctl start mariadb), vagy ha még "
               "nincs telepítve: sudo apt install mariadb-server";
    case ER_ACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
    case ER_DBACCESS_DENIED_ERROR:
        return "A kiszolgáló nem engedi be ezt a felhasználót. Hozzáférést ad: sudo fenkard-setup-cli "
               "grant-login";
    case ER_LOCK_WAIT_TIMEOUT:
        return "Egy másik program zárolja a táblát (LOCK TABLES). Várja meg, amíg befejezi, majd próbálja "
               "újra.";
    // These codes cover both a link that broke and a login that gave up waiting; only the text
    // tells them apart.
    case CR_SERVER_LOST:
    case CR_SERVER_GONE_ERROR:
        // A login that gives up says so only through the system's error number (110, ETIMEDOUT).
        if (text.find("timeout") != std::string_view::npos ||
            text.find("error: 110") != std::string_view::npos)
            return timeOutHint;
        return "A kapcsolat a kiszolgálóval megszakadt. Ha újra fut, a következő parancs újra kapcsolódik.";
    // An empty answer tells the caller that there is no advice to add.
    default:
        return "";
    }
}

} // namespace fenkard
