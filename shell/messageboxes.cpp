/*
 * Builds the tool's modal boxes and turns its texts into what QMessageBox displays. Main texts
 * pass through withLineBreaks() and are shown as plain text, so markup characters in a message
 * stay literal, while a hint goes through hintHtml() and appears below as rich text. Each box
 * lives on the stack of the function that shows it, which blocks in exec() until the user answers
 * or closes it.
 */
#include "messageboxes.h"

#include "programtitle.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace fenkard {

namespace {

const char *const connectionFailureText = "Hiba. A MySQL adatbáziskezelöt nem találja.\r"
                                          "A program müködéséhez szükséges.\r"
                                          "Telepítés lépései:\r"
                                          "1.MySQL telepítés\r"
                                          "2.Ezen program futtatás.";

// A carriage return alone ends a line in the tool's texts.
QString withLineBreaks(QString text)
{
    // The pair goes first: if "\r" were replaced before it, "a\r\nb" would become "a\n\nb" and
    // show an empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// QMessageBox makes a lone button its escape button; this one must not answer to Esc.
class ConfirmBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Accepting the key without passing it on keeps QMessageBox from clicking the lone button,
        // which would count as a Yes.
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

// The informative text as rich text, whatever Qt would guess from it.
void setInformative(QMessageBox &box, const FailureHint &hint)
{
    if (hint.empty())
        return;
    box.setInformativeText(hintHtml(hint));
    // Qt creates this label when a non-empty informative text is set, so the lookup has to follow
    // that call. The name is internal to Qt; if nothing is found, the label's format is left
    // alone.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::RichText);
}

} // namespace

QString hintHtml(const FailureHint &hint)
{
    QString html;
    for (const QString &line : QString::fromStdString(hint.text).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // The trimmed line is compared, so a command indented in the text still matches its entry
        // in hint.commands.
        const bool command = std::find(hint.commands.begin(), hint.commands.end(), trimmed.toStdString()) !=
                             hint.commands.end();
        // A command keeps its line whole: white-space: pre never wraps it, at a blank or a hyphen.
        html += command ? QStringLiteral("<p style=\"white-space:pre; margin-left:12px\"><tt>") +
                              trimmed.toHtmlEscaped() + QStringLiteral("</tt></p>")
                        : QStringLiteral("<p>") + trimmed.toHtmlEscaped() + QStringLiteral("</p>");
    }
    return html;
}

QString errorBoxText(const QString &message)
{
    // For example, "Error 5" ends in "5", which sorts after ".", and becomes "Error 5."; "Failed!"
    // and "Done." stay as they are.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

namespace {

// A notice with one OK button that Enter, Space, Esc and the close box answer alike.
void showOkBox(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, programTitle(), withLineBreaks(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

} // namespace

void showPlainNotice(const QString &text)
{
    showOkBox(QMessageBox::NoIcon, text);
}

void showErrorBox(const QString &message, const FailureHint &hint)
{
    QMessageBox box(QMessageBox::Critical, programTitle(), withLineBreaks(errorBoxText(message)),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    setInformative(box, hint);
    // No escape button is named here: QMessageBox takes a lone button for that role by itself.
    box.setDefaultButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

void showWarningBox(const QString &text)
{
    showOkBox(QMessageBox::Warning, text);
}

bool confirmDataLoss(const QString &text)
{
    QMessageBox box(QMessageBox::Question, programTitle(), withLineBreaks(text),
                    QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Igen"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Nem"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

ConnectionFailureAnswer askConnectionFailure(const FailureHint &reason)
{
    ConfirmBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                   withLineBreaks(QString::fromUtf8(connectionFailureText)), QMessageBox::Yes);
    box.setTextFormat(Qt::PlainText);
    setInformative(box, reason);
    QAbstractButton *yes = box.button(QMessageBox::Yes);
    yes->setText(QStringLiteral("&Yes"));
    box.setDefaultButton(QMessageBox::Yes);
    bool answered = false;
    // Closing the box from its frame makes exec() return the lone button's code, Yes, although
    // nothing was clicked. The clicked signal tells the two cases apart, so the flag decides and
    // the result of exec() is ignored.
    QObject::connect(yes, &QAbstractButton::clicked, &box, [&answered] { answered = true; });
    box.exec();
    return answered ? ConnectionFailureAnswer::Yes : ConnectionFailureAnswer::Closed;
}

} // namespace fenkard
