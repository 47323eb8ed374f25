#include "change/restore.h"

#include "base/count.h"
#include "base/text.h"
#include "base/trustedpath.h"
#include "change/copykey.h"
#include "link/clientprogram.h"
#include "schema/lossstatements.h"
#include "schema/statements.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenkard {

namespace {

// The name between back quotes that starts at or after from, back quotes doubled inside; nullopt
// when there is none.
std::optional<std::string> quotedName(const std::string &line, std::size_t from)
{
    const auto open = line.find('`', from);
    if (open == std::string::npos)
        return std::nullopt;
    std::string name;
    for (std::size_t at = open + 1; at < line.size(); ++at) {
        if (line[at] != '`') {
            name += line[at];
            continue;
        }
        if (at + 1 < line.size() && line[at + 1] == '`') {
            name += '`';
            ++at;
            continue;
        }
        return name;
    }
    return std::nullopt;
}

// Reads the lines of an open file from its start, through pread: the file's offset is left alone.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}

    bool next(std::string &line)
    {
        line.clear();
        for (;;) {
            if (m_at == m_buffer.size() && !fill())
                return !line.empty();
            const auto newline = m_buffer.find('\n', m_at);
            const std::size_t end = newline == std::string::npos ? m_buffer.size() : newline;
            line.append(m_buffer, m_at, end - m_at);
            m_at = newline == std::string::npos ? m_buffer.size() : newline + 1;
            if (newline != std::string::npos)
                return true;
        }
    }

private:
    bool fill()
    {
        m_buffer.resize(1 << 16);
        ssize_t n;
        while ((n = ::pread(m_fd, m_buffer.data(), m_buffer.size(), m_offset)) < 0 && errno == EINTR) {
        }
        if (n < 0)
            throw std::runtime_error(std::string("A másolat nem olvasható végig (") + std::strerror(errno) +
                                     ")");
        m_buffer.resize(static_cast<std::size_t>(n));
        m_offset += n;
        m_at = 0;
        return n > 0;
    }

    int m_fd;
    off_t m_offset = 0;
    std::string m_buffer;
    std::size_t m_at = 0;
};

// The statements by which a dump replaces an object: each starts a line of its own.
struct Replacing {
    const char *start;
    CopiedObject::Kind kind;
};

const Replacing replacing[] = {
    {"DROP TABLE IF EXISTS `", CopiedObject::Kind::Table},
    {"/*!50001 DROP VIEW IF EXISTS `", CopiedObject::Kind::View},
    {"DROP SEQUENCE IF EXISTS `", CopiedObject::Kind::Sequence},
    {"/*!50003 DROP PROCEDURE IF EXISTS `", CopiedObject::Kind::Routine},
    {"/*!50003 DROP FUNCTION IF EXISTS `", CopiedObject::Kind::Routine},
    {"/*!50106 DROP EVENT IF EXISTS `", CopiedObject::Kind::Event},
};

void note(std::vector<CopiedObject> &objects, CopiedObject::Kind kind, const std::string &name)
{
    for (CopiedObject &object : objects) {
        if (object.name != name)
            continue;
        // A view's dump first makes a stand-in table of its name.
        if (kind == CopiedObject::Kind::View && object.kind == CopiedObject::Kind::Table)
            object.kind = kind;
        if (object.kind == kind)
            return;
    }
    objects.push_back({kind, name});
}

const char *kindWord(CopiedObject::Kind kind)
{
    switch (kind) {
    case CopiedObject::Kind::Table:
        return "tábla";
    case CopiedObject::Kind::View:
        return "nézet";
    case CopiedObject::Kind::Sequence:
        return "sorozat";
    case CopiedObject::Kind::Routine:
        return "eljárás";
    case CopiedObject::Kind::Event:
        return "esemény";
    }
    return "";
}

} // namespace

namespace {

// The desktop user whose copy this looks like: the owner of the file, or of the nearest folder on
// its path this user may look at, when that is another user (not root); "" otherwise.
std::string otherOwner(const std::string &path)
{
    for (std::string at = path; !at.empty(); at = at.substr(0, at.rfind('/'))) {
        struct stat status {};
        if (::stat(at.c_str(), &status) != 0)
            continue;
        if (status.st_uid == ::geteuid() || status.st_uid == 0)
            return {};
        const passwd *owner = ::getpwuid(status.st_uid);
        return owner ? owner->pw_name : "";
    }
    return {};
}

} // namespace

VerifiedCopy openVerifiedCopy(const std::string &path)
{
    try {
        return checkedCopy(path);
    } catch (const std::exception &error) {
        // Each desktop user's copies are signed with their own key: another user's copy is theirs
        // to read back.
        const std::string owner = otherOwner(path);
        throw std::runtime_error("A(z) " + path + " nem tölthető vissza: " + error.what() +
                                 (owner.empty() ? std::string()
                                                : "; ha ez a(z) " + owner +
                                                      " felhasználó másolata, ő töltheti vissza: sudo -u " +
                                                      owner + " fenkard-setup-cli restore " + path) +
                                 restoreOwnRiskText);
    }
}

VerifiedCopy checkedCopy(const std::string &path)
{
    VerifiedCopy copy;
    copy.path = path;
    std::string absolute = path;
    if (absolute.empty())
        throw std::runtime_error("nincs megadva fájl");
    if (absolute.front() != '/') {
        char *here = ::getcwd(nullptr, 0);
        if (!here)
            throw std::runtime_error(std::string("a munkamappa nem olvasható (") + std::strerror(errno) +
                                     ")");
        absolute = std::string(here) + "/" + absolute;
        std::free(here);
    }
    const auto slash = absolute.rfind('/');
    const std::string name = absolute.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        throw std::runtime_error("nem fájl");
    const FileDescriptor folder = openTrustedFolder(slash == 0 ? "/" : absolute.substr(0, slash));
    copy.file = openTrustedFile(folder.get(), name);

    std::string text;
    {
        const FileDescriptor described = openTrustedFile(folder.get(), name + manifestSuffix);
        char buffer[4096];
        for (ssize_t n; (n = ::read(described.get(), buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || text.size() > 65536)
                throw std::runtime_error("a(z) " + name + manifestSuffix + " leírás nem olvasható");
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    copy.manifest = fromManifestText(text);
    if (copy.manifest.file != name)
        throw std::runtime_error("a(z) " + name + manifestSuffix + " leírás egy másik fájlé (" +
                                 copy.manifest.file + ")");
    if (copy.manifest.signature.empty())
        throw std::runtime_error("a(z) " + name + manifestSuffix +
                                 " leírás nincs aláírva (a fenkard-setup csak a saját kulcsával aláírt "
                                 "másolatot ismeri el; a korábbi változatai még nem írták alá őket)");
    const std::optional<CopyKey> key = CopyKey::existing();
    if (!key)
        throw std::runtime_error("ennek a felhasználónak még nincs másolat-aláíró kulcsa (" + copyKeyPath() +
                                 "), így a másolatot nem az ő fenkard-setupja készítette");
    if (!signedWith(copy.manifest, *key))
        throw std::runtime_error("a(z) " + name + manifestSuffix +
                                 " leírás aláírása nem egyezik: nem ennek a felhasználónak a "
                                 "fenkard-setupja készítette, vagy azóta megváltozott");
    unsigned long long size = 0;
    const std::string digest = fileDigest(copy.file.get(), size);
    if (size != copy.manifest.size || digest != copy.manifest.sha256)
        throw std::runtime_error("a fájl megváltozott, mióta a fenkard-setup elkészítette (" +
                                 (size != copy.manifest.size
                                      ? std::to_string(size) + " bájt a leírás szerinti " +
                                            std::to_string(copy.manifest.size) + " helyett"
                                      : std::string("az SHA-256 kivonata más")) +
                                 ")");
    return copy;
}

RestorePlan planRestore(const ServerLook &look, const VerifiedCopy &copy)
{
    RestorePlan plan{copy.path, {}, copy.manifest.serviceAccount};
    LineReader in(copy.file.get());
    for (std::string line; in.next(line);) {
        for (const Replacing &statement : replacing)
            if (line.starts_with(statement.start))
                if (const std::optional<std::string> name =
                        quotedName(line, std::strlen(statement.start) - 1))
                    note(plan.objects, statement.kind, *name);
    }

    for (CopiedObject &object : plan.objects) {
        if (object.kind == CopiedObject::Kind::Routine || object.kind == CopiedObject::Kind::Event)
            continue;
        object.exists =
            std::any_of(look.objects.begin(), look.objects.end(),
                        [&object](const FoundObject &found) { return found.name == object.name; });
        // The history rows of a versioned table go with it too: the look counted them.
        if (object.exists && object.kind == CopiedObject::Kind::Table)
            object.rows = look.rowsOf(object.name).value_or(0);
    }
    return plan;
}

std::string describeRestore(const RestorePlan &plan)
{
    std::vector<std::string> replaced, made, others;
    for (const CopiedObject &object : plan.objects) {
        std::string item = object.name + " " + kindWord(object.kind);
        if (object.kind == CopiedObject::Kind::Table && object.exists)
            item += " (most " + std::to_string(object.rows) + " sor)";
        if (object.kind == CopiedObject::Kind::Routine || object.kind == CopiedObject::Kind::Event)
            others.push_back(item);
        else
            (object.exists ? replaced : made).push_back(item);
    }
    std::string text = "A(z) " + plan.file + " visszatöltése a fenkard adatbázisban";
    if (!replaced.empty())
        text += " lecseréli ezeket, minden mostani soruk elvész: " + joined(replaced) + ";";
    if (!made.empty())
        text += " létrehozza ezeket: " + joined(made) + ";";
    if (plan.serviceAccount)
        others.push_back(std::string(statements::serviceUser) + "@" + statements::serviceHost +
                         " szolgáltatási fiók (ha nincs meg)");
    if (!others.empty())
        text += " visszaállítja ezeket: " + joined(others) + ";";
    text.back() = '.';
    return text;
}

std::vector<std::string> restoreArguments(unsigned int lockWait)
{
    // --binary-mode: no client command runs from the file but DELIMITER (which the copies' routines
    // and triggers need) and \C; so no \r that would take the login to another server, no \! and
    // no \. (--sandbox refuses those two as well). --local-infile=0: no LOAD DATA LOCAL reads a
    // file of this machine. --skip-reconnect: a lost link ends the reading back. --comments: the
    // client would otherwise strip comments from routine and trigger bodies.
    std::vector<std::string> arguments{"--batch",
                                       "--binary-mode",
                                       "--comments",
                                       "--sandbox",
                                       "--local-infile=0",
                                       "--skip-reconnect",
                                       "--max-allowed-packet=" + std::string(largestPacket)};
    // The server's own lock wait is a day or a year: a table another session holds would keep the
    // command (and the application, kept out meanwhile) waiting as long.
    if (lockWait > 0)
        arguments.push_back("--init-command=SET SESSION lock_wait_timeout = " + std::to_string(lockWait));
    return arguments;
}

void restoreCopy(const ProgramLogin &login, const VerifiedCopy &copy, std::chrono::seconds idleLimit)
{
    if (::lseek(copy.file.get(), 0, SEEK_SET) != 0)
        throw std::runtime_error("A(z) " + copy.path + " nem olvasható (" + std::strerror(errno) + ")");
    ProgramRun run;
    try {
        run = runClientProgram(restoreProgram, restoreArguments(login.lockWaitTimeout), login,
                               copy.file.get(), -1, idleLimit);
    } catch (const std::exception &error) {
        throw std::runtime_error(std::string("A visszatöltés nem indult el: ") + error.what());
    }
    if (run.exitCode == 0 && !run.stopped)
        return;
    // How far it read the copy: what came before is back, what follows is not.
    const std::string howFar =
        "a másolat " + std::to_string(run.through) + " bájtjából " +
        std::to_string(copy.manifest.size ? run.through * 100 / copy.manifest.size : 0) +
        "%-nál tartott; a másolat ép, a parancs megismételhető";
    if (run.stopped)
        throw std::runtime_error("A visszatöltés " + std::to_string(idleLimit.count()) +
                                 " másodpercig nem haladt, ezért leállította: " + howFar +
                                 (run.lastError().empty() ? "" : " (" + run.lastError() + ")"));
    throw std::runtime_error(
        "A visszatöltés megállt, a másolat egy része nem került vissza: " +
        (run.lastError().empty() ? "a " + std::string(restoreProgram) + " hibát jelzett" : run.lastError()) +
        " (" + howFar + ")");
}

} // namespace fenkard
