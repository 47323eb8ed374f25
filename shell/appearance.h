#pragma once

#include <future>

class QApplication;

namespace fenkard {

// Fontconfig reads its whole configuration the first time any font is asked for, which is most
// of a window's way to its first text. Started on a worker thread first thing in main(), that
// reading overlaps with QApplication's own start; wait for it before prepareAppearance.
std::future<void> startFontConfiguration();

// Application-wide look: the "MS Sans Serif" bitmap font when installed, and the tooltip timing of
// the create button's hint.
void prepareAppearance(QApplication &app);

} // namespace fenkard
