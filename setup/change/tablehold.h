#pragma once

#include "link/batchrunner.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fenkard {

// Keeps the application's writes off fenkard's tables from before a command's copy until the
// command's own drop has taken them, so that no row lands between the copy and the drop unseen.
// Links of the command's own hold the tables with FLUSH TABLES ... WITH READ LOCK: the dumper reads
// through that, while every writer waits. A group is let go only once the command's drop is waiting
// for it, and the server then gives the table to the drop before any writer that waited: a writer
// finds the table gone (or made anew by create), never writes into what is being dropped.
class TableHold {
public:
    // One link for each group of tables (names in fenkard), each group let go as one. Throws
    // std::runtime_error saying why when a group cannot be held (the RELOAD right is missing, or a
    // writer holds a table longer than the lock wait).
    TableHold(BatchRunner &runner, const std::vector<std::vector<std::string>> &groups);
    ~TableHold();
    TableHold(const TableHold &) = delete;
    TableHold &operator=(const TableHold &) = delete;

    // Sends the batch on the command's link and lets go of the groups that hold any of the tables
    // as soon as the batch waits for them (or when it ends, whichever comes first).
    void runLettingGo(const StatementBatch &batch, const std::vector<std::string> &tables);

    // Runs work that reads a copy back through a program of its own, logged in as the command is:
    // each group is let go as soon as a session of that login waits with a statement naming one
    // of its tables (the copy's drop of it), and all are let go when the work ends. A session of
    // that login that waits this long for something else lets every group go, so that nothing
    // waits on the hold for good.
    void runWatchingLogin(const std::function<void()> &work);

private:
    struct Group;
    BatchRunner &m_runner;
    std::string m_session; // the command link's connection id
    std::vector<std::unique_ptr<Group>> m_groups;
};

} // namespace fenkard
