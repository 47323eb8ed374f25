#include "Unit0_creat.h"
#include "appearance.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    fenkard::prepareAppearance(app);

    TForm1 form;
    Form1 = &form;
    if (form.startupEnded())
        return 0;
    form.show();
    return app.exec();
}
