#pragma once

#include "link/batchrunner.h"

#include <string>
#include <vector>

namespace fenkard {

// One thing compared between the server and what create makes: a Hungarian line saying that it
// matches, what differs, or why it could not be looked at. name is stable ("database",
// "table:cikk", "columns:cikk", ...).
struct StatusCheck {
    enum class State { Matches, Differs, NotMade };
    std::string name;
    State state;
    std::string text;

    bool ok() const { return state == State::Matches; }
    bool made() const { return state != State::NotMade; }
};

// Something the server holds beyond what create makes (a sixth table, a view, a routine, an
// event), or a kind of object the login may not list. Never a fault: create would change nothing
// about it. name is stable ("table:sajat", "view:v", "unlisted:event", ...).
struct StatusNote {
    std::string name;
    std::string text;
};

struct StatusReport {
    std::vector<StatusCheck> checks;
    std::vector<StatusNote> notes;

    // Every check made, and each matching: create has nothing to do.
    bool ok() const
    {
        for (const StatusCheck &check : checks)
            if (!check.ok())
                return false;
        return true;
    }

    void add(std::string name, StatusCheck::State state, std::string text)
    {
        checks.push_back({std::move(name), state, std::move(text)});
    }
};

// Compares the server with what create makes, holding the command lock so that no create or
// removal runs meanwhile: the database and its default character set; create's tables' type,
// engine, collation, options, columns, keys, triggers and rows, against create's own CREATE TABLE
// texts; the service account, its rights, and, with a password setting in the environment, its
// login. Notes what fenkard holds beyond that. Changes nothing that outlives its session: the
// structure is held against create's texts read back, not against tables built on the server; it
// reads, and builds create's seed rows in a temporary table of its own session (seededTables) only
// where the binary log does not take it. A check the login lacks the right for is reported as not
// made. Throws when the server cannot be read or another run holds the lock.
StatusReport serverStatus(BatchRunner &runner);

} // namespace fenkard
