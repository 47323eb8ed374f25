/*
 * Settles process-wide set-up and command-line work before any Qt object exists, then builds the
 * form and enters the event loop unless start-up has already ended.
 */
#include "Unit0_creat.h"
#include "appearance.h"
#include "base/coredumps.h"
#include "base/descriptors.h"
#include "commandline.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    fenkard::forbidCoreDumps();
    fenkard::ensureStandardDescriptors();
    if (const std::optional<int> status = fenkard::settleWithoutWindow(argc, argv))
        return *status;

    QApplication app(argc, argv);
    fenkard::prepareAppearance(app);

    TForm1 form;
    Form1 = &form;
    if (form.startupEnded())
        return 0;
    form.show();
    return app.exec();
}
