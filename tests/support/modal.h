#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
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
