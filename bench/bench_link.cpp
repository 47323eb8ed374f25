// The create and remove commands through the tool's server link (TZConnection with the default
// profile, so MYSQL_UNIX_PORT picks the server), for bench/run:
//   bench_link create | remove     connect, the command's batches, disconnect
//   bench_link sql create|remove F run the command and write every statement it sends on its
//                                  session to F, each followed by ";", for the mariadb client
//   bench_link floor               on one open connection, time the create and the remove
//                                  statements alone (server time plus one round trip each)
//   bench_link phases              time the steps of connect, the statements and disconnect apart
//   bench_link loss-create         connect, find what create would lose, disconnect; prints the rows
//   bench_link copy                connect, copy create's tables as create does before a loss (into
//                                  $XDG_STATE_HOME), disconnect; prints the copy's path
//   bench_link restore FILE        connect, check that FILE is a copy of the tool's own and read it
//                                  back as restore does (its checks and question aside), disconnect
#include "base/windowoperations.h"
#include "change/backup.h"
#include "change/restore.h"
#include "commands.h"
#include "link/clientlibrary.h"
#include "link/connectionprofile.h"
#include "link/zconnection.h"
#include "link/zquery.h"
#include "look/loss.h"
#include "schema/statements.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// A bench value, not a real account's password.
const std::string benchPassword = "bench-Jelszó";

long long monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// The commands' window calls cost nothing here: no progress lines, no notice to dismiss.
class NoWindow : public fenkard::WindowOperations {
public:
    void setProgressLine(int, const std::string &) override {}
    void showPlainNotice(const std::string &) override {}
};

// Runs the command for real and writes every statement it sends on its session, batches and reads
// alike, so that the client's file holds exactly what the link sent. The service account's login
// check is a login of its own, on another connection: it is made, not written.
class StatementRecorder : public fenkard::ForwardingRunner {
public:
    StatementRecorder(fenkard::TZQuery &query, std::ofstream &out) : ForwardingRunner(query), m_out(out) {}

    void runBatch(const fenkard::StatementBatch &batch) override
    {
        m_out << batch.text() << ";\n";
        ForwardingRunner::runBatch(batch);
    }
    std::optional<std::string> firstValue(const std::string &sql) override
    {
        m_out << sql << ";\n";
        return ForwardingRunner::firstValue(sql);
    }
    std::vector<fenkard::ResultRow> rows(const std::string &sql) override
    {
        m_out << sql << ";\n";
        return ForwardingRunner::rows(sql);
    }

private:
    std::ofstream &m_out;
};

void runCommand(fenkard::TZQuery &query, std::string_view which)
{
    NoWindow window;
    if (which == "create")
        fenkard::runCreateCommand(query, window, benchPassword);
    else
        fenkard::runRemoveCommand(query, window);
}

int writeStatements(std::string_view which, const char *path)
{
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        std::fprintf(stderr, "bench_link: cannot write %s\n", path);
        return 1;
    }
    fenkard::TZConnection connection;
    fenkard::TZQuery query(connection);
    connection.connect();
    StatementRecorder recorder(query, out);
    NoWindow window;
    if (which == "create")
        fenkard::runCreateCommand(recorder, window, benchPassword);
    else
        fenkard::runRemoveCommand(recorder, window);
    out.close();
    return out ? 0 : 1;
}

int timeStatements()
{
    fenkard::TZConnection connection;
    fenkard::TZQuery query(connection);
    connection.connect();
    const long long start = monotonicUs();
    runCommand(query, "create");
    const long long created = monotonicUs();
    runCommand(query, "remove");
    const long long removed = monotonicUs();
    std::printf("create_us=%lld remove_us=%lld\n", created - start, removed - created);
    return 0;
}

// The steps of TZConnection::connect, taken one by one through the same loaded library so each
// can be timed; the statements then go through the tool's own connection.
int phases()
{
    const fenkard::ConnectionProfile profile;
    long long t = monotonicUs();
    auto lap = [&t] {
        const long long now = monotonicUs();
        const long long spent = now - t;
        t = now;
        return spent;
    };

    fenkard::ClientLibrary api(profile.libraryNames);
    const long long load = lap();
    MYSQL *handle = api.init(nullptr);
    unsigned int timeout = profile.connectTimeout;
    api.options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    const long long init = lap();
    if (!api.realConnect(handle, profile.hostName.c_str(), profile.user.c_str(), profile.password.c_str(),
                         profile.database.c_str(), profile.port, nullptr, profile.clientFlags)) {
        std::fprintf(stderr, "bench_link: %s\n", api.errorText(handle));
        return 1;
    }
    const long long connect = lap();
    if (api.setCharacterSet(handle, "utf8mb4") != 0) {
        std::fprintf(stderr, "bench_link: %s\n", api.errorText(handle));
        return 1;
    }
    const long long charset = lap();
    api.close(handle);
    const long long close = lap();

    fenkard::TZConnection connection;
    fenkard::TZQuery query(connection);
    connection.connect();
    lap();
    runCommand(query, "create");
    const long long create = lap();
    runCommand(query, "remove");
    const long long remove = lap();
    std::printf("load_us=%lld init_us=%lld connect_us=%lld charset_us=%lld close_us=%lld "
                "create_us=%lld remove_us=%lld\n",
                load, init, connect, charset, close, create, remove);
    return 0;
}

// The check before create, as a command of its own: connect, the check, disconnect. Prints the
// rows it found, so the caller can see that it read what it was meant to.
int lossOfCreate()
{
    fenkard::TZConnection connection;
    fenkard::TZQuery query(connection);
    connection.connect();
    unsigned long long rows = 0;
    for (const fenkard::LostObject &object : fenkard::lossOfCreate(query).objects)
        rows += object.rows;
    connection.disconnect();
    std::printf("lost_rows=%llu\n", rows);
    return 0;
}

// The copy create makes before it drops create's tables, with everything around it: the link, the
// login handed to mariadb-dump, the folder, the file synced to disk.
int copyScriptTables()
{
    fenkard::TZConnection connection;
    fenkard::TZQuery query(connection);
    std::vector<std::string> tables;
    for (const fenkard::statements::TableScript &table : fenkard::statements::tableScripts())
        tables.push_back(table.table);
    const std::string path =
        fenkard::makeCopy(query.programLogin(), "create", fenkard::CopyScope::ScriptTables, tables);
    connection.disconnect();
    std::printf("copy=%s\n", path.c_str());
    return 0;
}

// The reading back of a copy: the file checked against its manifest (digest included), then read
// by the mariadb client with the link's login.
int restore(const char *file)
{
    fenkard::TZConnection connection;
    fenkard::TZQuery query(connection);
    const fenkard::VerifiedCopy copy = fenkard::openVerifiedCopy(file);
    fenkard::restoreCopy(query.programLogin(), copy);
    connection.disconnect();
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: bench_link create|remove|floor|phases|loss-create|copy | sql create|remove FILE | "
                 "restore FILE\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    try {
        if ((mode == "create" || mode == "remove") && argc == 2) {
            fenkard::TZConnection connection;
            fenkard::TZQuery query(connection);
            connection.connect();
            runCommand(query, mode);
            connection.disconnect();
            return 0;
        }
        if (mode == "sql" && argc == 4 &&
            (std::string_view(argv[2]) == "create" || std::string_view(argv[2]) == "remove"))
            return writeStatements(argv[2], argv[3]);
        if (mode == "floor" && argc == 2)
            return timeStatements();
        if (mode == "phases" && argc == 2)
            return phases();
        if (mode == "loss-create" && argc == 2)
            return lossOfCreate();
        if (mode == "copy" && argc == 2)
            return copyScriptTables();
        if (mode == "restore" && argc == 3)
            return restore(argv[2]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_link: %s\n", error.what());
        return 1;
    }
    return usage();
}
