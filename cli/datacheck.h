#pragma once

#include "zconnection.h"

#include <string>
#include <utility>
#include <vector>

namespace fenkard::cli {

// Those of the five tables of fenkard that hold rows, in script order, with their row counts;
// empty when the database, the tables or their rows are missing.
std::vector<std::pair<std::string, unsigned long long>> tablesWithRows(TZConnection &connection);

} // namespace fenkard::cli
