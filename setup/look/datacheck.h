#pragma once

#include "link/batchrunner.h"

#include <string>
#include <vector>

namespace fenkard {

// One of create's tables as the server holds it, held against what create makes.
struct SeededTable {
    std::string table;
    // information_schema's table_type of that name in fenkard ("BASE TABLE", "SYSTEM VERSIONED",
    // "VIEW", "SEQUENCE"), or empty when there is none.
    std::string type;
    bool exists = false;         // a table that holds rows: a base table, system-versioned or not
    unsigned long long rows = 0; // every row that goes with it, a versioned table's history too
    // Whether it could be held against create's table and seed row: not when the server refuses
    // the temporary table that comparison needs. Then no row counts as the seed row.
    bool compared = false;
    // When it could not: why, in Hungarian (the right the login lacks).
    std::string whyNotCompared;
    // Its columns are exactly those create makes, and it keeps no row history.
    bool asCreated = false;
    // One of its rows is create's seed row: every column equal byte for byte (NULL only to NULL)
    // to what create's INSERT puts into a fresh table, the auto-increment key excepted. Never in
    // a table that is not as created.
    bool seedRowThere = false;

    bool onlySeedRow() const { return rows == 0 || (rows == 1 && seedRowThere); }
    // The rows create would not put back.
    unsigned long long rowsBeyondSeed() const { return rows - (seedRowThere ? 1 : 0); }
};

// Create's tables in script order, from a look of their own.
std::vector<SeededTable> seededTables(BatchRunner &runner);

} // namespace fenkard
