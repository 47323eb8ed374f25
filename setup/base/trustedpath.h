#pragma once

#include "base/filedescriptor.h"

#include <string>

namespace fenkard {

// Where copies of a shop's data are written and read back, no other local user may swap a file in.
// A folder is trusted when it is owned by root or by this user and no one else may write to it; a
// folder of root's with the sticky bit (/tmp) counts too, since there others cannot rename or remove
// what is not theirs.

// Opens the folder (an absolute path; symbolic links in it resolved first), then walks down to it
// from / again one folder at a time, following no link, each checked to be trusted. Throws
// std::runtime_error with a Hungarian text naming the folder that is not.
FileDescriptor openTrustedFolder(const std::string &path);

// Opens a file of that folder for reading, as it is: a symbolic link, anything but a regular file, a
// file of another user or one others may write to is refused with std::runtime_error naming why.
FileDescriptor openTrustedFile(int folder, const std::string &name);

} // namespace fenkard
