#pragma once

#include <QIcon>

namespace fenkard {

// The program's icon in every size the build rendered from its SVG, as the window shows it.
QIcon applicationIcon();

} // namespace fenkard
