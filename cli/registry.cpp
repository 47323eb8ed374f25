/*
 * Holds the option and command tables and answers questions about them: which command has a name,
 * which options it takes and how many arguments it needs. The link between the tables is by text,
 * since a command's row lists the long names of its own options and takes compares them. An
 * option's row carries a function that either writes into the Invocation or answers at once, and a
 * command's row carries the function that main runs afterwards. checkTables goes over both tables
 * and throws where they do not fit together.
 */
#include "registry.h"
#include "base/text.h"

#include <algorithm>
#include <set>

namespace fenkard::cli {

namespace {

// Leading zeros count towards the length: "00080" sets port 80, while "000080" is refused.
void setPort(Invocation &invocation, const std::string &digits)
{
    // The length and digit tests come first, so stoul meets only one to five digits and can
    // neither throw nor overflow. "65536" passes those and fails the last test.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != digits.npos ||
        std::stoul(digits) == 0 || std::stoul(digits) > 65535)
        throw UsageError("a port 1 és 65535 közötti szám lehet");
    invocation.profile.port = static_cast<unsigned int>(std::stoul(digits));
}

// A count of the command line: digits only, at most a few.
unsigned long count(const std::string &digits, const char *what)
{
    // Six digits at most keep the value at 999999 or below, so stoul cannot overflow. Zero is
    // allowed here, unlike for a port. The text in what opens the error message and so names the
    // option concerned.
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != digits.npos)
        throw UsageError(std::string(what) + " egy nem negatív egész szám lehet");
    return std::stoul(digits);
}

} // namespace

// A row names only the members that differ from Option's defaults, in the order the struct
// declares them, as designated initializers require. A row without scope is Scope::own, so some
// command must list it; a row without value takes none, and its function ignores the second
// parameter.
const std::vector<Option> &options()
{
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid. Being const, it cannot be changed by a caller.
    static const std::vector<Option> table = {
        {.name = "no-defaults",
         .scope = Scope::first,
         .help = "egyetlen opciófájlt sem olvas",
         .apply =
             [](Invocation &invocation, const std::string &) {
                 // The rows for defaults-file and defaults-extra-file dereference optionFiles, so
                 // neither may be applied after this reset.
                 invocation.profile.optionFiles.reset();
                 // The port goes back to that of a newly made ConnectionProfile, whatever the
                 // profile held until now. A --port must therefore be applied later than this to
                 // have effect.
                 invocation.profile.port = ConnectionProfile().port;
             }},
        {.name = "defaults-file",
         .value = "FÁJL",
         .scope = Scope::first,
         .help = "csak ezt az opciófájlt olvassa",
         .completion = Completion::file,
         .apply = [](Invocation &invocation,
                     const std::string &file) { invocation.profile.optionFiles->file = file; }},
        {.name = "defaults-extra-file",
         .value = "FÁJL",
         .scope = Scope::first,
         .help = "a szokásos opciófájlok mellett ezt is olvassa",
         .completion = Completion::file,
         .apply = [](Invocation &invocation,
                     const std::string &file) { invocation.profile.optionFiles->extraFile = file; }},
        {.name = "socket",
         .letter = 'S',
         .value = "ÚTVONAL",
         .scope = Scope::connection,
         .help = "a kiszolgáló Unix-socketje",
         .completion = Completion::socket,
         .apply = [](Invocation &invocation,
                     const std::string &path) { invocation.profile.unixSocket = path; }},
        {.name = "host",
         .value = "GÉP",
         .scope = Scope::connection,
         .help = "a kiszolgáló gépe (localhost: a Unix-socket)",
         .completion = Completion::host,
         .apply = [](Invocation &invocation,
                     const std::string &host) { invocation.profile.hostName = host; }},
        {.name = "port",
         .letter = 'P',
         .value = "SZÁM",
         .scope = Scope::connection,
         .help = "a kiszolgáló TCP-portja",
         .apply = setPort},
        {.name = "user",
         .letter = 'u',
         .value = "NÉV",
         .scope = Scope::connection,
         .help = "a belépő fiók neve (alapértelmezés: az operációs rendszer felhasználója)",
         .completion = Completion::user,
         .apply = [](Invocation &invocation, const std::string &user) { invocation.profile.user = user; }},
        {.name = "password",
         .letter = 'p',
         .scope = Scope::connection,
         .help = "a belépő fiók jelszavát a terminálon kérdezi meg; értéket nem fogad",
         .apply = [](Invocation &invocation, const std::string &) { invocation.askAdminPassword = true; },
         .valueRefused =
             "a jelszó nem adható meg a parancssorban, mert a folyamatlistából más felhasználók is "
             "kiolvashatják; a -p (--password) kapcsoló érték nélkül a terminálon kérdezi meg, vagy írja "
             "egy opciófájlba"},
        {.name = "force",
         .letter = 'f',
         .help = "nem kér megerősítést",
         .apply = [](Invocation &invocation, const std::string &) { invocation.force = true; }},
        {.name = "password-in-log",
         .help = "jelszóházirend mellett is fut, ha a szolgáltatási fiók jelszava így a kiszolgáló egy "
                 "naplójában "
                 "maradna (a --force ehhez nem elég)",
         .apply = [](Invocation &invocation, const std::string &) { invocation.passwordInLog = true; }},
        {.name = "no-backup",
         .help = "nem készít biztonsági másolatot arról, ami törlődne",
         .apply = [](Invocation &invocation, const std::string &) { invocation.noBackup = true; }},
        {.name = "account",
         .help = "a fenkard@localhost szolgáltatási fiókot is törli",
         .apply = [](Invocation &invocation, const std::string &) { invocation.dropAccount = true; }},
        {.name = "keep",
         .value = "N",
         .help = "a legújabb N másolat marad, a többi törlődik",
         .apply = [](Invocation &invocation,
                     const std::string &n) { invocation.keepCopies = count(n, "a --keep értéke"); }},
        {.name = "older-than",
         .value = "NAP",
         .help = "a NAP napnál régebbi másolatok törlődnek",
         .apply =
             [](Invocation &invocation, const std::string &days) {
                 // The cast loses nothing, as count returns at most 999999.
                 invocation.copiesOlderThanDays = unsigned(count(days, "az --older-than értéke"));
             }},
        {.name = "json",
         .help = "az eredmény egyetlen JSON-objektumként",
         .apply = [](Invocation &invocation, const std::string &) { invocation.json = true; }},
        {.name = "help", .letter = 'h', .scope = Scope::anywhere, .help = "ez a leírás", .answer = printHelp},
        {.name = "version", .scope = Scope::anywhere, .help = "a változat kiírása", .answer = printVersion},
        // Run at build time to write the completion that is installed.
        {.name = "bash-completion", .scope = Scope::anywhere, .answer = printBashCompletion, .hidden = true},
    };
    return table;
}

// connects is true unless a row says otherwise, so a new command that never opens a session has to
// set it to false, or it will accept the connection options. Each name in options must be the long
// name of a Scope::own row, without the dashes; checkTables throws for one that is not.
const std::vector<Command> &commands()
{
    static const std::vector<Command> table = {
        {.name = "create",
         .run = runCreate,
         .description = "jogot ad a fenkard@localhost fióknak, és létrehozza a fenkard adatbázist tábláival "
                        "és kezdősoraival",
         .options = {"force", "no-backup", "password-in-log"}},
        {.name = "drop",
         .run = runDrop,
         .description = "törli a fenkard adatbázist minden adatával",
         .options = {"force", "no-backup", "account"}},
        {.name = "restore",
         .run = runRestore,
         .description = "visszatölti a create vagy a drop előtt készült biztonsági másolatot (a fájlt, "
                        "vagy a SZÁM számú másolatot, ahogy a copies számozza); csak a saját kulccsal "
                        "aláírt, változatlan másolatot",
         .arguments = "FÁJL|SZÁM",
         .options = {"force"},
         .argument = Completion::file},
        {.name = "copies",
         .run = runCopies,
         .description = "felsorolja a create, a drop és a visszatöltés előtt készült másolatokat, a "
                        "legújabbat elöl, a számukkal: mikor, mi előtt, melyik kiszolgálóról, mit "
                        "tartalmaznak, mekkorák és épek-e; a mappa más fájljait szám nélkül; nem "
                        "kapcsolódik",
         .connects = false,
         .options = {"json"}},
        {.name = "prune",
         .run = runPrune,
         .description = "törli a régi másolatokat (bennük a vásárlói adatokkal): a legújabb N kivételével "
                        "vagy a NAP napnál régebbieket, csak a saját másolatait; előtte megkérdezi; nem "
                        "kapcsolódik",
         .connects = false,
         .options = {"keep", "older-than", "force"}},
        {.name = "sql",
         .run = runSql,
         .description =
             "kiírja a create utasításait a mariadb kliensnek szóló szkriptként, a jelszó kivonata helyén "
             "'********'-gal; nem kapcsolódik",
         .connects = false},
        {.name = "status",
         .run = runStatus,
         .description = "összeveti a kiszolgálót azzal, amit a create létrehoz; nem változtat semmit",
         .options = {"json"}},
        {.name = "grant-login",
         .run = runGrantLogin,
         .description =
             "unix_socket-fiókot ad az operációs rendszer egy felhasználójának minden joggal (WITH "
             "GRANT OPTION); más módon is belépő vagy zárolt fiókon nem változtat",
         .arguments = "[FELHASZNÁLÓ]",
         .argument = Completion::desktopUser},
        {.name = "logins",
         .run = runLogins,
         .description = "felsorolja a belépéseket, amilyeneket a grant-login ad, és megmondja, hogy a test "
                        "adatbázist a grant-login hozta-e létre",
         .options = {"json"}},
        {.name = "revoke-login",
         .run = runRevokeLogin,
         .description = "törli a grant-login által adott fiókot, ha marad másik, minden jogot továbbadó "
                        "fiók; mást nem",
         .arguments = "FELHASZNÁLÓ",
         .argument = Completion::desktopUser},
    };
    return table;
}

// Gives a pointer into the static table, valid for the whole run and not to be freed, or nullptr
// for an unknown name. The match is exact, with no abbreviations. main uses the result untested,
// so the name must have been checked before it gets there.
const Command *findCommand(const std::string &name)
{
    for (const Command &command : commands())
        if (name == command.name)
            return &command;
    return nullptr;
}

bool takes(const Command &command, const Option &option)
{
    // Only Scope::own leaves the switch and reaches the search by name below. A scope added
    // without a case here would end up there too, and be taken only by commands that list it.
    switch (option.scope) {
    case Scope::first:
    case Scope::anywhere:
        return true;
    case Scope::connection:
        return command.connects;
    case Scope::own:
        break;
    }
    // Wrapped in a string_view so that the characters are compared; two plain const char pointers
    // would be compared by address.
    return std::any_of(command.options.begin(), command.options.end(),
                       [&](const char *name) { return std::string_view(name) == option.name; });
}

// Follows takes, so for a connection option it lists the commands that connect, and for a first or
// anywhere option the whole table, in table order. checkTables relies on the text being empty when
// no command takes the option.
std::string commandsTaking(const Option &option)
{
    std::vector<std::string> names;
    for (const Command &command : commands())
        if (takes(command, option))
            names.emplace_back(command.name);
    return joined(names);
}

namespace {

// Counts the words of the arguments' text, leaving out those that begin with a bracket unless
// optionalToo is set. "[FELHASZNÁLÓ]" gives 0 and 1, "FÁJL|SZÁM" is one word and gives 1 both
// ways, and an empty text gives 0. An optional argument must be written without a space inside its
// brackets, or its second word would count as a required one.
std::size_t countArguments(const Command &command, bool optionalToo)
{
    std::size_t count = 0;
    std::string_view words = command.arguments;
    while (!words.empty()) {
        // The last word has no space after it; find then returns npos, which min turns into the
        // length of what is left.
        const std::size_t end = std::min(words.find(' '), words.size());
        // An end of 0 means a leading or doubled space, which is not a word.
        if (end > 0 && (optionalToo || words[0] != '['))
            ++count;
        // Drops the word and its space. For "A B" the first round removes 2 characters; in the
        // second, end + 1 is 2 but only 1 is left, and remove_prefix must not be asked for more
        // than there is.
        words.remove_prefix(std::min(end + 1, words.size()));
    }
    return count;
}

} // namespace

std::size_t minArguments(const Command &command)
{
    return countArguments(command, false);
}

std::size_t maxArguments(const Command &command)
{
    return countArguments(command, true);
}

// The faults it looks for are mistakes in the tables, not in what the user typed, hence
// logic_error and not UsageError. It stops at the first one found.
void checkTables()
{
    std::set<std::string> names;
    std::set<char> letters;
    for (const Option &option : options()) {
        // The inserts do the recording as well as the test. A letter of 0 means no short name and
        // is not recorded, or the second option without one would count as a duplicate. A clash of
        // letters is also reported under the later row's long name.
        if (!names.insert(option.name).second || (option.letter && !letters.insert(option.letter).second))
            throw std::logic_error(std::string("two options are called ") + option.name);
        // Each ! turns a pointer into a bool, so the two are equal when both functions are set or
        // neither is.
        if (!option.apply == !option.answer)
            throw std::logic_error(std::string("--") + option.name + " needs either what it sets or answers");
        // An own option that no command lists could not be used with any of them.
        if (option.scope == Scope::own && commandsTaking(option).empty())
            throw std::logic_error(std::string("no command takes --") + option.name);
    }
    // The other direction: a misspelt name in a command's row would match no option in takes, and
    // the option meant would be missing from that command without a sign.
    for (const Command &command : commands())
        for (const char *name : command.options)
            if (std::none_of(options().begin(), options().end(), [&](const Option &option) {
                    // The scope is checked too: a row listing "port" is rejected, since connects
                    // already decides that one.
                    return option.scope == Scope::own && std::string_view(option.name) == name;
                }))
                throw std::logic_error(std::string(command.name) + " names --" + name +
                                       ", which is no command's own option");
}

} // namespace fenkard::cli
