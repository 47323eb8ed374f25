#pragma once

#include "look/look.h"

#include <optional>
#include <string>
#include <vector>

namespace fenkard {

// One thing a command would destroy that create does not make, or would not make again.
struct LostObject {
    enum class Kind { Table, Sequence, View, Procedure, Function, Package, Event, Trigger };
    Kind kind;
    std::string name;            // as the server names it
    unsigned long long rows = 0; // tables only: the rows that go, history rows included
    std::string table;           // triggers only: the table it belongs to

    bool operator==(const LostObject &) const = default;
};

// Everything one command would lose beyond create's own seed rows, in a stable order: by kind, create's
// tables first in its order, then by name.
struct Loss {
    std::vector<LostObject> objects;

    bool empty() const { return objects.empty(); }
    bool operator==(const Loss &) const = default;
    // Whether this loses nothing that agreed did not name: every object is there, with no more rows.
    bool within(const Loss &agreed) const;
};

// What create would lose: the rows of create's tables that are not create's seed row (all rows of
// one whose columns differ from create's, a versioned one's history included), a sequence bearing
// one of their names, and the triggers of those. Empty on a fresh server and over what create
// made.
Loss lossOfCreate(const ServerLook &look);

// What removal would lose: the above, and every other object of the database fenkard: its other
// tables (empty ones too) with their rows, sequences, views, stored procedures, functions and
// packages, events and triggers.
Loss lossOfRemoval(const ServerLook &look);

// The same from a look of their own.
Loss lossOfCreate(BatchRunner &runner);
Loss lossOfRemoval(BatchRunner &runner);

// One Hungarian text naming what would be lost, grouped by kind, with counts where there are many;
// used by the window's question box and the CLI's [i/N] question. Names are as the server gives
// them.
std::string describeLoss(const Loss &loss);
// The same groups alone, "tábla: cikk (2 sor); trigger: ..."; "" for no loss.
std::string lossGroups(const Loss &loss);

// A kind's name in a copy's manifest and in JSON ("table", "trigger", ...), and back.
const char *kindName(LostObject::Kind kind);
std::optional<LostObject::Kind> kindNamed(const std::string &name);

} // namespace fenkard
