/*
 * Runs an audit look and keeps only its script tables.
 */
#include "look/datacheck.h"

#include "look/look.h"

namespace fenkard {

std::vector<SeededTable> seededTables(BatchRunner &runner)
{
    return lookAtServer(runner, LookFor::Audit).scriptTables;
}

} // namespace fenkard
