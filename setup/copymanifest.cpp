/*
 * Computes the SHA-256 digest and length of an open file, and turns a CopyManifest into JSON text
 * and back. The digest comes out in the one form that the reader accepts. The writer puts a kind
 * and a format first, and the reader refuses text where either differs, so the two functions have
 * to change together.
 */
#include "copymanifest.h"

#include "libcrypto.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace fenkard {

namespace {

// Which tool wrote the manifest, and in which form.
constexpr const char *manifestKind = "fenkard-setup copy";
// Compared for equality on reading, so a new number here also makes manifests with the old one
// unreadable.
constexpr int manifestFormat = 1;

std::string hex(const unsigned char *bytes, unsigned int size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // The high half goes first: 0xa3 gives digits[10] and then digits[3], "a3".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

bool isDigest(const std::string &text)
{
    // 32 bytes at two digits each make 64. Capital letters are refused, since hex never writes
    // them.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

std::string fileDigest(int fd, unsigned long long &size)
{
    const LibCrypto &crypto = LibCrypto::get();
    // The library's own function frees the context on every way out, the throws below included.
    const std::unique_ptr<EVP_MD_CTX, decltype(crypto.freeContext)> context(crypto.newContext(),
                                                                            crypto.freeContext);
    if (!context || !crypto.digestInit(context.get(), crypto.sha256(), nullptr))
        throw std::runtime_error("Az SHA-256 kivonat nem számítható ki");
    std::vector<unsigned char> buffer(1 << 20);
    size = 0;
    for (;;) {
        // size doubles as the read offset, so the descriptor's own position neither matters nor
        // moves, and a short read just continues where it ended.
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(size));
        // A signal came before anything was read; size is unchanged, so the same offset is tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(std::string("A másolat nem olvasható (") + std::strerror(errno) + ")");
        // End of file. An empty file gets here at once, with size 0 and the digest of no bytes.
        if (n == 0)
            break;
        if (!crypto.digestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)))
            throw std::runtime_error("Az SHA-256 kivonat nem számítható ki");
        size += static_cast<unsigned long long>(n);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (!crypto.digestFinal(context.get(), digest, &digestSize))
        throw std::runtime_error("Az SHA-256 kivonat nem számítható ki");
    return hex(digest, digestSize);
}

std::string manifestText(const CopyManifest &manifest)
{
    // The ordered variant keeps the keys as listed here; plain json would sort them by name.
    const nlohmann::ordered_json json = {
        {"kind", manifestKind},
        {"format", manifestFormat},
        {"file", manifest.file},
        {"sha256", manifest.sha256},
        {"size", manifest.size},
        {"command", manifest.command},
        {"server", manifest.server},
        {"time", manifest.time},
        {"scope", manifest.wholeDatabase ? "database" : "tables"},
        {"serviceAccount", manifest.serviceAccount},
    };
    // dump throws when a string is not valid UTF-8, for instance a file name in another encoding.
    return json.dump(2) + "\n";
}

CopyManifest fromManifestText(const std::string &text)
{
    // Bad JSON, a missing key, a wrong type and the refusals below all end in the one message of
    // the catch, so the inner throws need no text.
    try {
        const nlohmann::json json = nlohmann::json::parse(text);
        if (json.at("kind").get<std::string>() != manifestKind ||
            json.at("format").get<int>() != manifestFormat)
            throw std::runtime_error("");
        CopyManifest manifest;
        manifest.file = json.at("file").get<std::string>();
        manifest.sha256 = json.at("sha256").get<std::string>();
        manifest.size = json.at("size").get<unsigned long long>();
        manifest.command = json.at("command").get<std::string>();
        manifest.server = json.at("server").get<std::string>();
        manifest.time = json.at("time").get<std::string>();
        const std::string scope = json.at("scope").get<std::string>();
        if (scope != "database" && scope != "tables")
            throw std::runtime_error("");
        manifest.wholeDatabase = scope == "database";
        // A manifest without this key still loads, as false; a value that is not a boolean is
        // refused.
        manifest.serviceAccount = json.value("serviceAccount", false);
        // The file must be a bare name: "a/b" is refused.
        if (!isDigest(manifest.sha256) || manifest.file.empty() ||
            manifest.file.find('/') != std::string::npos)
            throw std::runtime_error("");
        return manifest;
    } catch (const std::exception &) {
        throw std::runtime_error("a kísérő leírás nem a fenkard-setup másolatleírása");
    }
}

std::string manifestTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // With a four-digit year the text takes 20 characters and the terminating zero.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace fenkard
