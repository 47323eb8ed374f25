#pragma once

// The parts of the status audit, each in a file of its own; status.cpp runs them in order.
#include "link/batchrunner.h"
#include "look/look.h"
#include "status/status.h"

#include <optional>
#include <string>
#include <vector>

namespace fenkard::status {

// A table, view or sequence of fenkard as information_schema lists it.
struct ServerTable {
    std::string name;
    std::string type; // BASE TABLE, VIEW, SEQUENCE, SYSTEM VERSIONED
    std::optional<std::string> engine;
    std::optional<std::string> collation;
    std::string comment;
    std::string options; // CREATE_OPTIONS: row format and the like
};

// A trigger of fenkard and the table it fires on.
struct ServerTrigger {
    std::string name;
    std::string table;
};

std::vector<ServerTable> tablesOfFenkard(BatchRunner &runner);
// The look's triggers, by table and name.
std::vector<ServerTrigger> triggersOf(const ServerLook &look);

// Why a check was not made: the right the login lacks, and where.
std::string missingRight(const std::string &privilege, const std::string &schema);

// Create's tables against create's CREATE TABLE texts, one check per aspect and table. triggers
// is nullopt when the login may not see them; seeded is the look's account of create's tables.
void checkTables(BatchRunner &runner, StatusReport &report, const std::vector<ServerTable> &tables,
                 const std::optional<std::vector<ServerTrigger>> &triggers,
                 const std::vector<SeededTable> &seeded);

// The service account and its rights; its login when a password setting is given.
void checkServiceAccount(BatchRunner &runner, StatusReport &report);

// What fenkard holds beyond create's tables, as notes. Each list is nullopt when the login
// may not see that kind of object; it is then noted as not listed.
struct ExtraObjects {
    std::vector<ServerTable> tables;
    std::optional<std::vector<ServerTrigger>> triggers;
    std::optional<std::vector<FoundObject>> routines; // name and routine_type
    std::optional<std::vector<std::string>> events;
};
void noteExtraObjects(StatusReport &report, const ExtraObjects &objects);

} // namespace fenkard::status
