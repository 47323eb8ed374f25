#include "passwordprompt.h"

#include "ui_passwordprompt.h"

#include <QPushButton>

PasswordPrompt::PasswordPrompt(QWidget *parent) : QDialog(parent), ui(new Ui::PasswordPrompt)
{
    ui->setupUi(this);
    ui->buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    ui->buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Mégse"));
    QPushButton *ok = ui->buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    connect(ui->passwordEdit, &QLineEdit::textChanged, ok,
            [ok](const QString &text) { ok->setEnabled(!text.isEmpty()); });
}

PasswordPrompt::~PasswordPrompt()
{
    delete ui;
}

std::optional<std::string> PasswordPrompt::ask(QWidget *parent)
{
    PasswordPrompt prompt(parent);
    if (prompt.exec() != QDialog::Accepted)
        return std::nullopt;
    return prompt.ui->passwordEdit->text().toStdString();
}
