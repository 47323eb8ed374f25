#include "appearance.h"

#include <QApplication>
#include <QFile>
#include <QFont>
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
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0; // plain "OK" and "Yes" buttons
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void prepareAppearance(QApplication &app)
{
    if (QFile::exists(QString::fromLatin1(msSansSerifFile)))
        QFontDatabase::addApplicationFont(QString::fromLatin1(msSansSerifFile));
    // That font has only small bitmap sizes and no bold: the headings ask for outline fonts and
    // get a face of the same widths (Liberation Sans is metric-compatible with Arial).
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
    app.setStyle(new ToolStyle);
}

} // namespace fenkard
