#pragma once

#include "link/batchrunner.h"

#include <set>
#include <string>

namespace fenkard {

// The rights the logged-in account holds on one database: its global rights and those granted on
// that database (by name or by a pattern that matches it). Rights that come through a role or on
// single tables are not counted: a check that needs them is then left undone rather than made
// on what the account cannot see.
class SchemaRights {
public:
    SchemaRights(BatchRunner &runner, const std::string &schema);

    bool holds(const std::string &privilege) const { return m_held.contains(privilege); }

private:
    std::set<std::string> m_held;
};

} // namespace fenkard
