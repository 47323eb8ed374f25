// fenkard-setup-cli: the window tool's two commands without a window, for machines without a
// display and for scripts, plus a listing of what the create command sends.
#include "commands.h"
#include "connectionprofile.h"
#include "datacheck.h"
#include "descriptors.h"
#include "printingwindow.h"
#include "servicepassword.h"
#include "statements.h"
#include "steprunner.h"
#include "terminal.h"
#include "wipe.h"
#include "zconnection.h"
#include "zquery.h"

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace fenkard;
using namespace fenkard::cli;

namespace {

constexpr const char *program = "fenkard-setup-cli";

enum ExitStatus { success = 0, failure = 1, usageError = 2 };

constexpr std::string_view help = R"(Használat: fenkard-setup-cli [--force] create|drop|sql

A Fenkard rendeléskezelő adatbázisát (fenkard) készíti elő a helyi MariaDB- vagy MySQL-kiszolgálón,
ablak nélkül: ugyanazt teszi, mint a fenkard-setup ablak két gombja.

Parancsok:
  create  jogot ad a fenkard@localhost szolgáltatási fióknak, létrehozza a fenkard adatbázist öt
          táblájával és kezdősoraival; minden elkészült tábla után és a végén kiír egy sort
  drop    törli a fenkard adatbázist, a végén kiír egy sort
  sql     kiírja sorban a create minden utasítását, a jelszó helyén '********'-gal, és semmihez
          nem kapcsolódik. Mivel a kiszolgálót nem kérdezi meg, a fiók utasításait az újabb
          kiszolgálók alakjában mutatja (CREATE USER IF NOT EXISTS / ALTER USER / GRANT); MariaDB
          10.2 és MySQL 5.7 előtt a create ezek helyett egyetlen GRANT ... IDENTIFIED BY utasítást
          küld. Minden utasítás a sorai szerint jelenik meg (ahogy elküldi, csak CR LF nélkül), és
          mindegyik után egy üres sor áll; az utasítások soraiban nincs üres sor.

Kapcsolók:
  -f, --force    nem kér megerősítést (lásd lent)
  -h, --help     ez a leírás
      --version  a változat kiírása

Kapcsolat: a helyi kiszolgáló Unix-socketje (amit a MYSQL_UNIX_PORT megnevez, különben az
alapértelmezett), az operációs rendszer felhasználójaként, jelszó nélkül, a test adatbázissal,
ugyanúgy, mint a fenkard-setup.

A szolgáltatási fiók jelszava: a FENKARD_SERVICE_PASSWORD_FILE által megnevezett fájl tartalma
(egy záró soremelés nélkül) vagy a FENKARD_SERVICE_PASSWORD értéke; ha egyik sincs megadva, a
create a terminálon kérdezi meg, visszhang nélkül. A parancssorban nem adható meg, és semmilyen
kimeneten nem jelenik meg.

Megerősítés: a drop mindig, a create pedig akkor, ha a fenkard öt táblája közül valamelyikben
már van sor, a terminálon rákérdez ([i/N], i = igen). Terminál nélkül ilyenkor nem tesz semmit,
hacsak nincs megadva a --force.

Kimenet: a stdout-on eseményenként egy sor; a hiba a stderr-en, a parancs és a hibás lépés
nevével (például "fenkard-setup-cli: create: CREATE TABLE `gep`: SQL Error: ...").

Kilépési kód: 0 siker; 1 a kiszolgáló vagy a beállítás hibája, illetve elmaradt megerősítés;
2 hibás parancssor.
)";

int usage(const std::string &problem)
{
    std::cerr << program << ": " << problem << "\n"
              << "Használat: " << program << " [--force] create|drop|sql\n"
              << "Részletek: " << program << " --help\n";
    return usageError;
}

// An argument may be a password typed in the wrong place: only a plain option name is repeated.
std::string unknownOption(std::string_view argument)
{
    const std::string_view name = argument.substr(0, argument.find('='));
    if (name.size() > 32 || name.find_first_not_of("-abcdefghijklmnopqrstuvwxyz") != name.npos)
        return "ismeretlen kapcsoló";
    return "ismeretlen kapcsoló: " + std::string(name);
}

int fail(const std::string &command, const std::string &message)
{
    std::cerr << program << ": " << command << ": " << message << std::endl;
    return failure;
}

// Asks on the terminal; without one there is nobody to say yes, so the answer is no. The link
// is closed meanwhile, as the server may drop it while the user thinks; the command reopens it.
bool confirmed(std::unique_ptr<Terminal> &terminal, TZConnection &connection, const std::string &question)
{
    if (!terminal)
        terminal = Terminal::open();
    if (!terminal)
        return false;
    connection.disconnect();
    const std::optional<std::string> answer = terminal->ask(question + " [i/N] ");
    return answer && (*answer == "i" || *answer == "I" || *answer == "igen" || *answer == "Igen");
}

std::string refusal(const std::unique_ptr<Terminal> &terminal, const std::string &what)
{
    if (terminal) // the user has just read the question
        return "megszakítva, nem történt változás";
    return what + "; megerősítést nem lehet kérni, mert nincs terminál "
                  "(a --force kapcsolóval kérdés nélkül fut)";
}

std::string describe(const std::vector<std::pair<std::string, unsigned long long>> &tables)
{
    std::string list;
    for (const auto &[table, rows] : tables)
        list += (list.empty() ? "" : ", ") + table + ": " + std::to_string(rows) + " sor";
    return list;
}

int create(bool force)
{
    std::unique_ptr<Terminal> terminal;
    std::optional<std::string> password;
    try {
        password = servicePasswordFromEnvironment();
        if (!password) {
            terminal = Terminal::open();
            if (!terminal)
                return fail("create", std::string("a szolgáltatási fiók jelszava nincs megadva (") +
                                          servicePasswordVariable + " vagy " + servicePasswordFileVariable +
                                          "), és nincs terminál, ahol meg lehetne kérdezni");
            password = terminal->askNewSecret("A fenkard@localhost szolgáltatási fiók jelszava: ");
            if (!password)
                return fail("create", "nincs jelszó: a bevitel véget ért");
        }
        // Before anything reaches the server, as the window's command does too.
        checkServicePassword(*password);
    } catch (const std::exception &error) {
        if (password)
            wipe(*password);
        return fail("create", error.what());
    }
    const WipeOnExit wipePassword(*password);

    std::string step = connectStep;
    try {
        TZConnection connection{ConnectionProfile{}};
        connection.connect();
        if (!force) {
            step = "meglévő adatok vizsgálata";
            if (const auto filled = tablesWithRows(connection); !filled.empty()) {
                const std::string what = "a fenkard adatbázis tábláiban adat van (" + describe(filled) +
                                         "), és a létrehozás ezeket a táblákat csak a kezdősorukkal "
                                         "hozza létre újra";
                if (!confirmed(terminal, connection, "A" + what.substr(1) + ". Folytatja?"))
                    return fail("create", refusal(terminal, what));
            }
        }
        TZQuery query(connection);
        StepRunner runner(query, step);
        PrintingWindow window;
        runCreateCommand(runner, window, *password);
    } catch (const std::exception &error) {
        return fail("create", step + ": " + error.what());
    }
    return success;
}

int drop(bool force)
{
    std::unique_ptr<Terminal> terminal;
    std::string step = connectStep;
    try {
        TZConnection connection{ConnectionProfile{}};
        connection.connect();
        const std::string what = "a fenkard adatbázis minden adatával együtt törlődne";
        if (!force && !confirmed(terminal, connection,
                                 "A fenkard adatbázis minden adatával együtt törlődik. Folytatja?"))
            return fail("drop", refusal(terminal, what));
        TZQuery query(connection);
        StepRunner runner(query, step);
        PrintingWindow window;
        runRemoveCommand(runner, window);
    } catch (const std::exception &error) {
        return fail("drop", step + ": " + error.what());
    }
    return success;
}

int printScript()
{
    // Connects to nothing, so the server's kind is unknown: the current servers' form is shown.
    for (const statements::CreateStep &step :
         statements::createScript(statements::AccountSyntax::CreateAlterGrant, "'********'")) {
        for (const std::string &line : step.batch.lines())
            std::cout << line << '\n';
        std::cout << '\n';
    }
    std::cout.flush();
    return std::cout ? success : failure;
}

} // namespace

int main(int argc, char *argv[])
{
    ensureStandardDescriptors();
    std::optional<std::string> command;
    bool force = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument.starts_with('-') && argument != "-") {
            if (argument == "--") {
                optionsEnded = true;
            } else if (argument == "-h" || argument == "--help") {
                std::cout << help;
                return success;
            } else if (argument == "--version") {
                std::cout << program << ' ' << FENKARD_VERSION << '\n';
                return success;
            } else if (argument == "-f" || argument == "--force") {
                force = true;
            } else {
                return usage(unknownOption(argument));
            }
        } else if (!command) {
            command = argument;
        } else {
            return usage("fölösleges argumentum a parancs után");
        }
    }

    if (!command)
        return usage("hiányzik a parancs");
    if (*command == "create")
        return create(force);
    if (*command == "drop")
        return drop(force);
    if (*command == "sql")
        return printScript();
    return usage("ismeretlen parancs (create, drop vagy sql lehet)");
}
