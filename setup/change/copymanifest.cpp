/*
 * Turns manifests into JSON text and back, signs them, and computes the SHA-256 of the files they
 * describe. The signature covers what manifestText writes while the signature field is empty, so
 * signing and verifying both depend on its exact output, field order and spacing included. Parsing
 * checks only the form; whether the key signed the manifest is for signedWith to say. Both digests
 * share one reading loop, run over a finished file or on a thread that follows a growing one.
 */
#include "change/copymanifest.h"

#include "base/libcrypto.h"
#include "base/text.h"
#include "change/copykey.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fenkard {

namespace {

// Which tool wrote the manifest, and in which form.
constexpr const char *manifestKind = "fenkard-setup copy";
// Written into the signed text itself: signedWith renders a manifest anew with this number, so
// raising it makes signatures made under the former one fail.
constexpr int manifestFormat = 2;
// Before copies were signed: read to say what such a copy is, never trusted.
constexpr int unsignedFormat = 1;

// SHA-256 gives 32 bytes, so 64 hex digits; upper-case digits are refused.
bool isDigest(const std::string &text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

namespace {

// A SHA-256 fed piece by piece.
class Sha256 {
public:
    Sha256() : m_crypto(LibCrypto::get()), m_context(m_crypto.newContext(), m_crypto.freeContext)
    {
        if (!m_context || !m_crypto.digestInit(m_context.get(), m_crypto.sha256(), nullptr))
            throw std::runtime_error("Az SHA-256 kivonat nem számítható ki");
    }
    void add(const unsigned char *bytes, std::size_t size)
    {
        if (!m_crypto.digestUpdate(m_context.get(), bytes, size))
            throw std::runtime_error("Az SHA-256 kivonat nem számítható ki");
    }
    // Ends the calculation: call it once, with no add after it.
    std::string hexDigest()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestSize = 0;
        if (!m_crypto.digestFinal(m_context.get(), digest, &digestSize))
            throw std::runtime_error("Az SHA-256 kivonat nem számítható ki");
        return hexText(digest, digestSize);
    }

private:
    // Must stay declared before m_context, whose initialiser uses it, as members are initialised
    // in the order of declaration.
    const LibCrypto &m_crypto;
    std::unique_ptr<EVP_MD_CTX, decltype(LibCrypto::freeContext)> m_context;
};

// Feeds what the file holds from offset on into the digest; the bytes read.
unsigned long long readInto(Sha256 &digest, int fd, unsigned long long offset,
                            std::vector<unsigned char> &buffer)
{
    unsigned long long read = 0;
    for (;;) {
        // pread takes its own offset and leaves the descriptor's position alone, so a writer
        // sharing it is not disturbed. From offset 1000, with 500 bytes read, the next read starts
        // at 1500.
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset + read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(std::string("A másolat nem olvasható (") + std::strerror(errno) + ")");
        // The end as it is now; in a growing file a later call may find more.
        if (n == 0)
            return read;
        digest.add(buffer.data(), static_cast<std::size_t>(n));
        read += static_cast<unsigned long long>(n);
    }
}

} // namespace

// Shared by the follower thread and the owner. Only complete may be touched by both while the
// thread runs; the other fields are the follower's until it has been joined, which is why they
// need no lock.
struct GrowingFileDigest::State {
    int fd;
    Sha256 digest;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(1 << 20);
    unsigned long long size = 0;
    std::atomic<bool> complete{false};
    // An exception leaving a thread's function would end the program, so it is kept here for
    // finish to rethrow.
    std::exception_ptr failure;
    std::thread follower;
};

// The descriptor is not closed here; it must stay open until finish has returned or the object is
// gone.
GrowingFileDigest::GrowingFileDigest(int fd) : m_state(std::make_unique<State>())
{
    m_state->fd = fd;
    // The thread holds a reference to the State on the heap, and starts only after fd is set.
    State &state = *m_state;
    state.follower = std::thread([&state] {
        try {
            while (!state.complete) {
                const unsigned long long read = readInto(state.digest, state.fd, state.size, state.buffer);
                // If readInto throws midway, the digest holds bytes that size does not count;
                // finish then rethrows the failure, so neither is used.
                state.size += read;
                if (read == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        } catch (...) {
            state.failure = std::current_exception();
        }
    });
}

GrowingFileDigest::~GrowingFileDigest()
{
    // Destroying a thread that is still joinable would end the program, so an object dropped
    // without finish stops and joins it here. After finish there is nothing left to join.
    m_state->complete = true;
    if (m_state->follower.joinable())
        m_state->follower.join();
}

std::string GrowingFileDigest::finish(unsigned long long &size)
{
    m_state->complete = true;
    // From here on this thread alone uses the state. A second call to finish would throw, as the
    // thread can be joined only once.
    m_state->follower.join();
    if (m_state->failure)
        std::rethrow_exception(m_state->failure);
    // Whatever was written after the follower's last look.
    m_state->size += readInto(m_state->digest, m_state->fd, m_state->size, m_state->buffer);
    size = m_state->size;
    return m_state->digest.hexDigest();
}

std::string fileDigest(int fd, unsigned long long &size)
{
    Sha256 digest;
    std::vector<unsigned char> buffer(1 << 20);
    // An empty file is no error: it gives size 0 and the digest of no bytes.
    size = readInto(digest, fd, 0, buffer);
    return digest.hexDigest();
}

nlohmann::ordered_json holdsJson(const std::vector<CopyManifest::Item> &holds)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const CopyManifest::Item &item : holds) {
        nlohmann::ordered_json entry = {{"kind", item.kind}, {"name", item.name}};
        // What is left out here is what fromManifestText fills in by default (0 rows, no table),
        // so a manifest read back renders to the same text and its signature still fits.
        if (item.kind == "table")
            entry["rows"] = item.rows;
        if (!item.table.empty())
            entry["table"] = item.table;
        list.push_back(std::move(entry));
    }
    return list;
}

std::string manifestText(const CopyManifest &manifest)
{
    // ordered_json keeps the fields in the order given here, where plain json would sort them by
    // name. Reordering, renaming or adding a field changes the signed bytes.
    nlohmann::ordered_json json = {
        {"kind", manifestKind},
        {"format", manifestFormat},
        {"number", manifest.number},
        {"file", manifest.file},
        {"sha256", manifest.sha256},
        {"size", manifest.size},
        {"command", manifest.command},
        {"server", manifest.server},
        {"time", manifest.time},
        {"scope", manifest.wholeDatabase ? "database" : "tables"},
        {"serviceAccount", manifest.serviceAccount},
    };
    // An empty list is still written: it says that nothing was held, while a missing one says that
    // it is not known.
    if (manifest.holdsKnown)
        json["holds"] = holdsJson(manifest.holds);
    if (!manifest.signature.empty())
        json["signature"] = manifest.signature;
    return json.dump(2) + "\n";
}

CopyManifest fromManifestText(const std::string &text)
{
    try {
        // The order of keys in the file does not matter. Bad syntax, a missing field, a wrong type
        // and the empty errors thrown below all end in the one message of the catch.
        const nlohmann::json json = nlohmann::json::parse(text);
        const int format = json.at("format").get<int>();
        if (json.at("kind").get<std::string>() != manifestKind ||
            (format != manifestFormat && format != unsignedFormat))
            throw std::runtime_error("");
        CopyManifest manifest;
        // A manifest in the unsigned form keeps number 0 and an empty signature, so signedWith
        // answers false for it.
        if (format == manifestFormat) {
            manifest.number = json.at("number").get<unsigned>();
            manifest.signature = json.at("signature").get<std::string>();
        }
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
        manifest.serviceAccount = json.value("serviceAccount", false);
        if (const auto holds = json.find("holds"); holds != json.end()) {
            // Taking a vector makes a holds that is not an array throw; looping over the JSON
            // directly would accept an object too.
            for (const nlohmann::json &entry : holds->get<std::vector<nlohmann::json>>())
                manifest.holds.push_back({entry.at("kind").get<std::string>(),
                                          entry.at("name").get<std::string>(), entry.value("rows", 0ULL),
                                          entry.value("table", std::string())});
            manifest.holdsKnown = true;
        }
        // The name must be that of a file in the same folder, so one such as a/b.sql is refused.
        if (!isDigest(manifest.sha256) || manifest.file.empty() ||
            manifest.file.find('/') != std::string::npos)
            throw std::runtime_error("");
        return manifest;
    } catch (const std::exception &) {
        throw std::runtime_error("a kísérő leírás nem a fenkard-setup másolatleírása");
    }
}

void signManifest(CopyManifest &manifest, const CopyKey &key)
{
    // Cleared first, so that signing again covers the same text as the first time and not the old
    // signature.
    manifest.signature.clear();
    manifest.signature = key.sign(manifestText(manifest));
}

bool signedWith(const CopyManifest &manifest, const CopyKey &key)
{
    if (manifest.signature.empty())
        return false;
    CopyManifest unsignedManifest = manifest;
    unsignedManifest.signature.clear();
    // The fields are rendered anew instead of using the file's bytes, so different spacing in the
    // file does not matter, but a changed field value does.
    return key.signs(manifestText(unsignedManifest), manifest.signature);
}

} // namespace fenkard
