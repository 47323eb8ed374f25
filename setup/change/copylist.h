#pragma once

#include "change/copymanifest.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace fenkard {

// One copy in the backup folder, as the administrator sees it.
struct ListedCopy {
    std::string path;
    std::string file;
    unsigned long long size = 0;
    std::string time; // UTC, ISO 8601: when it was completed (without a manifest: last written)
    std::optional<CopyManifest> manifest;
    bool own = false;    // its manifest is signed with this user's key: the tool made it
    bool intact = false; // restore reads it back: the tool's own, unchanged
    std::string problem; // why restore would refuse it; "" when intact
};

// The files NAME.sql in the backup folder, newest first; none when the folder is not there. Each
// is checked as restore would check it. Throws std::runtime_error when the folder cannot be read.
std::vector<ListedCopy> listCopies();

// The tool's own copy of that number (the number its signed manifest gives it, which no later copy
// changes); throws std::runtime_error when there is none.
ListedCopy copyNumbered(unsigned number);

// The highest number among the folder's copies signed with the key; 0 when there are none.
unsigned lastCopyNumber(int folder, const CopyKey &key);

// What the copy keeps, in words ("tábla: cikk (2 sor); trigger: ..."); "" when its manifest does
// not say.
std::string describeHolds(const CopyManifest &manifest);

// The copies a prune removes, of the tool's own alone: those beyond the newest keep (when given),
// and those completed more than olderThanDays days before now (when given).
std::vector<ListedCopy> copiesToPrune(const std::vector<ListedCopy> &copies, std::optional<std::size_t> keep,
                                      std::optional<unsigned> olderThanDays, std::time_t now);

// Removes the copy and its manifest; throws std::runtime_error saying why when it cannot.
void removeCopy(const ListedCopy &copy);

} // namespace fenkard
