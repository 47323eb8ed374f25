/*
 * Runs a modal dialog that takes a password typed twice and hands it back as UTF-8. In ask(),
 * exec() ends as accepted only once accept() finds both fields equal; the text is then converted,
 * and the fields and the intermediate byte array are overwritten. The destructor wipes the fields
 * too, which covers a cancelled prompt.
 */
#include "passwordprompt.h"

#include "ui_passwordprompt.h"

#include <QPushButton>

#include <string.h>

namespace {

// Overwrites the field's text where it lies: text() shares the field's own buffer, and writing
// through constData() does not make a copy first, as data() would.
void wipeField(QLineEdit *field)
{
    const QString text = field->text();
    explicit_bzero(const_cast<QChar *>(text.constData()), size_t(text.size()) * sizeof(QChar));
    field->clear();
}

} // namespace

PasswordPrompt::PasswordPrompt(QWidget *parent) : QDialog(parent), ui(new Ui::PasswordPrompt)
{
    ui->setupUi(this);
    ui->buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    ui->buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Mégse"));
    QPushButton *ok = ui->buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    // Also runs when wipeField() clears the confirmation after a mismatch, so OK is disabled again
    // until it is retyped.
    const auto update = [this, ok] {
        ok->setEnabled(!ui->passwordEdit->text().isEmpty() && !ui->confirmEdit->text().isEmpty());
    };
    connect(ui->passwordEdit, &QLineEdit::textChanged, this, update);
    connect(ui->confirmEdit, &QLineEdit::textChanged, this, update);
}

PasswordPrompt::~PasswordPrompt()
{
    // Comes before the delete because the fields are reached through ui.
    wipeFields();
    delete ui;
}

void PasswordPrompt::accept()
{
    if (ui->passwordEdit->text() != ui->confirmEdit->text()) {
        ui->mismatchLabel->show();
        wipeField(ui->confirmEdit);
        ui->confirmEdit->setFocus();
        // Returning without QDialog::accept() keeps exec() running.
        return;
    }
    QDialog::accept();
}

void PasswordPrompt::wipeFields()
{
    wipeField(ui->passwordEdit);
    wipeField(ui->confirmEdit);
}

std::optional<std::string> PasswordPrompt::ask(QWidget *parent)
{
    PasswordPrompt prompt(parent);
    if (prompt.exec() != QDialog::Accepted)
        return std::nullopt;
    QByteArray utf8 = prompt.ui->passwordEdit->text().toUtf8();
    prompt.wipeFields();
    std::string password(utf8.constData(), size_t(utf8.size()));
    explicit_bzero(utf8.data(), size_t(utf8.size()));
    return password;
}
