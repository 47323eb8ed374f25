#pragma once

#include "batchrunner.h"

#include <string>
#include <vector>

namespace fenkard {

struct TableRows {
    std::string table;
    unsigned long long rows;
};

// Those of the five tables of fenkard that hold a row other than the seed row create puts
// there, in script order, with their row counts. Empty on a fresh server or after a create.
std::vector<TableRows> tablesCreateWouldEmpty(BatchRunner &runner);

// What a drop would destroy: the five tables as above, plus every other table of fenkard that
// holds any row.
std::vector<TableRows> tablesDropWouldEmpty(BatchRunner &runner);

// One Hungarian sentence naming those tables with their row counts and saying that their rows
// will be deleted; used by the window's question box and the CLI's [i/N] question.
std::string dataLossWarning(const std::vector<TableRows> &tables);

// One of the five tables as the server holds it.
struct SeededTable {
    std::string table;
    bool exists = false;
    unsigned long long rows = 0;
    bool seedRowThere = false; // a row equal to the seed row in every column the INSERT lists
    bool onlySeedRow() const { return rows == 0 || (rows == 1 && seedRowThere); }
};

// The five tables in script order.
std::vector<SeededTable> seededTables(BatchRunner &runner);

} // namespace fenkard
