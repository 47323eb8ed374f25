#pragma once

#include <QString>

namespace fenkard {

// The executable's file name without directory, cut at its first ".", everything after the first
// character in lower case: the caption of the tool's notices and error boxes.
QString programTitleFor(const QString &executablePath);
QString programTitle();

} // namespace fenkard
