#pragma once

#include "base/failurehint.h"

#include <QString>

class QWidget;

namespace fenkard {

// Every message box of the tool goes through here.

// The failure's message with "." added when its last character comes after "." in code order.
QString errorBoxText(const QString &message);

// Modal notice titled with the program title, no icon, one "OK" button; each CR starts a line.
void showPlainNotice(const QString &text);

// A hint as the informative text of a box shows it: its sentences wrap, each of its commands
// stands on a line of its own and is never broken.
QString hintHtml(const FailureHint &hint);

// The box a failure ends in when a user action does not handle it: program title, stop icon, OK.
// A hint on what to do, when there is one, stands below the message as the informative text.
void showErrorBox(const QString &message, const FailureHint &hint = {});

// A warning about a command that did its work all the same: program title, warning icon, OK.
void showWarningBox(const QString &text);

// The question before a command destroys rows the user put there: program title, question icon,
// "&Igen" and "&Nem". Nem is the default, the Esc answer and the close box's; true only for Igen.
bool confirmDataLoss(const QString &text);

enum class ConnectionFailureAnswer { Yes, Closed };

// The start-up question shown when the server cannot be reached, the reason and what to do below
// its fixed text. Only its one button answers Yes; Esc does nothing and the close box leaves it
// without an answer.
ConnectionFailureAnswer askConnectionFailure(const FailureHint &reason);

} // namespace fenkard
