#pragma once

#include "link/batchrunner.h"
#include "schema/statements.h"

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

// Builds create's seed rows in this session, each in a temporary table of its own, from the
// creation script's own CREATE TABLE and INSERT texts aimed at that table: so the row holds, byte
// for byte, what create puts into a fresh table, the named columns their values and every other
// column its default, under this session's sql_mode and character set. Nothing outlives a look:
// release() drops the temporary tables, and while they live the session logs in ROW format, in
// which a server writes no temporary table to its binary log. What does not change within a
// command (the session's log settings, the columns create makes) is read once and kept for the
// next look.
class SeedRowSession {
public:
    explicit SeedRowSession(BatchRunner &runner) : m_runner(runner) {}
    ~SeedRowSession() { release(); }
    SeedRowSession(const SeedRowSession &) = delete;
    SeedRowSession &operator=(const SeedRowSession &) = delete;

    // The seed row of this table, valid until release(); nullptr when the server refuses to
    // build it (no right to temporary tables here, or to keep them out of its binary log). Throws
    // when the link fails.
    const SeedRow *seedRowOf(const statements::TableScript &script);
    // Why the last seedRowOf gave nullptr, in Hungarian: the right the login lacks.
    const std::string &refusal() const { return m_refusal; }

    // Drops the temporary tables and gives the session its log format back.
    void release() noexcept;

private:
    bool keepOutOfBinaryLog();

    BatchRunner &m_runner;
    bool m_logChecked = false;
    bool m_usable = true;
    std::string m_format;     // the session's own log format, when this must change it
    bool m_rowFormat = false; // the session logs ROW because of this now
    std::string m_refusal;
    std::vector<SeedRow> m_rows;                                           // built in this look
    std::vector<std::pair<std::string, std::vector<ResultRow>>> m_columns; // by table, for the command
};

} // namespace fenkard
