#pragma once

#include "link/batchrunner.h"
#include "look/datacheck.h"
#include "look/seedrow.h"

#include <optional>
#include <string>
#include <vector>

namespace fenkard {

// What the login may do, as the server applies its rights: global ones, and ones on a database
// whose grant names (or whose pattern matches) fenkard or mysql as the server compares names,
// PUBLIC's included.
struct LoginRights {
    bool listed = false; // false: a role is active, or the login's own rights are not listed
    bool roleActive = false;
    std::string account;
    bool createUser = false;
    bool createUserGrantable = false;
    bool dropFenkard = false;
    bool deleteMysql = false;
    bool triggerFenkard = false;
    bool eventFenkard = false;
    bool selectMysql = false;
    bool process = false; // sees every session: the application's too
    // Every global right, each passed on: what GRANT ALL PRIVILEGES ON *.* to the service account
    // takes. Read for create only.
    bool allPassedOn = false;
};

// A table, view or sequence of fenkard, with information_schema's table_type.
struct FoundObject {
    std::string name;
    std::string type;
};

struct FoundTrigger {
    std::string name;
    std::string table;
};

// A foreign key that stops the drop of a table it refers to.
struct ForeignKeyInto {
    std::string database;
    std::string table;
    std::string name;
    std::string referenced; // the table of fenkard
};

// A table of fenkard beyond create's tables, with every row that goes with it.
struct CountedTable {
    std::string name;
    unsigned long long rows = 0;
};

// What a command looks at: create reads its tables and what stops their drop; removal (and
// restore, which replaces what removal would drop) reads the whole database; an audit reads create's
// tables and the objects of fenkard alone, on any server, replicas too.
enum class LookFor { Create, Removal, Audit };

// One look at the server, each fact read once: the checks before a change, the question and the
// copy's scope all read it instead of asking the server again.
struct ServerLook {
    // The primary this server follows ("host:port"); "" when none. An audit reads neither this nor
    // read_only, nor the rights, nor whether fenkard exists, nor the foreign keys.
    std::string primary;
    bool readOnly = false;
    LoginRights rights;
    bool fenkardExists = false;
    std::vector<FoundObject> objects;
    std::vector<SeededTable> scriptTables; // in script order
    std::vector<CountedTable> otherTables; // removal: the other tables with rows, by name
    std::vector<FoundTrigger> triggers;
    std::vector<FoundObject> routines; // name and routine_type
    std::vector<std::string> events;
    std::vector<ForeignKeyInto> foreignKeysInto;

    // Create's tables there, in script order.
    std::vector<std::string> existingScriptTables() const;
    // The rows of a table of fenkard, every row that would go; nullopt for none counted.
    std::optional<unsigned long long> rowsOf(const std::string &table) const;
};

// Looks at the server for a command. seeds builds create's seed rows; it lives as long as the
// command, so that what it learnt once is not read again. objects: fenkard's objects as this
// command has just read them (fenkardObjectsQuery's rows); nullptr reads them. Reads only, apart
// from temporary tables of this session that are gone again when this returns.
ServerLook lookAtServer(BatchRunner &runner, LookFor purpose, SeedRowSession &seeds,
                        const std::vector<ResultRow> *objects = nullptr);
ServerLook lookAtServer(BatchRunner &runner, LookFor purpose);

} // namespace fenkard
