#pragma once

#include "link/batchrunner.h"

#include <string>
#include <vector>

namespace fenkard {

// What fenkard holds, in a form cheap to take and to compare: every object with its kind, and a
// checksum of each table's rows (a versioned table's history with them, a sequence's state). Taken
// before the look and again right before the first drop, it tells whether anyone changed what the
// command is about to destroy since the question was asked and the copy made.
struct Fingerprint {
    // "table cikk BASE TABLE", "checksum cikk 3459908756", "trigger …", in the server's order.
    std::vector<std::string> entries;
    // The objects as the server listed them, for a look taken right after (it reads them no more).
    std::vector<ResultRow> objects;
    bool operator==(const Fingerprint &other) const { return entries == other.entries; }
};

Fingerprint fingerprintOfFenkard(BatchRunner &runner);

// The objects whose entries differ between the two, by name, each once; "" when none does.
std::string changedObjects(const Fingerprint &before, const Fingerprint &now);

} // namespace fenkard
