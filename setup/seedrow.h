#pragma once

#include "batchrunner.h"
#include "statements.h"

#include <string>
#include <vector>

namespace fenkard {

// create's seed row of one table, as the server itself makes it.
struct SeedRow {
    // The temporary table that holds it (quoted and qualified), and its columns as SHOW FULL
    // COLUMNS gives them: exactly the columns create makes.
    std::string table;
    std::vector<ResultRow> columns;
    // Every column but the auto-increment key, whose value create does not fix for good.
    std::vector<std::string> compared;
};

// Builds create's seed rows in this session, one table at a time, from the creation script's own
// CREATE TABLE and INSERT texts aimed at a temporary table: so the row holds, byte for byte, what
// create puts into a fresh table, the named columns their values and every other column its
// default, under this session's sql_mode and character set. Nothing outlives the session: the
// temporary table is dropped when the next one is built and when this goes, and while this lives
// the session logs in ROW format, in which a server writes no temporary table to its binary log.
class SeedRowSession {
public:
    explicit SeedRowSession(BatchRunner &runner) : m_runner(runner) {}
    ~SeedRowSession();
    SeedRowSession(const SeedRowSession &) = delete;
    SeedRowSession &operator=(const SeedRowSession &) = delete;

    // The seed row of this table, valid until the next call; nullptr when the server refuses to
    // build it (no right to temporary tables here, or to keep them out of its binary log). Throws
    // when the link fails.
    const SeedRow *seedRowOf(const statements::TableScript &script);
    // Why the last seedRowOf gave nullptr, in Hungarian: the right the login lacks.
    const std::string &refusal() const { return m_refusal; }

private:
    bool keepOutOfBinaryLog();
    void dropTable() noexcept;

    BatchRunner &m_runner;
    bool m_logChecked = false;
    bool m_usable = true;
    std::string m_formatToRestore; // set when this changed the session's log format
    std::string m_refusal;
    SeedRow m_row;
};

} // namespace fenkard
