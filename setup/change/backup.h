#pragma once

#include "base/filedescriptor.h"
#include "change/copymanifest.h"
#include "link/programlogin.h"

#include <optional>
#include <string>
#include <vector>

namespace fenkard {

// What a copy holds: create's tables with their rows and triggers, or the whole database
// fenkard with its routines, events, triggers, sequences and the history of versioned tables.
enum class CopyScope { ScriptTables, WholeDatabase };

// A folder of the tool's private state: $XDG_STATE_HOME/fenkard-setup/NAME, by default
// ~/.local/state/fenkard-setup/NAME.
std::string stateFolder(const std::string &name);
// The same, open: made (mode 0700) when missing, checked to be this user's own and private, on a
// path no other user can change. Throws std::runtime_error saying why not.
FileDescriptor openStateFolder(const std::string &name);

// The folder copies go to: stateFolder("backups"). Made when missing.
std::string backupFolder();

// Copies what a command is about to destroy with mariadb-dump into a new file of the backup folder
// (the folder 0700 on a path no other user can change, the file 0600), named after the date, time,
// command and server, and returns its path. tables: for ScriptTables, those of create's tables that exist.
// mariaDB: the server keeps the history of versioned tables, which the copy then holds too.
// serviceAccount: statements that bring the service account back, added after the dump ("" for
// none). Beside the copy goes its manifest (name + manifestSuffix), which makes it one that
// restore reads back. Both are on disk (synced) before this returns; when the copy cannot be made
// in full, no file is left under a copy's name and std::runtime_error says why. holds: what the
// copy keeps, for its manifest.
std::string makeCopy(const ProgramLogin &login, const std::string &command, CopyScope scope,
                     const std::vector<std::string> &tables, bool mariaDB = true,
                     const std::string &serviceAccount = {},
                     const std::optional<std::vector<CopyManifest::Item>> &holds = std::nullopt);

// The dumper, found on PATH.
inline constexpr const char *dumpProgram = "mariadb-dump";

// How every failure of the copy begins.
inline constexpr const char *copyFailedText =
    "A biztonsági másolat nem készült el, ezért semmi sem törlődött: ";

} // namespace fenkard
