#include "Unit1_creat.h"

#include "ui_Unit1_creat.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#ifndef FENKARD_SPLASH_MS
#define FENKARD_SPLASH_MS 3000
#endif

TAboutBox1 *AboutBox1 = nullptr;

namespace {

// Start-up can end before the tick (Yes to the connection notice right after closing the splash);
// the application then takes the window along when it ends.
void releaseSplashAtExit()
{
    delete AboutBox1;
}

} // namespace

TAboutBox1::TAboutBox1(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ui(new Ui::TAboutBox1), Timer1(new QTimer(this))
{
    ui->setupUi(this);

    // A transparent icon, so the window manager does not fall back on the application's icon.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    setWindowIcon(QIcon(blank));

    // Panel1's border in the form is QFrame's Box with Sunken shadow rather than a painted one:
    // qDrawShadeRect draws it as a lowered outer line inside which runs a raised line, which is
    // just the panel's two one-pixel bevels, in the usual shadow and highlight colours.

    // System colours stay palette roles, so they follow the desktop's colours.
    for (QLabel *label : {ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label6, ui->Label9})
        label->setForegroundRole(QPalette::Base); // the window colour
    // Qt has no caption role; highlighted text is the white that goes on the selection colour, as
    // caption text goes on the title bar.
    ui->Label7->setForegroundRole(QPalette::HighlightedText);
    for (QLabel *label : {ui->Label8, ui->Label10, ui->Label11})
        label->setForegroundRole(QPalette::Text); // the window-text colour
    // The panel's lime is inherited; this label is painted in the dialog's own face colour.
    QPalette face = ui->Label8->palette();
    face.setBrush(QPalette::Window, palette().brush(QPalette::Window));
    ui->Label8->setPalette(face);

    centreOnScreen();

    static const bool releaseRegistered = [] {
        qAddPostRoutine(releaseSplashAtExit);
        return true;
    }();
    static_cast<void>(releaseRegistered);

    // Counted from the window's creation, not from its showing.
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(FENKARD_SPLASH_MS);
    connect(Timer1, &QTimer::timeout, this, &TAboutBox1::Timer1Timer);
    Timer1->start();
}

TAboutBox1::~TAboutBox1()
{
    if (AboutBox1 == this)
        AboutBox1 = nullptr;
    delete ui;
}

void TAboutBox1::Timer1Timer()
{
    // While modal this ends the modal loop and start-up goes on; closed early, it only hides.
    close();
    deleteLater();
}

void TAboutBox1::keyPressEvent(QKeyEvent *event)
{
    // A dialog would take Esc as its close; the splash has no cancel and leaves it alone.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox1::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    move(screen->geometry().center() - rect().center());
}
