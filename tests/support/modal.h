#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

// Answers the next modal dialog for real: a timer polls for the active modal widget and hands it
// to the answer once it is up. The answer must close it. Deleting the returned poller (while it
// is still there) withdraws the answer.
inline QPointer<QTimer> whenModalShows(std::function<void(QWidget *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
    return timer;
}

// Inside an answer, where a failure cannot end the test function: records the failure, naming what
// was looked for and what came up instead, and closes the dialog, so that the command runs to its
// end and the test fails instead of crashing or waiting for good.
inline void failAnswer(QWidget *modal, const QString &lookedFor, const char *file, int line)
{
    const auto *box = qobject_cast<QMessageBox *>(modal);
    const QString text = QString("the dialog that came up (%1%2) has no %3")
                             .arg(QString::fromLatin1(modal->metaObject()->className()),
                                  box ? ": " + box->text().left(120) : QString(), lookedFor);
    QTest::qFail(qPrintable(text), file, line);
    modal->close();
}

// Clicks a message box's button, or fails naming it.
#define ANSWER_BOX(modal, which)                                                                             \
    do {                                                                                                     \
        auto *answeredBox_ = qobject_cast<QMessageBox *>(modal);                                             \
        QAbstractButton *answerButton_ = answeredBox_ ? answeredBox_->button(which) : nullptr;               \
        if (answerButton_)                                                                                   \
            answerButton_->click();                                                                          \
        else                                                                                                 \
            failAnswer(modal, QStringLiteral("message box button " #which), __FILE__, __LINE__);             \
    } while (false)

// The dialog's line edit of that name; nullptr, after failing and closing the dialog, when it has none.
inline QLineEdit *fieldOf(QWidget *modal, const char *name, const char *file = __builtin_FILE(),
                          int line = __builtin_LINE())
{
    auto *field = modal->findChild<QLineEdit *>(QString::fromLatin1(name));
    if (!field)
        failAnswer(modal, "line edit " + QString::fromLatin1(name), file, line);
    return field;
}

// The dialog's standard button; nullptr, after failing and closing the dialog, when it has none.
inline QPushButton *dialogButtonOf(QWidget *modal, QDialogButtonBox::StandardButton which,
                                   const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    auto *buttons = modal->findChild<QDialogButtonBox *>();
    QPushButton *button = buttons ? buttons->button(which) : nullptr;
    if (!button)
        failAnswer(modal, "dialog button " + QString::number(int(which)), file, line);
    return button;
}

// Clicks a window's button of that name, or fails the test function naming it.
#define CLICK_BUTTON(window, name)                                                                           \
    do {                                                                                                     \
        auto *clickedButton_ = (window).findChild<QAbstractButton *>(name);                                  \
        QVERIFY2(clickedButton_, qPrintable(QStringLiteral("no button named ") + (name)));                   \
        clickedButton_->click();                                                                             \
    } while (false)

// What a message box showed, captured before it was answered.
struct SeenBox {
    QString title;
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool seen = false;
};

inline SeenBox describe(QWidget *widget)
{
    SeenBox seen;
    seen.seen = true;
    seen.title = widget->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(widget)) {
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.icon = box->icon();
        for (QAbstractButton *button : box->buttons())
            seen.buttons << button->text();
    }
    return seen;
}

// While it lives, closes every modal dialog that comes up, for tests about something else.
class ModalCloser {
public:
    ModalCloser()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};
