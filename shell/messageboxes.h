#pragma once

#include <QString>

class QWidget;

namespace fenkard {

// Every message box of the tool goes through here.

// The failure's message with "." added when its last character comes after "." in code order.
QString errorBoxText(const QString &message);

// Modal notice titled with the program title, no icon, one "OK" button; each CR starts a line.
void showPlainNotice(const QString &text);

// The box a failure ends in when a user action does not handle it: program title, stop icon, OK.
// A hint on what to do, when there is one, stands below the message as the informative text.
void showErrorBox(const QString &message, const QString &hint = {});

// The question before a command destroys rows the user put there: program title, question icon,
// "&Igen" and "&Nem". Nem is the default, the Esc answer and the close box's; true only for Igen.
bool confirmDataLoss(const QString &text);

enum class ConnectionFailureAnswer { Yes, Closed };

// The start-up question shown when the server cannot be reached. Only its one button answers Yes;
// Esc does nothing and the close box leaves it without an answer.
ConnectionFailureAnswer askConnectionFailure();

} // namespace fenkard
