#include "Unit0_creat.h"

#include "Unit1_creat.h"
#include "accounts/servicepassword.h"
#include "applicationicon.h"
#include "base/failurehint.h"
#include "flow/flow.h"
#include "guard.h"
#include "messageboxes.h"
#include "passwordprompt.h"
#include "schema/statements.h"
#include "ui_Unit0_creat.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <iostream>

TForm1 *Form1 = nullptr;

namespace {

// Auto-sizing: a label keeps its corner and takes the width of its text, one blank when empty.
void fitToText(QLabel *label)
{
    const QFontMetrics metrics = label->fontMetrics();
    const int width = label->text().isEmpty() ? metrics.horizontalAdvance(QLatin1Char(' '))
                                              : metrics.horizontalAdvance(label->text());
    label->resize(width, label->height());
}

} // namespace

TForm1::TForm1() : TForm1(Options{}) {}

TForm1::TForm1(Options options, QWidget *parent)
    : QWidget(parent), ZC0(std::move(options.profile)), ZQ0(ZC0), ui(new Ui::TForm1)
{
    FormCreate(options.showSplash);
}

void TForm1::setupControls()
{
    ui->setupUi(this);
    setWindowIcon(fenkard::applicationIcon());
    // The form's widths were measured in the original font; the fonts at hand decide them here.
    for (QLabel *label : findChildren<QLabel *>())
        fitToText(label);
    centreOnDesktop();

    for (QWidget *button : {static_cast<QWidget *>(ui->Button1), static_cast<QWidget *>(ui->Button3)})
        button->installEventFilter(this);
    connect(ui->Button1, &QPushButton::clicked, this,
            [this] { fenkard::guarded([this] { Button1Click(); }); });
    connect(ui->Button3, &QPushButton::clicked, this,
            [this] { fenkard::guarded([this] { Button3Click(); }); });
    ui->Button1->setFocus();
}

TForm1::~TForm1()
{
    delete ui;
}

void TForm1::FormCreate(bool showSplash)
{
    // The splash holds start-up until its tick closes it or the user does; it releases itself.
    if (showSplash && !AboutBox1) {
        AboutBox1 = new TAboutBox1;
        AboutBox1->exec();
    }

    // The splash is on screen before anything else is built; then the controls, as the form
    // defines them, and the connect, all on the one user-interface thread.
    setupControls();
    try {
        ZC0.connect();
    } catch (const std::exception &error) {
        // Whatever the failure, the notice keeps its fixed text; below it the reason and what to
        // do, for the user who started the tool from the menu, and the same on stderr.
        fenkard::FailureHint reason = fenkard::failureHint(error);
        if (reason.empty())
            reason.text = std::string("Nem sikerült kapcsolódni a MariaDB-kiszolgálóhoz: ") + error.what();
        std::cerr << "fenkard-setup: nem sikerült kapcsolódni a MariaDB-kiszolgálóhoz: " << error.what()
                  << '\n'
                  << reason.text << '\n';
        std::cerr.flush();
        if (fenkard::askConnectionFailure(reason) == fenkard::ConnectionFailureAnswer::Yes)
            m_startupEnded = true;
    }
}

namespace {

// The window's answers to the command flow: the question box only before data that someone put
// there would go (so Enter on a fresh server creates at once), and the password from the setting
// or, without one, from the prompt.
class WindowQuestions : public fenkard::FlowQuestions {
public:
    explicit WindowQuestions(QWidget *parent) : m_parent(parent) {}

    bool mayLose(const fenkard::LossQuestion &question) override
    {
        if (question.what.empty())
            return true;
        const std::string copy = fenkard::copySentence(question);
        return fenkard::confirmDataLoss(
            QString::fromStdString(question.what + (copy.empty() ? "" : "\r" + copy) + "\rFolytatja?"));
    }

    std::optional<std::string> servicePassword() override
    {
        std::optional<std::string> password = fenkard::servicePasswordFromEnvironment();
        if (!password)
            password = PasswordPrompt::ask(m_parent); // nullopt when cancelled: nothing is sent
        return password;
    }

private:
    QWidget *m_parent;
};

} // namespace

void TForm1::Button1Click()
{
    WindowQuestions answers(this);
    fenkard::runCreateFlow(ZQ0, *this, answers);
}

void TForm1::Button3Click()
{
    WindowQuestions answers(this);
    fenkard::runRemovalFlow(ZQ0, *this, answers);
}

void TForm1::centreOnDesktop()
{
    // On its first showing the window sits in the middle of all monitors together.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect desktop = screen->virtualGeometry();
    move(desktop.center() - rect().center());
}

QLabel *TForm1::progressLabel(int n) const
{
    // One line per table of the creation script; the form names them Label1, Label2, ...
    if (n < 1 || n > int(fenkard::statements::tableScripts().size()))
        return nullptr;
    return findChild<QLabel *>(QStringLiteral("Label%1").arg(n));
}

void TForm1::setProgressLine(int n, const std::string &text)
{
    QLabel *label = progressLabel(n);
    if (!label)
        return;
    label->setText(QString::fromStdString(text));
    fitToText(label);
}

void TForm1::showPlainNotice(const std::string &text)
{
    fenkard::showPlainNotice(QString::fromStdString(text));
}

void TForm1::showWarning(const std::string &text)
{
    fenkard::showWarningBox(QString::fromStdString(text));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *button = qobject_cast<QPushButton *>(watched);
    if (!button)
        return QWidget::eventFilter(watched, event);

    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        button->click();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        // Only two buttons take the focus, so every arrow moves to the other one.
        (button == ui->Button1 ? ui->Button3 : ui->Button1)->setFocus(Qt::TabFocusReason);
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}
