/*
 * Lists the backup folder's copies and works on that list: finding one by number, choosing those
 * to prune, telling in words what one holds, removing one. listCopies runs restore's check on each
 * .sql file; when the check throws, it reads the manifest leniently, so the entry can still be
 * described. Lookup by number and pruning pass over entries not marked own. copiesToPrune counts
 * from the front of its list, so it needs the newest-first order that listCopies gives.
 */
#include "change/copylist.h"

#include "base/filedescriptor.h"
#include "base/trustedpath.h"
#include "change/backup.h"
#include "change/copykey.h"
#include "change/restore.h"
#include "look/loss.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenkard {

namespace {

std::string isoTime(std::time_t when)
{
    std::tm parts{};
    // A time such as 2024-05-01T12:30:00Z takes 20 characters and the closing NUL, so 32 leaves
    // room.
    char text[32];
    ::gmtime_r(&when, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Seconds since the epoch of an ISO 8601 UTC time as the manifests write it; nullopt otherwise.
std::optional<std::time_t> fromIsoTime(const std::string &text)
{
    std::tm parts{};
    // strptime stops after the last character it matched, so text left over after the Z is refused
    // as well as a mismatch.
    const char *end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    if (!end || *end != '\0')
        return std::nullopt;
    // timegm takes the parts as UTC; mktime would read them as local time and shift the ages
    // copiesToPrune works out.
    return ::timegm(&parts);
}

// The manifest as it stands, read without the checks of restore: to say what a copy restore
// would refuse was meant to be. Only a regular file, reached without a symbolic link, and opened
// so that a FIFO put in its place cannot keep the listing waiting.
std::optional<CopyManifest> manifestAsItStands(int folder, const std::string &copy)
{
    const FileDescriptor file(
        ::openat(folder, (copy + manifestSuffix).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // One read of at most 65536 bytes: a manifest whose JSON is cut off there fails to parse and
    // comes back as nullopt.
    std::string text(65536, '\0');
    const ssize_t got = ::read(file.get(), text.data(), text.size());
    if (got <= 0)
        return std::nullopt;
    text.resize(std::size_t(got));
    try {
        return fromManifestText(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The names of the folder's copies (NAME.sql, regular files).
std::vector<std::string> copyFiles(int folder)
{
    // Opening "." gives a descriptor with its own read position, which closedir closes; the
    // caller's folder stays open and can be listed again.
    std::unique_ptr<DIR, int (*)(DIR *)> listing(
        ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), ::closedir);
    if (!listing)
        throw std::runtime_error("A másolatok mappája (" + backupFolder() + ") nem olvasható (" +
                                 std::strerror(errno) + ")");
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        struct stat status {};
        // A bare ".sql" and hidden files are left out, and so is a symbolic link, since the link
        // itself is examined and is no regular file.
        if (name.size() > 4 && name.ends_with(".sql") && name.front() != '.' &&
            ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            names.push_back(name);
    }
    return names;
}

} // namespace

unsigned lastCopyNumber(int folder, const CopyKey &key)
{
    // The highest number counts, not how many copies there are: with 1, 2 and 5 left after a prune
    // the result is 5. A manifest lying beside a file it does not name is passed over. The copies
    // themselves are not hashed here.
    unsigned last = 0;
    for (const std::string &name : copyFiles(folder))
        if (const std::optional<CopyManifest> manifest = manifestAsItStands(folder, name);
            manifest && manifest->file == name && signedWith(*manifest, key))
            last = std::max(last, manifest->number);
    return last;
}

std::vector<ListedCopy> listCopies()
{
    const std::string path = backupFolder();
    struct stat there {};
    // Only a missing folder means an empty list; after any other stat failure the opening below is
    // still tried.
    if (::stat(path.c_str(), &there) != 0 && errno == ENOENT)
        return {};
    FileDescriptor folder;
    try {
        folder = openTrustedFolder(path);
    } catch (const std::exception &error) {
        throw std::runtime_error("A másolatok mappája (" + path + ") nem olvasható: " + error.what());
    }
    // Read once for the whole list. If it throws, the listing fails as a whole instead of showing
    // the user's copies as foreign.
    const std::optional<CopyKey> key = CopyKey::existing();
    std::vector<ListedCopy> copies;
    for (const std::string &name : copyFiles(folder.get())) {
        ListedCopy copy;
        copy.file = name;
        copy.path = path + "/" + name;
        struct stat status {};
        // A file that went away since the names were read is simply left out.
        if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        copy.size = static_cast<unsigned long long>(status.st_size);
        try {
            copy.manifest = checkedCopy(copy.path).manifest;
            copy.own = copy.intact = true;
        } catch (const std::exception &error) {
            copy.problem = error.what();
            // An entry can be own without being intact: if the SQL file was altered after signing,
            // its manifest still carries a good signature. Such a copy keeps its number and can
            // still be pruned.
            copy.manifest = manifestAsItStands(folder.get(), name);
            copy.own =
                copy.manifest && copy.manifest->file == name && key && signedWith(*copy.manifest, *key);
        }
        // Only a signed manifest's time is the copy's; anything else is known by its file's.
        copy.time =
            copy.own && fromIsoTime(copy.manifest->time) ? copy.manifest->time : isoTime(status.st_mtime);
        copies.push_back(std::move(copy));
    }
    // Times compare as text because year, month and so on stand in falling order of weight:
    // 2024-10-01 sorts after 2024-09-30. Equal times fall back to the file name, so the order is
    // the same at each call.
    std::sort(copies.begin(), copies.end(), [](const ListedCopy &a, const ListedCopy &b) {
        return a.time != b.time ? a.time > b.time : a.file > b.file;
    });
    return copies;
}

ListedCopy copyNumbered(unsigned number)
{
    // A damaged copy is found too, as intact is not asked for; the caller must look at it. The
    // list is a temporary that lives until the loop ends, so the entry can be moved out.
    for (ListedCopy &copy : listCopies())
        if (copy.own && copy.manifest->number == number)
            return std::move(copy);
    throw std::runtime_error("Nincs " + std::to_string(number) + ". másolat a(z) " + backupFolder() +
                             " mappában (fenkard-setup-cli copies sorolja fel a fenkard-setup "
                             "másolatait a számukkal)");
}

std::string describeHolds(const CopyManifest &manifest)
{
    if (!manifest.holdsKnown)
        return {};
    Loss loss;
    // Items whose kind kindNamed does not recognise are left out of the text.
    for (const CopyManifest::Item &item : manifest.holds)
        if (const std::optional<LostObject::Kind> kind = kindNamed(item.kind))
            loss.objects.push_back({*kind, item.name, item.rows, item.table});
    return lossGroups(loss);
}

std::vector<ListedCopy> copiesToPrune(const std::vector<ListedCopy> &copies, std::optional<std::size_t> keep,
                                      std::optional<unsigned> olderThanDays, std::time_t now)
{
    // With keep 2 and four own copies, the first two raise kept to 2 and the other two go. Either
    // limit is enough to remove a copy; with neither given nothing goes, and keep 0 takes all of
    // the tool's own.
    std::vector<ListedCopy> going;
    std::size_t kept = 0;
    for (const ListedCopy &copy : copies) {
        // A file the tool did not make is not its to remove.
        if (!copy.own)
            continue;
        const std::optional<std::time_t> made = fromIsoTime(copy.time);
        const bool beyond = keep && kept >= *keep;
        // The comparison is strict: for 7 days, a copy 604800 seconds old stays and one of 604801
        // goes. A time that cannot be read never counts as old.
        const bool old = olderThanDays && made && now - *made > std::time_t(*olderThanDays) * 24 * 60 * 60;
        if (beyond || old)
            going.push_back(copy);
        else
            ++kept;
    }
    return going;
}

void removeCopy(const ListedCopy &copy)
{
    // A file already gone counts as removed, so a removal that stopped halfway can be repeated.
    const std::string manifest = copy.path + manifestSuffix;
    // The manifest first: should the copy then stay, it is one that is never read back.
    if (::unlink(manifest.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("A(z) " + manifest + " nem törölhető (" + std::strerror(errno) + ")");
    if (::unlink(copy.path.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("A(z) " + copy.path + " nem törölhető (" + std::strerror(errno) + ")");
}

} // namespace fenkard
