#pragma once

#include "base/filedescriptor.h"
#include "change/copymanifest.h"
#include "link/batchrunner.h"
#include "link/programlogin.h"
#include "look/look.h"

#include <chrono>
#include <string>
#include <vector>

namespace fenkard {

// One object of fenkard that a copy puts back, replacing the one of that name.
struct CopiedObject {
    enum class Kind { Table, View, Sequence, Routine, Event };
    Kind kind;
    std::string name;
    bool exists = false;         // tables, views and sequences: there now, so it is replaced
    unsigned long long rows = 0; // tables that exist: their rows now, history rows included, which go
};

// A copy that restore has found to be one the tool made, unchanged, opened once: the plan, the
// question and the reading back all use this one open file.
struct VerifiedCopy {
    std::string path;
    FileDescriptor file;
    CopyManifest manifest;
};

// Opens the copy and checks it before anything else happens: a regular file of this user that no
// one else may write to, reached through folders no other user can change, no symbolic link, whose
// manifest beside it names it, is signed with this user's copy key, and whose SHA-256 and size
// match. Anything else is refused with
// std::runtime_error naming why, and how to read such a file oneself.
VerifiedCopy openVerifiedCopy(const std::string &path);
// The same checks; the exception's text is the reason alone.
VerifiedCopy checkedCopy(const std::string &path);

// What reading a copy back would do.
struct RestorePlan {
    std::string file;
    std::vector<CopiedObject> objects;
    bool serviceAccount = false; // the copy makes the service account again when it is missing
};

// Reads which objects of fenkard the copy puts back, and how they stand on the server now. Throws
// std::runtime_error when the file cannot be read.
RestorePlan planRestore(const ServerLook &look, const VerifiedCopy &copy);

// One Hungarian text naming what the restore replaces and what it makes anew.
std::string describeRestore(const RestorePlan &plan);

// Reads the copy back through the mariadb client program, logged in as the command's link is, with
// no way out of the copy: no client command but the delimiter, no local file, no reconnection. It
// waits for a lock no longer than the link would, and is stopped when it reads nothing of the copy
// for idleLimit. Throws std::runtime_error with what went wrong and how far it got.
void restoreCopy(const ProgramLogin &login, const VerifiedCopy &copy,
                 std::chrono::seconds idleLimit = std::chrono::minutes(5));

// The client's options for that: reading SQL only, waiting for a lock at most lockWait seconds
// (0: as long as the server says).
std::vector<std::string> restoreArguments(unsigned int lockWait);

// The client program that reads a copy back, found on PATH.
inline constexpr const char *restoreProgram = "mariadb";

// What a refused file's message ends with: how to read it oneself.
inline constexpr const char *restoreOwnRiskText =
    ". A fenkard-setup csak a saját, változatlan másolatait tölti vissza: azokat, amelyek .manifest "
    "leírását ennek a felhasználónak a kulcsa írta alá, és amelyek azóta nem változtak. Ha tudja, mi "
    "van a fájlban, saját felelősségére a mariadb klienssel olvashatja be: mariadb --binary-mode "
    "--sandbox --local-infile=0 < FÁJL";

} // namespace fenkard
