// prune: removes old copies, by count or by age, after a question ([i/N], or --force).
#include "change/copylist.h"
#include "registry.h"

#include <ctime>
#include <iostream>

namespace fenkard::cli {

int runPrune(Invocation &invocation)
{
    // The optionals are tested for presence, not value, so --keep 0 is accepted. When both are
    // set, copiesToPrune gets both.
    if (!invocation.keepCopies && !invocation.copiesOlderThanDays)
        return usage("a prune-nak meg kell adni, mi marad: --keep N (a legújabb N másolat) vagy "
                     "--older-than NAP (az ennél régebbiek törlődnek)");
    try {
        // This one list feeds both the question and the removal, so what is removed is what was
        // shown.
        const std::vector<ListedCopy> going = copiesToPrune(
            listCopies(), invocation.keepCopies, invocation.copiesOlderThanDays, std::time(nullptr));
        if (going.empty()) {
            std::cout << "Nincs törlendő másolat.\n";
            return success;
        }
        std::string question =
            "Törlődik " + std::to_string(going.size()) + " másolat a vásárlói adatokkal együtt:";
        for (const ListedCopy &copy : going)
            question += "\n  " + copy.path;
        // --force skips the terminal altogether. Without it, a missing terminal or any answer
        // saidYes does not accept leaves the copies in place.
        if (!invocation.force) {
            Terminal *terminal = invocation.terminal();
            if (!terminal || !saidYes(terminal->ask(question + "\nFolytatja? [i/N] ")))
                return fail("prune", refusal(invocation, question));
        }
        // If removeCopy throws, the loop ends there: copies already removed stay gone and no count
        // is printed.
        for (const ListedCopy &copy : going)
            removeCopy(copy);
        std::cout << "Törölve: " << going.size() << " másolat.\n";
    } catch (const std::exception &error) {
        return fail("prune", error.what());
    }
    return success;
}

} // namespace fenkard::cli
