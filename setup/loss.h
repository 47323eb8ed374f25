#pragma once

#include "batchrunner.h"

#include <string>
#include <vector>

namespace fenkard {

// One thing a command would destroy that create does not make, or would not make again.
struct LostObject {
    enum class Kind { Table, Sequence, View, Routine, Event, Trigger };
    Kind kind;
    std::string name;            // as the server names it; a trigger's also names its table
    unsigned long long rows = 0; // tables only: the rows that go, history rows included

    bool operator==(const LostObject &) const = default;
};

// Everything one command would lose beyond create's own seed rows, in a stable order.
struct Loss {
    std::vector<LostObject> objects;

    bool empty() const { return objects.empty(); }
    // Whether this loses nothing that agreed did not name: every object is there, with no more rows.
    bool within(const Loss &agreed) const;
};

// What create would lose: the rows of the five tables beyond their seed rows, and their triggers.
Loss lossOfCreate(BatchRunner &runner);

// What removal would lose: every object of the database fenkard and its rows, beyond what create
// makes.
Loss lossOfRemoval(BatchRunner &runner);

// One Hungarian text naming what would be lost, grouped by kind, with counts where there are many;
// used by the window's question box and the CLI's [i/N] question.
std::string describeLoss(const Loss &loss);

} // namespace fenkard
