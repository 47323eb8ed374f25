#include "messageboxes.h"

#include "programtitle.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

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
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

} // namespace

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showPlainNotice(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, programTitle(), withLineBreaks(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

void showErrorBox(const QString &message, const QString &hint)
{
    QMessageBox box(QMessageBox::Critical, programTitle(), withLineBreaks(errorBoxText(message)),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    if (!hint.isEmpty())
        box.setInformativeText(hint); // the tool's own fixed texts, no markup
    box.setDefaultButton(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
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

ConnectionFailureAnswer askConnectionFailure()
{
    ConfirmBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                   withLineBreaks(QString::fromUtf8(connectionFailureText)), QMessageBox::Yes);
    box.setTextFormat(Qt::PlainText);
    QAbstractButton *yes = box.button(QMessageBox::Yes);
    yes->setText(QStringLiteral("&Yes"));
    box.setDefaultButton(QMessageBox::Yes);
    bool answered = false;
    QObject::connect(yes, &QAbstractButton::clicked, &box, [&answered] { answered = true; });
    box.exec();
    return answered ? ConnectionFailureAnswer::Yes : ConnectionFailureAnswer::Closed;
}

} // namespace fenkard
