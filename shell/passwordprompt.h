#pragma once

#include <QDialog>

#include <optional>
#include <string>

namespace Ui {
class PasswordPrompt;
}

// Asks for the service account's password when no setting gives it; the field is masked.
class PasswordPrompt : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasswordPrompt)

public:
    explicit PasswordPrompt(QWidget *parent = nullptr);
    ~PasswordPrompt() override;

    // The password as UTF-8, or nullopt when the user cancelled.
    static std::optional<std::string> ask(QWidget *parent);

private:
    Ui::PasswordPrompt *ui;
};
