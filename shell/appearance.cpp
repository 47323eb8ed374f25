#include "appearance.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QProxyStyle>

namespace fenkard {

namespace {

// Debian's fonts-wine keeps it outside fontconfig's path; without it Qt falls back to a sans.
const char *const msSansSerifFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";

class ToolStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void prepareAppearance(QApplication &app)
{
    if (QFile::exists(QString::fromLatin1(msSansSerifFile)))
        QFontDatabase::addApplicationFont(QString::fromLatin1(msSansSerifFile));
    app.setStyle(new ToolStyle);
}

} // namespace fenkard
