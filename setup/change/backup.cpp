#include "change/backup.h"

#include "base/filedescriptor.h"
#include "base/trustedpath.h"
#include "change/copykey.h"
#include "change/copylist.h"
#include "change/copymanifest.h"
#include "link/clientprogram.h"
#include "schema/statements.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenkard {

namespace {

// Every copy ends with this comment of the dumper's; a copy without it was cut short.
constexpr const char *completedMark = "-- Dump completed";

[[noreturn]] void fail(const std::string &reason)
{
    throw std::runtime_error(copyFailedText + reason);
}

std::string systemError(int error)
{
    return std::strerror(error);
}

std::string stateHome()
{
    // A relative value is to be ignored, as the base directory rules say.
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return state;
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/')
        fail("nincs beállítva a HOME (sem az XDG_STATE_HOME), így nincs hová írni");
    return std::string(home) + "/.local/state";
}

// Makes every missing folder of the path, each readable by its owner alone.
void makeFolders(const std::string &path)
{
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            fail("a(z) " + folder + " mappa nem hozható létre (" + systemError(errno) + ")");
        if (at == std::string::npos)
            return;
    }
}

// The backup folder, open, checked to be the user's own and private, on a path no other user can
// change.
FileDescriptor openFolder(const std::string &path)
{
    makeFolders(path);
    FileDescriptor folder;
    try {
        folder = openTrustedFolder(path);
    } catch (const std::exception &error) {
        fail(error.what());
    }
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0)
        fail("a(z) " + path + " mappa nem olvasható (" + systemError(errno) + ")");
    if (status.st_uid != ::geteuid())
        fail("a(z) " + path + " mappa nem a felhasználóé, aki a programot futtatja");
    if ((status.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
        fail("a(z) " + path + " mappa jogai nem állíthatók 0700-ra (" + systemError(errno) + ")");
    return folder;
}

// Letters, digits, '.', '-' and '_' kept; every run of anything else one '-'.
std::string fileNamePart(const std::string &text)
{
    std::string part;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        if (plain)
            part += c;
        else if (!part.empty() && part.back() != '-')
            part += '-';
    }
    while (!part.empty() && part.back() == '-')
        part.pop_back();
    if (part.size() > 80)
        part.erase(0, part.size() - 80);
    return part.empty() ? "kiszolgalo" : part;
}

std::string serverName(const ProgramLogin &login)
{
    if (!login.unixSocket.empty())
        return fileNamePart(login.unixSocket);
    if (!login.host.empty())
        return fileNamePart(login.host + "-" + std::to_string(login.port));
    return "alapertelmezett";
}

// The server as a person reads it: its socket, or host and port.
std::string serverDescription(const ProgramLogin &login)
{
    if (!login.unixSocket.empty())
        return login.unixSocket;
    if (!login.host.empty())
        return login.host + ":" + std::to_string(login.port);
    return "alapértelmezett";
}

// A moment as text: local time for the file's name, UTC for its manifest.
std::string formatted(std::time_t moment, const char *format, bool utc)
{
    std::tm parts{};
    if (utc)
        gmtime_r(&moment, &parts);
    else
        localtime_r(&moment, &parts);
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// A file of the folder that has no name yet: whatever stops the copy (a signal, a full disk, a
// crash), nothing is left under a copy's name. Where the file system has no unnamed files, a hidden
// temporary name stands in, removed again unless the copy is finished.
class PendingFile {
public:
    explicit PendingFile(int folder) : m_folder(folder)
    {
        m_file = FileDescriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (m_file.valid())
            return;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail("a másolat fájlja nem hozható létre (" + systemError(errno) + ")");
        for (int attempt = 0; attempt < 100 && !m_file.valid(); ++attempt) {
            m_temporary =
                ".fenkard-setup-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".part";
            m_file = FileDescriptor(::openat(folder, m_temporary.c_str(),
                                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!m_file.valid() && errno != EEXIST)
                fail("a másolat fájlja nem hozható létre (" + systemError(errno) + ")");
        }
        if (!m_file.valid())
            fail("a másolat fájlja nem hozható létre");
    }
    ~PendingFile()
    {
        if (!m_temporary.empty())
            ::unlinkat(m_folder, m_temporary.c_str(), 0);
    }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    int get() const { return m_file.get(); }

    // Gives the finished file a name of its own, never one that is there already: stem.suffix, or
    // stem_2.suffix and on. Returns the name.
    std::string publish(const std::string &stem, const std::string &suffix)
    {
        for (int attempt = 1; attempt < 100; ++attempt) {
            const std::string name = stem + (attempt == 1 ? "" : "_" + std::to_string(attempt)) + suffix;
            if (tryName(name))
                return name;
            if (errno != EEXIST)
                fail("a(z) " + name + " fájl nem hozható létre (" + systemError(errno) + ")");
        }
        fail("túl sok azonos nevű másolat: " + stem);
    }

    // The exact name, or fails.
    void publishAs(const std::string &name)
    {
        if (!tryName(name))
            fail("a(z) " + name + " fájl nem hozható létre (" + systemError(errno) + ")");
    }

private:
    bool tryName(const std::string &name)
    {
        if (m_temporary.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(m_file.get());
            return ::linkat(AT_FDCWD, self.c_str(), m_folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        }
        if (::renameat2(m_folder, m_temporary.c_str(), m_folder, name.c_str(), RENAME_NOREPLACE) != 0)
            return false;
        m_temporary.clear();
        return true;
    }

    int m_folder;
    FileDescriptor m_file;
    std::string m_temporary;
};

void writeAll(int fd, const std::string &text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("a fájl nem írható (" + systemError(errno) + ")");
        done += static_cast<std::size_t>(n);
    }
}

bool endsWithCompletedMark(int fd)
{
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const off_t tail = 256;
    std::string end(static_cast<std::size_t>(std::min(size, tail)), '\0');
    if (size <= 0 || ::pread(fd, end.data(), end.size(), size - static_cast<off_t>(end.size())) !=
                         static_cast<ssize_t>(end.size()))
        return false;
    return end.find(completedMark) != std::string::npos;
}

std::vector<std::string> dumpArguments(CopyScope scope, const std::vector<std::string> &tables, bool mariaDB)
{
    // Binary columns as hex, so that the rows come back byte for byte; triggers are on by default
    // and stay so; rows as large as the server keeps; on MariaDB the history of versioned tables too (other
    // servers keep none).
    std::vector<std::string> arguments{"--default-character-set=utf8mb4", "--hex-blob", "--triggers",
                                       "--max-allowed-packet=" + std::string(largestPacket)};
    if (mariaDB)
        arguments.push_back("--dump-history");
    if (scope == CopyScope::WholeDatabase) {
        arguments.insert(arguments.end(), {"--routines", "--events", "--databases", "fenkard"});
    } else {
        arguments.push_back("fenkard");
        arguments.insert(arguments.end(), tables.begin(), tables.end());
    }
    return arguments;
}

} // namespace

std::string stateFolder(const std::string &name)
{
    return stateHome() + "/fenkard-setup/" + name;
}

FileDescriptor openStateFolder(const std::string &name)
{
    return openFolder(stateFolder(name));
}

std::string backupFolder()
{
    return stateFolder("backups");
}

std::string makeCopy(const ProgramLogin &login, const std::string &command, CopyScope scope,
                     const std::vector<std::string> &tables, bool mariaDB, const std::string &serviceAccount,
                     const std::optional<std::vector<CopyManifest::Item>> &holds)
{
    const std::string path = backupFolder();
    const FileDescriptor folder = openFolder(path);
    std::optional<CopyKey> key;
    try {
        key.emplace(CopyKey::made());
    } catch (const std::exception &error) {
        fail(error.what());
    }
    PendingFile file(folder.get());
    // Explicitly, whatever the umask.
    if (::fchmod(file.get(), 0600) != 0)
        fail("a fájl jogai nem állíthatók 0600-ra (" + systemError(errno) + ")");

    if (scope == CopyScope::ScriptTables)
        writeAll(file.get(),
                 "-- fenkard-setup: a " + command + " előtti másolat\n" + statements::copyPreamble());

    // Taken while the dumper writes, so that the copy waits for no digest of its own.
    std::optional<GrowingFileDigest> digest;
    try {
        digest.emplace(file.get());
    } catch (const std::exception &error) {
        fail(error.what());
    }
    ProgramRun run;
    try {
        run = runClientProgram(dumpProgram, dumpArguments(scope, tables, mariaDB), login, -1, file.get());
    } catch (const std::exception &error) {
        fail(error.what());
    }
    if (run.exitCode != 0)
        fail("a " + std::string(dumpProgram) + " hibát jelzett" +
             (run.exitCode > 0 ? " (kilépési kód: " + std::to_string(run.exitCode) + ")" : "") +
             (run.lastError().empty() ? "" : ": " + run.lastError()));
    if (!endsWithCompletedMark(file.get()))
        fail("a " + std::string(dumpProgram) + " nem fejezte be a másolatot");
    if (!serviceAccount.empty()) {
        ::lseek(file.get(), 0, SEEK_END);
        writeAll(file.get(), serviceAccount);
    }

    CopyManifest manifest;
    manifest.command = command;
    manifest.server = serverDescription(login);
    manifest.wholeDatabase = scope == CopyScope::WholeDatabase;
    manifest.serviceAccount = !serviceAccount.empty();
    if (holds) {
        manifest.holds = *holds;
        manifest.holdsKnown = true;
    }
    try {
        manifest.sha256 = digest->finish(manifest.size);
    } catch (const std::exception &error) {
        fail(error.what());
    }
    if (::fsync(file.get()) != 0)
        fail("a másolat nem került a lemezre (" + systemError(errno) + ")");
    const std::time_t completed = std::time(nullptr);
    manifest.file = file.publish(formatted(completed, "%Y-%m-%d_%H-%M-%S", false) + "_" +
                                     fileNamePart(command) + "_" + serverName(login),
                                 ".sql");
    manifest.time = formatted(completed, "%Y-%m-%dT%H:%M:%SZ", true);

    // The manifest last: a copy without one is never read back. Numbered and named under the
    // folder's lock, so that two copies made at once never share a number.
    if (::flock(folder.get(), LOCK_EX) != 0)
        fail("a másolatok mappája nem zárolható (" + systemError(errno) + ")");
    try {
        manifest.number = lastCopyNumber(folder.get(), *key) + 1;
        signManifest(manifest, *key);
    } catch (const std::exception &error) {
        fail(error.what());
    }
    PendingFile description(folder.get());
    if (::fchmod(description.get(), 0600) != 0)
        fail("a fájl jogai nem állíthatók 0600-ra (" + systemError(errno) + ")");
    writeAll(description.get(), manifestText(manifest));
    if (::fsync(description.get()) != 0)
        fail("a másolat leírása nem került a lemezre (" + systemError(errno) + ")");
    try {
        description.publishAs(manifest.file + manifestSuffix);
    } catch (const std::exception &) {
        ::unlinkat(folder.get(), manifest.file.c_str(), 0);
        throw;
    }
    // The names too must survive a crash right after the drop.
    if (::fsync(folder.get()) != 0)
        fail("a másolat nem került a lemezre (" + systemError(errno) + ")");
    return path + "/" + manifest.file;
}

} // namespace fenkard
