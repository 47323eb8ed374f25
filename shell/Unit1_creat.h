#pragma once

#include <QDialog>

namespace Ui {
class TAboutBox1;
}

class QTimer;

// The start-up splash window: shown modally while the tool starts, it closes and releases itself
// three seconds after it was created. Closing it early only hides it; the tick still releases it.
class TAboutBox1 : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAboutBox1)

public:
    explicit TAboutBox1(QWidget *parent = nullptr);
    ~TAboutBox1() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Timer1Timer();
    void centreOnScreen();

    Ui::TAboutBox1 *ui;
    QTimer *Timer1;
};

// The splash of the current start-up; cleared when that window is destroyed.
extern TAboutBox1 *AboutBox1;
