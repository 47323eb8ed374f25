#pragma once

#include <QDialog>

#include <optional>
#include <string>

namespace Ui {
class PasswordPrompt;
}

// Asks for the service account's password when no setting gives it: typed twice in masked fields,
// so that a slip cannot lock the application out. OK stays disabled until both are filled; when
// they differ the prompt says so and stays open.
class PasswordPrompt : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasswordPrompt)

public:
    explicit PasswordPrompt(QWidget *parent = nullptr);
    ~PasswordPrompt() override;

    // The password as UTF-8, or nullopt when the user cancelled. Both fields are wiped before it
    // returns.
    static std::optional<std::string> ask(QWidget *parent);

public slots:
    void accept() override;

private:
    void wipeFields();

    Ui::PasswordPrompt *ui;
};
