#pragma once

#include "base/windowoperations.h"
#include "link/connectionprofile.h"
#include "link/zconnection.h"
#include "link/zquery.h"

#include <QWidget>

namespace Ui {
class TForm1;
}

class QLabel;

// The main window: the create and delete buttons and the progress lines. It owns the server
// connection and the shared query, so both live exactly as long as the window.
class TForm1 : public QWidget, public fenkard::WindowOperations {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm1)

public:
    struct Options {
        fenkard::ConnectionProfile profile;
        bool showSplash = true; // tests that are not about start-up skip the three seconds
    };

    TForm1();
    explicit TForm1(Options options, QWidget *parent = nullptr);
    ~TForm1() override;

    // True when the user answered Yes to the connection-failure notice: the tool ends unshown.
    bool startupEnded() const { return m_startupEnded; }

    fenkard::TZConnection &connection() { return ZC0; }
    fenkard::TZQuery &query() { return ZQ0; }
    QLabel *progressLabel(int n) const;

    void setProgressLine(int n, const std::string &text) override;
    void showPlainNotice(const std::string &text) override;
    void showWarning(const std::string &text) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupControls();
    void FormCreate(bool showSplash);
    void Button1Click();
    void Button3Click();
    void centreOnDesktop();

    fenkard::TZConnection ZC0;
    fenkard::TZQuery ZQ0;
    Ui::TForm1 *ui;
    bool m_startupEnded = false;
};

extern TForm1 *Form1;
