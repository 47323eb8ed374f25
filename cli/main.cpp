// fenkard-setup-cli: the window tool's commands without a window, for machines without a display
// and for scripts, plus a few for looking after the server. Options and dispatch live here; each
// command lives in a file of its own, listed in the registry.
#include "descriptors.h"
#include "registry.h"
#include "session.h"
#include "statements.h"
#include "terminalencoding.h"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace fenkard;
using namespace fenkard::cli;

namespace {

constexpr std::string_view helpBefore =
    R"(Használat: fenkard-setup-cli [--no-defaults | --defaults-file=FÁJL | --defaults-extra-file=FÁJL]
                         [KAPCSOLÓK] PARANCS [ARGUMENTUM]

A Fenkard rendeléskezelő adatbázisát (fenkard) készíti elő a helyi MariaDB- vagy MySQL-kiszolgálón,
ablak nélkül: a create és a drop ugyanazt teszi, mint a fenkard-setup ablak két gombja.

Parancsok:
)";

constexpr std::string_view helpAfter = R"(
Kapcsolók:
      --no-defaults            egyetlen opciófájlt sem olvas (csak első kapcsoló lehet)
      --defaults-file=FÁJL     csak ezt az opciófájlt olvassa (csak első kapcsoló lehet)
      --defaults-extra-file=FÁJL  a szokásos opciófájlok mellett ezt is olvassa (csak első
                               kapcsoló lehet)
  -S, --socket=ÚTVONAL         a kiszolgáló Unix-socketje
      --host=GÉP               a kiszolgáló gépe (localhost: a Unix-socket)
  -P, --port=SZÁM              a kiszolgáló TCP-portja
  -u, --user=NÉV               a belépő fiók neve (alapértelmezés: az operációs rendszer felhasználója)
  -p, --password               a belépő fiók jelszavát a terminálon kérdezi meg; értéket nem fogad
  -f, --force                  nem kér megerősítést
      --json                   a status eredménye egyetlen JSON-objektumként
  -h, --help                   ez a leírás
      --version                a változat kiírása

Kapcsolat: mint a MariaDB kliensprogramjai. Az opciófájlokat (/etc/my.cnf, /etc/mysql/my.cnf,
~/.my.cnf, ...) a kliens könyvtár olvassa, a [client], [client-server], [client-mariadb] és
[fenkard-setup-cli] csoportjukat; a parancssor kapcsolói felülírják az értékeiket. Ha semmi sincs
megadva: a helyi kiszolgáló Unix-socketje (amit a MYSQL_UNIX_PORT megnevez, különben az
alapértelmezett), az operációs rendszer felhasználójaként, jelszó nélkül, a test adatbázissal.
A jelszó a parancssorban nem adható meg, mert a folyamatlistából mások is kiolvashatják; a
MYSQL_PWD változót a program nem olvassa.

A szolgáltatási fiók jelszava: a FENKARD_SERVICE_PASSWORD_FILE által megnevezett fájl tartalma
(egy záró soremelés nélkül) vagy a FENKARD_SERVICE_PASSWORD értéke; ha egyik sincs megadva, a
create a terminálon kérdezi meg, kétszer, visszhang nélkül. Semmilyen kimeneten nem jelenik meg.

Megerősítés: a drop mindig, a create pedig akkor, ha a fenkard táblái ({tables}) közül
valamelyikben a kezdősoron kívül más sor is van, a terminálon rákérdez ([i/N], i = igen), a kiszolgálót
megnevezve. Terminál nélkül ilyenkor nem tesz semmit, hacsak nincs megadva a --force.

Kimenet: a stdout-on eseményenként egy sor, a create és a drop első sora a kiszolgálót nevezi
meg; a hiba a stderr-en, a parancs és a hibás lépés nevével (például
"fenkard-setup-cli: create: CREATE TABLE `gep`: SQL Error: ...").

Kilépési kód: 0 siker (status: minden egyezik); 1 a kiszolgáló vagy a beállítás hibája, elmaradt
megerősítés, illetve a status eltérést talált; 2 hibás parancssor.

Részletek: man fenkard-setup-cli
)";

void printHelp()
{
    std::cout << helpBefore;
    for (const Command &command : commands()) {
        std::string head =
            std::string(command.name) + (*command.argumentsText ? " " : "") + command.argumentsText;
        head.resize(std::max<std::size_t>(head.size() + 1, 28), ' ');
        std::cout << "  " << head << command.description << '\n';
    }
    // The tables are named as the creation script has them.
    std::string tables;
    for (const statements::TableScript &table : statements::tableScripts())
        tables += (tables.empty() ? "" : ", ") + table.table;
    std::string after(helpAfter);
    after.replace(after.find("{tables}"), std::string_view("{tables}").size(), tables);
    std::cout << after;
}

// An argument may be a password typed in the wrong place: only a plain option name is repeated.
std::string unknownOption(std::string_view argument)
{
    const std::string_view name = argument.substr(0, argument.find('='));
    if (name.size() > 32 || name.find_first_not_of("-abcdefghijklmnopqrstuvwxyz") != name.npos)
        return "ismeretlen kapcsoló";
    return "ismeretlen kapcsoló: " + std::string(name);
}

const Command *findCommand(const std::string &name)
{
    for (const Command &command : commands())
        if (name == command.name)
            return &command;
    return nullptr;
}

std::string commandNames()
{
    std::string names;
    for (const Command &command : commands())
        names += (names.empty() ? "" : ", ") + std::string(command.name);
    return names;
}

// The value of an option given as --name=VALUE, -xVALUE, or with the value in the next argument.
std::optional<std::string> valueOf(std::string_view argument, std::string_view longName,
                                   std::string_view shortName, int &i, int argc, char *argv[], bool &missing)
{
    if (argument.starts_with(std::string(longName) + "="))
        return std::string(argument.substr(longName.size() + 1));
    if (argument == longName || (!shortName.empty() && argument == shortName)) {
        if (i + 1 >= argc) {
            missing = true;
            return std::string();
        }
        return std::string(argv[++i]);
    }
    if (!shortName.empty() && argument.starts_with(shortName))
        return std::string(argument.substr(shortName.size()));
    return std::nullopt;
}

const char *const passwordRefused =
    "a jelszó nem adható meg a parancssorban, mert a folyamatlistából más felhasználók is kiolvashatják; "
    "a -p (--password) kapcsoló érték nélkül a terminálon kérdezi meg, vagy írja egy opciófájlba";

} // namespace

int main(int argc, char *argv[])
{
    ensureStandardDescriptors();
    // Everything written to a terminal from here on is escaped and in the terminal's character set.
    TerminalStreams terminalStreams;
    Invocation invocation;
    // The option files as the MariaDB client tools read them, unless the first option says otherwise.
    OptionFiles files{program, "", ""};
    bool readFiles = true;
    std::optional<std::string> commandName;
    bool optionsEnded = false;
    bool portGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || !argument.starts_with('-') || argument == "-") {
            if (!commandName)
                commandName = argument;
            else
                invocation.arguments.emplace_back(argument);
            continue;
        }
        bool missing = false;
        std::optional<std::string> value;
        const bool fileOption = argument == "--no-defaults" || argument.starts_with("--defaults-file=") ||
                                argument.starts_with("--defaults-extra-file=");
        if (fileOption && i != 1) {
            return usage(std::string(argument.substr(0, argument.find('='))) +
                         ": csak a parancssor első kapcsolója lehet");
        } else if (argument == "--no-defaults") {
            readFiles = false;
        } else if (argument.starts_with("--defaults-file=")) {
            files.file = argument.substr(std::string_view("--defaults-file=").size());
        } else if (argument.starts_with("--defaults-extra-file=")) {
            files.extraFile = argument.substr(std::string_view("--defaults-extra-file=").size());
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            printHelp();
            return success;
        } else if (argument == "--version") {
            std::cout << program << ' ' << FENKARD_VERSION << '\n';
            return success;
        } else if (argument == "-f" || argument == "--force") {
            invocation.force = true;
        } else if (argument == "--json") {
            invocation.json = true;
        } else if (argument == "-p" || argument == "--password") {
            invocation.askAdminPassword = true;
        } else if (argument.starts_with("-p") || argument.starts_with("--password=")) {
            return usage(passwordRefused);
        } else if ((value = valueOf(argument, "--socket", "-S", i, argc, argv, missing))) {
            invocation.profile.unixSocket = *value;
        } else if ((value = valueOf(argument, "--host", "", i, argc, argv, missing))) {
            invocation.profile.hostName = *value;
        } else if ((value = valueOf(argument, "--user", "-u", i, argc, argv, missing))) {
            invocation.profile.user = *value;
        } else if ((value = valueOf(argument, "--port", "-P", i, argc, argv, missing))) {
            const std::string &digits = *value;
            if (digits.empty() || digits.size() > 5 ||
                digits.find_first_not_of("0123456789") != digits.npos || std::stoul(digits) == 0 ||
                std::stoul(digits) > 65535)
                return usage("a port 1 és 65535 közötti szám lehet");
            invocation.profile.port = static_cast<unsigned int>(std::stoul(digits));
            portGiven = true;
        } else {
            return usage(unknownOption(argument));
        }
        if (missing)
            return usage("hiányzik a kapcsoló értéke: " + std::string(argument));
    }

    if (!commandName)
        return usage("hiányzik a parancs");
    const Command *command = findCommand(*commandName);
    if (!command)
        return usage("ismeretlen parancs (" + commandNames() + " lehet)");
    if (invocation.arguments.size() > command->maxArguments)
        return usage("fölösleges argumentum a parancs után");
    if (invocation.arguments.size() < command->minArguments)
        return usage(std::string(command->name) + ": hiányzik az argumentum: " + command->argumentsText);

    if (readFiles) {
        for (const std::string &file : {files.file, files.extraFile})
            if (!file.empty() && ::access(file.c_str(), R_OK) != 0)
                return fail(command->name, "az opciófájl nem olvasható: " + file);
        // The files' values count where the command line gives none: its port too.
        if (!portGiven)
            invocation.profile.port = 0;
        invocation.profile.optionFiles = files;
    }
    invocation.command = command->name;
    if (invocation.json)
        terminalStreams.keepStdoutUtf8();
    return command->run(invocation);
}
