#include "change/quiet.h"

#include "base/errors.h"
#include "base/text.h"
#include "base/trustedpath.h"
#include "change/backup.h"
#include "schema/statements.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenkard {

namespace {

// The folder of the state files, one per server the user's commands locked the account on.
constexpr const char *lockFolder = "account-locks";

std::string serviceAccountName()
{
    return std::string(statements::serviceUser) + "@" + statements::serviceHost;
}

// The login's account and the server's identity.
struct CommandLogin {
    std::string account;
    std::string server;
};

CommandLogin commandLogin(BatchRunner &runner)
{
    const std::vector<ResultRow> rows = runner.rows(statements::commandLoginQuery());
    if (rows.size() != 1 || rows.front().size() != 2)
        throw std::runtime_error("A belépő fiók és a kiszolgáló nem olvasható ki");
    return {rows.front()[0].value_or(""), rows.front()[1].value_or("")};
}

// The service account's definition; nullopt when there is no such account.
std::optional<std::string> accountDefinition(BatchRunner &runner)
{
    constexpr unsigned int noSuchAccount = 1133;
    try {
        return runner.firstValue(statements::serviceAccountDefinitionQuery()).value_or("");
    } catch (const EZSQLException &error) {
        if (error.errorCode() == noSuchAccount)
            return std::nullopt;
        throw;
    }
}

// Whether a definition says ACCOUNT LOCK: among the options after the last quoted value (the
// password's hash), where MariaDB writes it last and MySQL among others.
bool lockedIn(const std::string &definition)
{
    const auto quote = definition.rfind('\'');
    const std::string options = definition.substr(quote == std::string::npos ? 0 : quote) + " ";
    return options.find(" ACCOUNT LOCK ") != std::string::npos;
}

// Account locks came with MariaDB 10.4.2 and MySQL 8.0.
bool locksAccounts(BatchRunner &runner)
{
    return runner.serverVersion() >= (runner.serverIsMariaDB() ? 100402UL : 80000UL);
}

std::string stateFileName(const std::string &server)
{
    std::string name = "locked-";
    for (const char c : server)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    return name;
}

} // namespace

QuietAccount::QuietAccount(BatchRunner &runner) : m_runner(runner)
{
    const CommandLogin login = commandLogin(runner);
    if (login.account == serviceAccountName())
        raise(FailureKind::ServiceLogin, "A parancs a " + serviceAccountName() +
                                             " szolgáltatási fiókkal lépett be: a parancs idejére ezt a "
                                             "fiókot zárolja, hogy az alkalmazás ne írhasson közben, így "
                                             "magát is kizárná.");
    const std::optional<std::string> definition = accountDefinition(runner);
    m_definition = definition.value_or("");
    // The note lives only in a folder of this user's own that no one else can change: anywhere
    // else another user could plant one and have an administrator's lock lifted. Without such a
    // folder (no home, a broken or foreign one) the lock is made all the same, unnoted: should the
    // command be cut short, it stays as an administrator's would, and status shows it.
    try {
        m_stateFolder = openStateFolder(lockFolder);
    } catch (const std::runtime_error &) {
    }
    m_stateFile = stateFileName(login.server);
    struct stat state {};
    const bool noted = m_stateFolder.valid() &&
                       ::fstatat(m_stateFolder.get(), m_stateFile.c_str(), &state, AT_SYMLINK_NOFOLLOW) == 0;
    if (!definition || !locksAccounts(runner)) {
        if (noted)
            forgetState();
        return;
    }
    if (lockedIn(*definition)) {
        // Locked by an administrator, unless an interrupted command of ours noted it: that one is
        // lifted at the end, and the account comes back as it was before it.
        m_interrupted = m_ours = noted;
        if (m_interrupted && m_definition.ends_with(" ACCOUNT LOCK"))
            m_definition.resize(m_definition.size() - std::strlen(" ACCOUNT LOCK"));
        return;
    }
    // Noted before the lock, so that a command killed right after it leaves the way back.
    if (m_stateFolder.valid()) {
        const FileDescriptor file(::openat(m_stateFolder.get(), m_stateFile.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        const std::string text = serviceAccountName() + "\n";
        if (!file.valid() || ::write(file.get(), text.data(), text.size()) != ssize_t(text.size()) ||
            ::fsync(file.get()) != 0 || ::fsync(m_stateFolder.get()) != 0)
            forgetState();
    }
    m_ours = true;
    try {
        runner.runBatch(statements::lockServiceAccountBatch());
    } catch (...) {
        m_ours = false;
        forgetState();
        throw;
    }
}

QuietAccount::~QuietAccount()
{
    if (!m_ours)
        return;
    try {
        // A lost link is opened again: the account must not stay locked for a failure's sake.
        if (!m_runner.connected())
            m_runner.refreshLink();
        release();
    } catch (const std::exception &) {
        // The state file stays: the next command and status say so, and the next command lifts it.
    }
}

void QuietAccount::refuseWhileConnected()
{
    std::vector<std::string> sessions;
    for (const ResultRow &row : m_runner.rows(statements::serviceSessionsQuery())) {
        const auto column = [&row](std::size_t i) { return i < row.size() ? row[i].value_or("") : ""; };
        std::string doing = column(4).empty() ? column(3) : column(4);
        constexpr std::size_t shown = 60;
        if (doing.size() > shown)
            doing = doing.substr(0, shown) + "…";
        sessions.push_back("kapcsolat " + column(0) + " innen: " + column(1) + ", " + column(2) +
                           " másodperce, " + doing);
    }
    if (sessions.empty())
        return;
    raise(FailureKind::ApplicationInUse,
          "Az alkalmazás be van lépve a " + serviceAccountName() +
              " szolgáltatási fiókkal, és amíg kapcsolódik, a parancs közben írt adatai elveszhetnének (" +
              joined(sessions, "; ") + ").");
}

void QuietAccount::accountDropped()
{
    m_ours = false;
    forgetState();
}

void QuietAccount::release()
{
    if (!m_ours)
        return;
    m_runner.runBatch(statements::unlockServiceAccountBatch());
    m_ours = false;
    forgetState();
}

std::string QuietAccount::note() const
{
    return m_interrupted ? std::string(interruptedLockText) + " Ez a parancs a végén feloldotta."
                         : std::string();
}

void QuietAccount::forgetState() noexcept
{
    if (m_stateFolder.valid()) {
        ::unlinkat(m_stateFolder.get(), m_stateFile.c_str(), 0);
        ::fsync(m_stateFolder.get());
    }
}

bool interruptedLockFound(BatchRunner &runner)
{
    // Read where a command would have written it, and only there: a folder of this user's own
    // (root's and sticky ones aside, trustedpath's rule) that status does not make.
    FileDescriptor folder;
    try {
        folder = openTrustedFolder(stateFolder(lockFolder));
    } catch (const std::runtime_error &) {
        return false; // no such folder: no command of this user has noted a lock here
    }
    struct stat state {};
    if (::fstat(folder.get(), &state) != 0 || state.st_uid != ::geteuid() ||
        ::fstatat(folder.get(), stateFileName(commandLogin(runner).server).c_str(), &state,
                  AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const std::optional<std::string> definition = accountDefinition(runner);
    return definition && lockedIn(*definition);
}

} // namespace fenkard
