#pragma once

class QApplication;

namespace fenkard {

// Application-wide look: the "MS Sans Serif" bitmap font when installed, and the tooltip timing of
// the create button's hint.
void prepareAppearance(QApplication &app);

} // namespace fenkard
