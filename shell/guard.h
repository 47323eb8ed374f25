#pragma once

#include "base/failurehint.h"
#include "messageboxes.h"

#include <exception>
#include <utility>

namespace fenkard {

// Every user action enters through here: Qt cannot carry an exception through its event loop, so
// a failure the action does not handle ends in the error box and the tool goes on.
template <typename Action> void guarded(Action &&action) noexcept
{
    try {
        std::forward<Action>(action)();
    } catch (const std::exception &error) {
        showErrorBox(QString::fromUtf8(error.what()), failureHint(error));
    } catch (...) {
        showErrorBox(QStringLiteral("Ismeretlen hiba"));
    }
}

} // namespace fenkard
