#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

namespace fenkard {

class CopyKey;

// What makes a copy the tool's own: written beside it when it is complete and signed with this
// user's key, read by restore, which takes a file only when the signature is right and the file
// still matches. The copy and its manifest lie in the backup folder.
struct CopyManifest {
    unsigned number = 0;         // the copy's name in the list: one more than the folder's last
    std::string file;            // the copy's file name in the same folder
    std::string sha256;          // of the whole file, lower-case hex
    unsigned long long size = 0; // in bytes
    std::string command;         // the command it was made before: create, drop, restore
    std::string server;          // the server it was taken from, as the tool reached it
    std::string time;            // when it was completed, UTC, ISO 8601
    bool wholeDatabase = false;  // the whole database fenkard; else some of create's tables
    bool serviceAccount = false; // it also brings back the service account (drop --account)

    // What the copy was made to keep: what the command would have destroyed, as the look before it
    // found it. Absent from the manifests of older copies (holdsKnown false).
    struct Item {
        std::string kind; // "table", "view", "trigger", ...
        std::string name;
        unsigned long long rows = 0; // tables: their rows that would have gone
        std::string table;           // triggers: the table it belongs to
    };
    std::vector<Item> holds;
    bool holdsKnown = false;

    // HMAC-SHA-256 of every field above as manifestText writes them, with this user's copy key;
    // "" in the manifests of copies made before copies were signed.
    std::string signature;
};

// A copy's manifest is the copy's file name with this added.
inline constexpr const char *manifestSuffix = ".manifest";

// The SHA-256 of what the file holds from its start, in lower-case hex, and its size; throws
// std::runtime_error when it cannot be read.
std::string fileDigest(int fd, unsigned long long &size);

// The same, taken while another program writes the file: it follows the file as it grows, on a
// thread of its own, so that the digest costs no time of its own. finish() once the file is
// complete; it reads the rest and gives the digest.
class GrowingFileDigest {
public:
    explicit GrowingFileDigest(int fd);
    ~GrowingFileDigest();
    GrowingFileDigest(const GrowingFileDigest &) = delete;
    GrowingFileDigest &operator=(const GrowingFileDigest &) = delete;

    std::string finish(unsigned long long &size);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// What a copy keeps, as its manifest and the copies list write it in JSON.
nlohmann::ordered_json holdsJson(const std::vector<CopyManifest::Item> &holds);

// The manifest as its file holds it, and back. fromManifestText throws std::runtime_error with a
// Hungarian text when the text is not a manifest of the tool's.
std::string manifestText(const CopyManifest &manifest);
CopyManifest fromManifestText(const std::string &text);

// Signs the manifest with the key; whether the key signed it.
void signManifest(CopyManifest &manifest, const CopyKey &key);
bool signedWith(const CopyManifest &manifest, const CopyKey &key);

} // namespace fenkard
