// copies: the copies made before each loss, newest first, as lines or as one JSON object; any
// other file of the folder is named as not the tool's.
#include "change/backup.h"
#include "change/copylist.h"
#include "registry.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace fenkard::cli {

namespace {

// Turns the command recorded in a manifest into the words of the listing. An unknown command still
// gets a text, so the copy stays listed.
const char *commandWords(const std::string &command)
{
    if (command == "create")
        return "a create előtt";
    if (command == "drop")
        return "a drop előtt";
    if (command == "restore")
        return "egy visszatöltés előtt";
    return "ismeretlen parancs előtt";
}

// Only the length is tested: 20 characters hold the date at 0 to 9, the T at 10, the time at 11 to
// 18 and the Z at 19, so both substr calls stay in range. Text of another length is shown
// unchanged.
std::string shownTime(const std::string &iso)
{
    // 2026-12-17T13:57:12Z, as 2026-12-17 13:57:12 UTC
    return iso.size() == 20 ? iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC" : iso;
}

// Prints the copies in the order it is given them. The number shown comes from the manifest and
// not from the position in the list, which is why restore can take it later.
void printLines(const std::string &folder, const std::vector<ListedCopy> &copies)
{
    if (copies.empty()) {
        std::cout << "Nincs másolat (mappa: " << folder << ").\n";
        return;
    }
    std::cout << "A másolatok mappája: " << folder << " (" << copies.size() << " fájl, a legújabb elöl)\n";
    for (const ListedCopy &copy : copies) {
        // Has to come before anything reads the manifest: the continue keeps files that are not
        // the tool's away from the lines below, which use it unchecked. Such a file gets "-" in
        // place of a number, so there is nothing to hand to restore.
        if (!copy.own) {
            std::cout << "-  " << shownTime(copy.time) << ", " << copy.size
                      << " bájt, nem a fenkard-setup másolata, nem nyúl hozzá: " << copy.problem << "\n   "
                      << copy.path << "\n";
            continue;
        }
        // Relies on listCopies() giving each copy marked own a manifest.
        std::cout << copy.manifest->number << ". " << shownTime(copy.time) << ", "
                  << commandWords(copy.manifest->command) << ", " << copy.size << " bájt, "
                  << (copy.intact ? std::string("ép, visszatölthető")
                                  : "nem tölthető vissza: " + copy.problem)
                  << "\n   " << copy.path << "\n   Kiszolgáló: " << copy.manifest->server << "\n";
        const std::string holds = describeHolds(copy.manifest.value());
        // Unknown contents leave the line out altogether. "semmi" is printed only when the
        // contents are known and describeHolds() has nothing to name.
        if (copy.manifest->holdsKnown)
            std::cout << "   Ami elveszett volna: " << (holds.empty() ? std::string("semmi") : holds)
                      << (copy.manifest->serviceAccount ? "; a szolgáltatási fiók" : "") << "\n";
    }
    std::cout << "Visszatöltés: fenkard-setup-cli restore SZÁM (a másolat száma nem változik); törlés: "
                 "fenkard-setup-cli prune --keep N vagy --older-than NAP\n";
}

// Builds the whole document before printing it. ordered_json keeps the keys in the order they are
// added, so the output reads the same way each time.
void printJson(const std::string &folder, const std::vector<ListedCopy> &copies)
{
    // Made an array explicitly, so that a folder without copies gives "copies": [] and not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ListedCopy &copy : copies) {
        // These eight keys are there for every file. number stays null for a file that is not the
        // tool's.
        nlohmann::ordered_json entry = {
            {"number", nullptr}, {"own", copy.own},   {"file", copy.file},     {"path", copy.path},
            {"time", copy.time}, {"size", copy.size}, {"intact", copy.intact}, {"problem", copy.problem}};
        // What a manifest says counts only when the tool signed it.
        if (copy.own) {
            // Sets the null from above and adds keys that other files lack altogether, so a reader
            // has to test own, or the key itself, first. holds is also absent for an own copy
            // whose contents are not known.
            entry["number"] = copy.manifest->number;
            entry["command"] = copy.manifest->command;
            entry["server"] = copy.manifest->server;
            entry["scope"] = copy.manifest->wholeDatabase ? "database" : "tables";
            entry["serviceAccount"] = copy.manifest->serviceAccount;
            if (copy.manifest->holdsKnown)
                entry["holds"] = holdsJson(copy.manifest->holds);
        }
        list.push_back(std::move(entry));
    }
    const nlohmann::ordered_json json = {{"folder", folder}, {"copies", std::move(list)}};
    // Whatever bytes a path holds, the output stays valid UTF-8.
    std::cout << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

} // namespace

int runCopies(Invocation &invocation)
{
    // Folder and list are both fetched before the first output, so an error leaves stdout empty,
    // which matters to a script that parses the JSON.
    try {
        const std::string folder = backupFolder();
        const std::vector<ListedCopy> copies = listCopies();
        if (invocation.json)
            printJson(folder, copies);
        else
            printLines(folder, copies);
    } catch (const std::exception &error) {
        return fail("copies", error.what());
    }
    return success;
}

} // namespace fenkard::cli
