// --help and --version: the commands and options as the registry has them, laid out for an
// 80-column terminal.
#include "base/text.h"
#include "registry.h"
#include "schema/statements.h"

#include <algorithm>
#include <iostream>
#include <sstream>

namespace fenkard::cli {

namespace {

// The limit wrapped() keeps to, counted in columns and not in bytes.
constexpr std::size_t width = 80;
// Leaves 80 - 30 = 50 columns for the descriptions.
constexpr std::size_t descriptionColumn = 30;

// Columns a text takes on a terminal: one a character. UTF-8 gives á and ő two bytes.
std::size_t columns(std::string_view text)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so counting the others counts
    // characters: ő is C5 91, of which only C5 is counted.
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Splits at any run of white space, so extra spaces and line breaks in the source text vanish, and
// so does an indent at its start.
std::vector<std::string> wordsOf(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The words in lines of at most `width` columns; the text goes on at `column` of a line already
// begun, and later lines start at `indent`.
std::string wrapped(const std::vector<std::string> &words, std::size_t column, std::size_t indent)
{
    // lineEmpty says whether a word of this text stands on the line yet. It starts true even when
    // column is not 0, so the first word follows the caller's head directly, with no space added.
    std::string text;
    bool lineEmpty = true;
    for (const std::string &word : words) {
        // The 1 is the space before the word. At column 75 a word of 4 gives 80 and stays, one of
        // 5 gives 81 and moves to the next line. The first word on a line is not tested, so a word
        // too long for any line is printed whole and runs over.
        if (!lineEmpty && column + 1 + columns(word) > width) {
            text += '\n' + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            text += ' ';
            ++column;
        }
        text += word;
        column += columns(word);
        lineEmpty = false;
    }
    // The line end is added here, also for an empty list, so callers add none after the text.
    return text + '\n';
}

// A head and its description in the description column, on a line of their own when the head
// leaves no room for it.
void printRow(const std::string &head, const std::string &description)
{
    // The head is printed as it stands and is not wrapped; only the description is.
    std::cout << head;
    std::size_t used = columns(head);
    // At least two spaces must separate head and description: a head of 28 columns still fits, one
    // of 29 gets its own line. The test also keeps the unsigned subtraction below from going under
    // zero.
    if (used + 2 > descriptionColumn) {
        std::cout << '\n';
        used = 0;
    }
    std::cout << std::string(descriptionColumn - used, ' ')
              << wrapped(wordsOf(description), descriptionColumn, descriptionColumn);
}

// The text in value names what the option takes and is shown after "="; a null value means the
// option takes none.
std::string optionText(const Option &option)
{
    return std::string("--") + option.name + (option.value ? std::string("=") + option.value : "");
}

// "  -x, " and the six spaces of the other form are equally wide, so the long names start in the
// same column.
std::string optionHead(const Option &option)
{
    return option.letter ? std::string("  -") + option.letter + ", " + optionText(option)
                         : "      " + optionText(option);
}

// A command's synopsis: its own options, then its arguments.
std::string commandHead(const Command &command)
{
    // Shows the letter when an option has one, which keeps the head short enough to share a line
    // with its description more often. The long form and the value stand in the option list
    // further down.
    std::string head = std::string("  ") + command.name;
    for (const Option &option : options())
        if (option.scope == Scope::own && !option.hidden && takes(command, option))
            head += std::string(" [") +
                    (option.letter ? std::string("-") + option.letter : std::string("--") + option.name) +
                    "]";
    // The first character decides whether a space is needed. A command without arguments therefore
    // needs an empty string here and not a null pointer.
    return head + (*command.arguments ? " " : "") + command.arguments;
}

// One section of the help, in the order of the registry. Options of Scope::own also name the
// commands that take them, since the section mixes the options of several commands.
void printOptions(Scope scope, const std::string &title)
{
    std::cout << '\n' << title << '\n';
    for (const Option &option : options())
        if (option.scope == scope && !option.hidden)
            printRow(optionHead(option), scope == Scope::own
                                             ? std::string(option.help) + " (" + commandsTaking(option) + ")"
                                             : option.help);
}

std::string tableNames()
{
    // As the creation script has them.
    std::vector<std::string> tables;
    // Read from the creation script so that the paragraph about confirmation names the right
    // tables when the script changes.
    for (const statements::TableScript &table : statements::tableScripts())
        tables.push_back(table.table);
    return joined(tables);
}

// The closing paragraphs; one that starts with a space is printed as it stands.
std::vector<std::string> closingParagraphs()
{
    // Each element is one paragraph made of adjacent literals, which the compiler joins; the comma
    // ends the paragraph, so a forgotten one merges two. The line breaks here do not show, because
    // printHelp() wraps the text anew, but each literal needs its space at the end or two words
    // run together. The example line starts with spaces to keep its indent, which wrapping would
    // remove.
    return {
        "Kapcsolat: mint a MariaDB kliensprogramjai. Az opciófájlokat (/etc/my.cnf, /etc/mysql/my.cnf, "
        "~/.my.cnf, ...) a kliens könyvtár olvassa, a [client], [client-server], [client-mariadb] és "
        "[fenkard-setup-cli] csoportjukat; a parancssor kapcsolói felülírják az értékeiket. Ha semmi sincs "
        "megadva: a helyi kiszolgáló Unix-socketje (amit a MYSQL_UNIX_PORT megnevez, különben az "
        "alapértelmezett), az operációs rendszer felhasználójaként, jelszó nélkül, a test adatbázissal. "
        "A jelszó a parancssorban nem adható meg, mert a folyamatlistából mások is kiolvashatják; a "
        "MYSQL_PWD változót a program nem olvassa.",

        "A szolgáltatási fiók jelszava: a FENKARD_SERVICE_PASSWORD_FILE által megnevezett fájl tartalma "
        "(egy záró soremelés nélkül; csak a felhasználó vagy a root fájlját olvassa, amelybe más nem írhat, "
        "olyan mappákban, amelyeket más nem változtathat meg) vagy a FENKARD_SERVICE_PASSWORD értéke; ha "
        "egyik sincs megadva, a "
        "create a terminálon kérdezi meg, kétszer, visszhang nélkül. Semmilyen kimeneten nem jelenik meg.",

        "Megerősítés: a drop mindig, a create pedig akkor, ha elveszne valami, amit nem ő tett oda (a "
        "fenkard tábláiban (" +
            tableNames() +
            ") a kezdősoron kívüli sorok, a táblák triggerei), a terminálon rákérdez ([i/N], i = igen), "
            "megnevezve a kiszolgálót és azt, ami elveszne; a drop --account a fenkard@localhost fiókot is. "
            "Terminál nélkül nem tesz semmit, hacsak nincs megadva a --force. A parancs idejére zárolja a "
            "fenkard@localhost fiókot, amellyel az alkalmazás belép; ha az alkalmazás be van lépve, semmit "
            "sem "
            "változtat. Ha közvetlenül az első törlés előtt a fenkard már nem az, amit megnézett, semmit sem "
            "töröl.",

        "Biztonsági másolat: mielőtt a create vagy a drop bármit törölne, ami elveszne, a mariadb-dump "
        "programmal teljes másolatot ír róla a $XDG_STATE_HOME/fenkard-setup/backups/ mappába "
        "(alapértelmezés: ~/.local/state/fenkard-setup/backups/; a mappa 0700-as, a fájl 0600-as jogú, a "
        "neve a dátum, az idő, a parancs és a kiszolgáló), és a kimenet utolsó sora megnevezi. Ha a másolat "
        "nem készül el teljesen, semmi sem törlődik. A --no-backup kihagyja. Mellette a leírása (.manifest), "
        "amelyet a felhasználó kulcsa ír alá (~/.local/state/fenkard-setup/keys/copies.key, az első "
        "másolattal készül): csak az így aláírt, változatlan másolatot tölti vissza, máshonnan jött fájlt "
        "soha (azt, ha megbízik benne, a mariadb klienssel olvashatja be). Visszatöltés: "
        "fenkard-setup-cli restore FÁJL vagy SZÁM (rákérdez, és megnevezi, mit cserél le).",

        "Belépések: a grant-login és a revoke-login a fiókról azt dönti el, amit a kiszolgáló tárol róla "
        "(a belépés módjait, a zárolást, a jogokat), nem a nevét. A grant-login elutasítja a fenkard, a "
        "mysql és a mariadb.sys fiókot, a zárolt fiókot (nem oldja fel), a nem csak unix_socket-tel belépő "
        "fiókot, és azt a nevet, amelyhez nincs felhasználó az operációs rendszerben; a root fiókot csak "
        "akkor fogadja el, ha már unix_socket-tel lép be minden joggal, és akkor sem változtat rajta. A "
        "revoke-login csak azt a FELHASZNÁLÓ@localhost fiókot törli, amely egyedül unix_socket-tel lép be, "
        "és pontosan ALL PRIVILEGES ON *.* WITH GRANT OPTION joga van, más joga és szerepe nincs; a root, a "
        "mysql, a mariadb.sys és a fenkard fiókot soha, és akkor sem, ha nem maradna másik fiók, amely be "
        "tud lépni, és minden jogot tovább tud adni (a TLS-t követelő fiók TLS nélküli kiszolgálón nem tud "
        "belépni). Mindkettő a fenkard-setup zárját tartva dönt és változtat. Elutasításkor megnevezi a "
        "szabályt, nem változtat semmit, és 1-gyel lép ki.",

        "Kimenet: a stdout-on eseményenként egy sor, a create és a drop első sora a kiszolgálót nevezi meg; "
        "a hiba a stderr-en, a parancs és a hibás lépés nevével, például:",
        "  fenkard-setup-cli: create: CREATE TABLE `gep`: SQL Error: ...",

        "Kilépési kód: 0 siker (status: a kiszolgáló elő van készítve; az alkalmazás sorai csak "
        "megjegyzések); 1 a kiszolgáló vagy a beállítás hibája, elmaradt "
        "megerősítés, elutasított fiók, illetve a status eltérést talált; 2 hibás parancssor.",

        "Részletek: man fenkard-setup-cli",
    };
}

} // namespace

// Writes the usage line, the commands, the options by scope and the closing paragraphs, in that
// order. Nothing but the wording and the order is fixed here: commands and options come from the
// registry, so a new one appears without a change to this function.
int printHelp()
{
    // The first options go in the usage line too: nothing else may stand before them.
    std::string first;
    // Two options give "[--a | --b"; the closing bracket is added where the line is printed, so at
    // least one visible option of this scope is expected.
    for (const Option &option : options())
        if (option.scope == Scope::first && !option.hidden)
            first += (first.empty() ? "[" : " | ") + optionText(option);
    // Kept in a variable because its width is needed twice, as the column where the text goes on
    // and as the indent of later lines. It takes 11 columns but 12 bytes, so size() would put both
    // one too far.
    const std::string before = "Használat: ";
    // The words are handed over ready-made and not through wordsOf(), so the bracketed group
    // counts as one word and is not broken at its inner spaces.
    std::cout << before
              << wrapped({program, first + "]", "[KAPCSOLÓK]", "PARANCS", "[ARGUMENTUM]"}, columns(before),
                         columns(before))
              << '\n'
              << wrapped(
                     wordsOf("A Fenkard rendeléskezelő adatbázisát (fenkard) készíti elő a helyi MariaDB- "
                             "vagy MySQL-kiszolgálón, ablak nélkül: a create és a drop ugyanazt teszi, "
                             "mint a fenkard-setup ablak két gombja."),
                     0, 0)
              << "\nParancsok, saját kapcsolóikkal:\n";
    for (const Command &command : commands())
        printRow(commandHead(command), command.description);
    // One call for each section: an option with a scope that has no call here would be missing
    // from the help, apart from the first options in the usage line.
    printOptions(Scope::own, "A parancsok saját kapcsolói:");
    printOptions(Scope::connection, "Kapcsolódás (minden parancsnak, amely a kiszolgálóhoz kapcsolódik):");
    printOptions(Scope::first, "Opciófájlok (csak a parancssor első kapcsolójaként):");
    printOptions(Scope::anywhere, "Egyebek:");
    // Paragraphs that are wrapped get an empty line before them. One printed as it stands gets
    // none, so the example follows directly on the sentence that announces it.
    for (const std::string &paragraph : closingParagraphs())
        std::cout << (paragraph.starts_with(' ') ? paragraph + '\n'
                                                 : '\n' + wrapped(wordsOf(paragraph), 0, 0));
    // Without the flush a write error could surface only after the status has been chosen.
    std::cout.flush();
    return std::cout ? success : failure;
}

// std::endl flushes, so the test of the stream on the next line already sees a failed write.
int printVersion()
{
    std::cout << program << ' ' << FENKARD_VERSION << std::endl;
    return std::cout ? success : failure;
}

} // namespace fenkard::cli
