#include "change/tablehold.h"

#include "base/count.h"
#include "base/errors.h"
#include "schema/statements.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace fenkard {

struct TableHold::Group {
    std::vector<std::string> tables;
    std::unique_ptr<BatchRunner> link;
    bool held = false;

    void letGo() noexcept
    {
        if (!held)
            return;
        held = false;
        try {
            link->runBatch(statements::unlockTablesBatch());
        } catch (const std::exception &) {
            // The link goes with the group, and the server frees what it held then.
        }
    }
};

namespace {

// Runs work while watch runs on a thread of its own; watch is told by finished that work has ended.
template <typename Work, typename Watch> void whileWatching(const Work &work, const Watch &watch)
{
    std::atomic<bool> finished{false};
    std::thread watcher([&] { watch(finished); });
    try {
        work();
    } catch (...) {
        finished = true;
        watcher.join();
        throw;
    }
    finished = true;
    watcher.join();
}

} // namespace

TableHold::TableHold(BatchRunner &runner, const std::vector<std::vector<std::string>> &groups)
    : m_runner(runner)
{
    m_session = runner.firstValue(statements::connectionIdQuery()).value_or("");
    for (const std::vector<std::string> &tables : groups) {
        if (tables.empty())
            continue;
        auto group = std::make_unique<Group>();
        group->tables = tables;
        group->link = runner.sibling();
        try {
            group->link->runBatch(statements::holdTablesBatch(tables));
        } catch (const std::exception &error) {
            rethrowReworded(error, std::string("a fenkard táblái nem tarthatók mozdulatlanul a másolattól a "
                                               "törlésig, így közben az alkalmazás írása elveszhetne (") +
                                       error.what() + ")");
        }
        group->held = true;
        m_groups.push_back(std::move(group));
    }
}

TableHold::~TableHold()
{
    for (const auto &group : m_groups)
        group->letGo();
}

void TableHold::runLettingGo(const StatementBatch &batch, const std::vector<std::string> &tables)
{
    std::vector<Group *> letting;
    for (const auto &group : m_groups)
        if (group->held && std::any_of(tables.begin(), tables.end(), [&group](const std::string &table) {
                return std::find(group->tables.begin(), group->tables.end(), table) != group->tables.end();
            }))
            letting.push_back(group.get());
    if (letting.empty()) {
        m_runner.runBatch(batch);
        return;
    }

    // Another thread, on the holding group's own link, watches the command's session: as soon as
    // its statement waits for a lock, the group lets go, and the waiting drop is served first.
    whileWatching(
        [&] { m_runner.runBatch(batch); },
        [&](const std::atomic<bool> &finished) {
            using namespace std::chrono;
            const std::string state = statements::sessionStateQuery(m_session);
            // Well within the link's own lock wait, so that the drop never gives up first.
            const auto deadline = steady_clock::now() + seconds(10);
            // The drop usually waits within a fraction of a millisecond: looked at often at first,
            // then every 2 ms.
            auto pause = microseconds(100);
            while (!finished && steady_clock::now() < deadline) {
                try {
                    if (letting.front()->link->firstValue(state).value_or("").starts_with("Waiting for"))
                        break;
                } catch (const std::exception &) {
                    break;
                }
                std::this_thread::sleep_for(pause);
                pause = std::min<microseconds>(pause * 2, milliseconds(2));
            }
            for (Group *group : letting)
                group->letGo();
        });
}

void TableHold::runWatchingLogin(const std::function<void()> &work)
{
    if (m_groups.empty()) {
        work();
        return;
    }
    whileWatching(work, [&](const std::atomic<bool> &finished) {
        using namespace std::chrono;
        BatchRunner &link = *m_groups.front()->link;
        const std::string query = statements::loginWaitingQuery();
        // Seconds after which a session of the login waiting for something no group names lets
        // them all go: far shorter than the server's lock wait.
        constexpr unsigned long long givingUp = 10;
        std::size_t held = m_groups.size();
        while (!finished && held > 0) {
            try {
                for (const ResultRow &row : link.rows(query)) {
                    if (row.size() != 2)
                        continue;
                    const std::string statement = row[0].value_or("");
                    bool named = false;
                    for (const auto &group : m_groups)
                        for (const std::string &table : group->tables)
                            if (statement.find(statements::quotedName(table)) != std::string::npos) {
                                named = true;
                                if (group->held) {
                                    group->letGo();
                                    --held;
                                }
                            }
                    if (!named && countFrom(row[1]) >= givingUp)
                        held = 0;
                }
            } catch (const std::exception &) {
                break; // a hold that cannot watch lets go rather than keep anyone waiting
            }
            // Seldom enough to cost the reading back nothing, often enough that its drops hardly wait.
            std::this_thread::sleep_for(milliseconds(20));
        }
        for (const auto &group : m_groups)
            group->letGo();
    });
}

} // namespace fenkard
