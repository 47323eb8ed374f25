#pragma once

#include "base/filedescriptor.h"

#include <string>

#include <sys/stat.h>

namespace fenkard {

// Where copies of a shop's data are written and read back, no other local user may swap a file in.
// A folder is trusted when it is owned by root or by this user and no one else may write to it; a
// folder of root's with the sticky bit (/tmp) counts too, since there others cannot rename or remove
// what is not theirs.

// Opens the folder (an absolute path; symbolic links in it resolved first), then walks down to it
// from / again one folder at a time, following no link, each checked to be trusted. Throws
// std::runtime_error with a Hungarian text naming the folder that is not.
FileDescriptor openTrustedFolder(const std::string &path);

// What a trusted file may be besides a regular file of this user that no one else may write to: a
// copy is nothing else; a secret handed in may also be root's, or a pipe.
enum class FileRule { Copy, Secret };

// Why an open file is not trusted under the rule, in Hungarian; "" when it is.
std::string fileDistrust(const struct stat &status, FileRule rule);

// Opens a copy's file of that folder for reading, as it is: a symbolic link or a file fileDistrust()
// refuses is refused with std::runtime_error naming why.
FileDescriptor openTrustedFile(int folder, const std::string &name);

} // namespace fenkard
