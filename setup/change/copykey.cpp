/*
 * Keeps the 32-byte key that signs the manifests of copies, and computes and checks those
 * signatures with HMAC-SHA-256. made() reads the key or creates it when there is none, while
 * existing() only reads and creates nothing. Both take the bytes through readKey(), so a key found
 * on disk passes the same checks of owner, mode and size either way. The object then holds the
 * bytes for sign() and signs() until its destructor wipes them.
 */
#include "change/copykey.h"

#include "base/filedescriptor.h"
#include "base/libcrypto.h"
#include "base/text.h"
#include "base/trustedpath.h"
#include "base/wipe.h"
#include "change/backup.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenkard {

namespace {

constexpr const char *keyFolder = "keys";
constexpr const char *keyFile = "copies.key";
constexpr std::size_t keySize = 32;

[[noreturn]] void distrusted(const std::string &why)
{
    throw std::runtime_error("A másolatokat aláíró kulcs (" + copyKeyPath() + ") nem használható: " + why);
}

std::string systemError()
{
    return std::strerror(errno);
}

// The key file of the folder; nullopt when there is none.
std::optional<std::string> readKey(int folder)
{
    struct stat status {};
    // Only ENOENT means there is no key. A symbolic link counts as present and is then refused by
    // openTrustedFile().
    if (::fstatat(folder, keyFile, &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return std::nullopt;
    FileDescriptor file;
    try {
        file = openTrustedFile(folder, keyFile);
    } catch (const std::exception &error) {
        distrusted(error.what());
    }
    if (::fstat(file.get(), &status) != 0)
        distrusted(systemError());
    // The trusted file check concerns writing; a secret must not be readable by others either.
    // Mode 0640 leaves 040 under this mask and is refused, 0600 leaves 0.
    if ((status.st_mode & 077) != 0)
        distrusted("mások is olvashatják (jogai: " + std::to_string(status.st_mode & 0777) +
                   " oktálisan helyett 600); törölje, és a következő másolat újat készít");
    // One byte more than a key, so that a longer file shows: it reads 33 bytes and is refused, as
    // a shorter one is.
    std::string key(keySize + 1, '\0');
    const ssize_t got = ::read(file.get(), key.data(), key.size());
    if (got != static_cast<ssize_t>(keySize)) {
        wipe(key);
        distrusted("nem " + std::to_string(keySize) + " bájtos");
    }
    key.resize(keySize);
    return key;
}

} // namespace

std::string copyKeyPath()
{
    return stateFolder(keyFolder) + "/" + keyFile;
}

CopyKey CopyKey::made()
{
    const FileDescriptor folder = openStateFolder(keyFolder);
    if (std::optional<std::string> key = readKey(folder.get()))
        return CopyKey(std::move(*key));
    // Written whole under a name of its own, then named: a second run making one at the same time
    // takes whichever was named first, and a crash leaves no half key.
    std::string key(keySize, '\0');
    if (::getrandom(key.data(), key.size(), 0) != static_cast<ssize_t>(key.size()))
        distrusted("nem készíthető véletlen kulcs (" + systemError() + ")");
    const std::string pending = std::string(".") + keyFile + "." + std::to_string(::getpid());
    // O_TRUNC lets a leftover of a crashed run with the same process number be written over.
    const FileDescriptor file(
        ::openat(folder.get(), pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    const bool written = file.valid() && ::fchmod(file.get(), 0600) == 0 &&
                         ::write(file.get(), key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                         ::fsync(file.get()) == 0;
    // Kept now, since the rename and the unlink below may change errno.
    const int writeError = errno;
    // Without RENAME_NOREPLACE this would replace a key another run has just made, and copies
    // signed with that one would no longer verify.
    const bool named =
        written && ::renameat2(folder.get(), pending.c_str(), folder.get(), keyFile, RENAME_NOREPLACE) == 0;
    // Taken before the unlink, which finds nothing after a successful rename and sets errno
    // itself.
    const int nameError = errno;
    ::unlinkat(folder.get(), pending.c_str(), 0);
    if (!written) {
        wipe(key);
        distrusted("nem írható (" + std::string(std::strerror(writeError)) + ")");
    }
    if (!named) {
        wipe(key);
        // EEXIST means another run named its key first: this one is dropped and theirs is used,
        // after the same checks.
        if (nameError != EEXIST)
            distrusted("nem írható (" + std::string(std::strerror(nameError)) + ")");
        if (std::optional<std::string> theirs = readKey(folder.get()))
            return CopyKey(std::move(*theirs));
        distrusted("eltűnt, miközben egy másik futás elkészítette");
    }
    ::fsync(folder.get());
    return CopyKey(std::move(key));
}

std::optional<CopyKey> CopyKey::existing()
{
    const std::string folderPath = stateFolder(keyFolder);
    struct stat status {};
    // Before the first key there may be no folder, which is no error here. Other failures go on to
    // openTrustedFolder().
    if (::lstat(folderPath.c_str(), &status) != 0 && errno == ENOENT)
        return std::nullopt;
    FileDescriptor folder;
    try {
        folder = openTrustedFolder(folderPath);
    } catch (const std::exception &error) {
        distrusted(error.what());
    }
    if (std::optional<std::string> key = readKey(folder.get()))
        return CopyKey(std::move(*key));
    return std::nullopt;
}

CopyKey::~CopyKey()
{
    wipe(m_key);
}

std::string CopyKey::sign(const std::string &text) const
{
    const LibCrypto &crypto = LibCrypto::get();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!crypto.hmac(crypto.sha256(), m_key.data(), static_cast<int>(m_key.size()),
                     reinterpret_cast<const unsigned char *>(text.data()), text.size(), mac, &size))
        throw std::runtime_error("A másolat leírása nem írható alá (HMAC-SHA-256)");
    return hexText(mac, size);
}

bool CopyKey::signs(const std::string &text, const std::string &signature) const
{
    const std::string expected = sign(text);
    // The lengths must match first, because the comparison reads expected.size() bytes from both
    // texts and would run past a shorter signature.
    return signature.size() == expected.size() &&
           LibCrypto::get().equal(signature.data(), expected.data(), expected.size()) == 0;
}

} // namespace fenkard
