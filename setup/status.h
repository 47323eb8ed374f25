#pragma once

#include "batchrunner.h"

#include <string>
#include <vector>

namespace fenkard {

// One thing compared between the server and what create makes: a Hungarian line saying that it
// matches or what differs. name is stable ("database", "table:cikk", "columns:cikk", ...).
struct StatusCheck {
    std::string name;
    bool ok;
    std::string text;
};

struct StatusReport {
    std::vector<StatusCheck> checks;
    bool ok() const
    {
        for (const StatusCheck &check : checks)
            if (!check.ok)
                return false;
        return true;
    }
};

// Compares the server with what create makes: the database, the five tables' structure (built
// from the creation statements in a scratch database that is dropped again on every way out),
// their rows, the service account and its rights, and, with a password setting in the
// environment, whether the account logs in with it. Changes nothing of the application's data.
// Throws when the server cannot be read.
StatusReport serverStatus(BatchRunner &runner);

} // namespace fenkard
