/*
 * Decides from the arguments and the environment whether the program may go on to open its
 * windows. Arguments are settled first, so help and version work without a display; only a call
 * without arguments reaches the display check. That check accepts a display variable or, failing
 * that, a Qt platform list with an entry that draws without a display server.
 */
#include "commandline.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace fenkard {

namespace {

constexpr const char *program = "fenkard-setup";

// A wrong call gets a status of its own, so a script can tell it from a missing display, which
// ends in failure.
enum ExitStatus { success = 0, failure = 1, usageError = 2 };

constexpr std::string_view help = R"(Használat: fenkard-setup [--help | --version]

A Fenkard rendeléskezelő program adatbázisát (fenkard) készíti elő a helyi MariaDB- vagy
MySQL-kiszolgálón, ablakban. Két gombja:
  Létrehoz            jogot ad a fenkard@localhost szolgáltatási fióknak, létrehozza a fenkard
                      adatbázist tábláival és kezdősoraikkal; minden tábla után kiír egy sort
  Adatbásis törlése   törli a fenkard adatbázist

Kapcsolók:
  -h, --help     ez a leírás
      --version  a változat kiírása

Kapcsolat: a helyi kiszolgáló Unix-socketje (amit a MYSQL_UNIX_PORT megnevez, különben az
alapértelmezett), az operációs rendszer felhasználójaként, jelszó nélkül, a test adatbázissal.

A szolgáltatási fiók jelszava: a FENKARD_SERVICE_PASSWORD_FILE által megnevezett fájl tartalma
(egy záró soremelés nélkül; csak a felhasználó vagy a root fájlját olvassa, amelybe más nem írhat,
olyan mappákban, amelyeket más nem változtathat meg) vagy a FENKARD_SERVICE_PASSWORD értéke; ha
egyik sincs megadva, egy párbeszédablak kérdezi meg.

Grafikus felület kell hozzá (DISPLAY vagy WAYLAND_DISPLAY). Ablak nélkül, terminálon vagy
szkriptből ugyanezt teszi a fenkard-setup-cli.
)";

// A variable set to the empty string counts as not set.
bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// Qt's own platforms that draw through a display server.
bool needsDisplayServer(std::string_view platform)
{
    return platform == "xcb" || platform.starts_with("wayland");
}

constexpr const char *tooMany = "túl sok argumentum: a program legfeljebb egy kapcsolót vár, a --help vagy a "
                                "--version kapcsolót";

// Only a plain option name is repeated: an argument may be a password typed in the wrong place.
std::string refusal(std::string_view argument)
{
    // Cutting at the equals sign keeps a value out of the message: --password=abc is repeated as
    // --password. Without the sign, find gives npos and the whole argument is kept.
    const std::string_view name = argument.substr(0, argument.find('='));
    // A capital, a digit or more than 32 characters brings the general message instead, so -pAbc1
    // is not repeated.
    if (name.starts_with('-') && name.size() <= 32 &&
        name.find_first_not_of("-abcdefghijklmnopqrstuvwxyz") == name.npos)
        return "ismeretlen kapcsoló: " + std::string(name);
    return "a program nem vár argumentumot, csak a --help vagy a --version kapcsolót";
}

} // namespace

bool displayAvailable()
{
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return true;
    // A list such as "wayland;xcb" is tried in order; each entry may carry ":options".
    const char *chosen = std::getenv("QT_QPA_PLATFORM");
    // A null pointer must not reach the string_view constructor; the empty view skips the loop and
    // the answer is false.
    std::string_view platforms = chosen ? chosen : "";
    while (!platforms.empty()) {
        const std::string_view entry = platforms.substr(0, platforms.find(';'));
        const std::string_view name = entry.substr(0, entry.find(':'));
        // One entry that needs no display server is enough, wherever it stands in the list; empty
        // entries do not count.
        if (!name.empty() && !needsDisplayServer(name))
            return true;
        // The extra one skips the semicolon, which the last entry lacks, so min keeps the cut
        // within the view. With "wayland;xcb", 8 of 11 characters go first, then min(3, 4) = 3
        // empties it.
        platforms.remove_prefix(std::min(platforms.size(), entry.size() + 1));
    }
    return false;
}

std::optional<int> settleWithoutWindow(int argc, const char *const argv[])
{
    if (argc > 1) {
        const std::string_view argument = argv[1];
        // The count is part of the test, so --help followed by another argument is refused as too
        // many.
        if (argc == 2 && (argument == "-h" || argument == "--help")) {
            std::cout << help;
            return success;
        }
        if (argc == 2 && argument == "--version") {
            std::cout << program << ' ' << FENKARD_VERSION << '\n';
            return success;
        }
        std::cerr << program << ": " << (argc > 2 ? tooMany : refusal(argument)) << "\n"
                  << "Használat: " << program << " [--help | --version]\n";
        return usageError;
    }
    if (!displayAvailable()) {
        std::cerr << program << ": ablakos program, grafikus felület kell hozzá, de sem a DISPLAY, sem a "
                  << "WAYLAND_DISPLAY nincs beállítva.\n"
                  << "Ablak nélkül, terminálon ugyanezt teszi a fenkard-setup-cli (részletek: "
                  << "fenkard-setup-cli --help).\n";
        return failure;
    }
    return std::nullopt;
}

} // namespace fenkard
