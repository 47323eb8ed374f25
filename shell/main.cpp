#include "Unit0_creat.h"
#include "appearance.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    std::future<void> fonts = fenkard::startFontConfiguration();
    QApplication app(argc, argv);
    fonts.wait();
    fenkard::prepareAppearance(app);

    TForm1 form;
    Form1 = &form;
    if (form.startupEnded())
        return 0;
    form.show();
    return app.exec();
}
