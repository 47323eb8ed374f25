#include "registry.h"

namespace fenkard::cli {

const std::vector<Command> &commands()
{
    static const std::vector<Command> table = {
        {"create", "", 0, 0,
         "jogot ad a fenkard@localhost fióknak, és létrehozza a fenkard adatbázist tábláival és "
         "kezdősoraival",
         runCreate},
        {"drop", "", 0, 0,
         "törli a fenkard adatbázist minden adatával (--account: a fenkard@localhost fiókot is)", runDrop},
        {"restore", "FÁJL", 1, 1, "visszatölti a create vagy a drop előtt készült biztonsági másolatot",
         runRestore},
        {"sql", "", 0, 0,
         "kiírja a create minden utasítását, a jelszó helyén '********'-gal; nem kapcsolódik", runSql},
        {"status", "", 0, 0, "összeveti a kiszolgálót azzal, amit a create létrehoz; nem változtat semmit",
         runStatus},
        {"grant-login", "[FELHASZNÁLÓ]", 0, 1,
         "unix_socket-fiókot ad egy asztali felhasználónak minden joggal (WITH GRANT OPTION)", runGrantLogin},
        {"revoke-login", "FELHASZNÁLÓ", 1, 1, "törli a grant-login által adott fiókot, mást nem",
         runRevokeLogin},
    };
    return table;
}

} // namespace fenkard::cli
