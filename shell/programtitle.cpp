/*
 * Derives the caption from the running executable's path, so renaming the file changes it.
 */
#include "programtitle.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace fenkard {

QString programTitleFor(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    // For example, "/opt/MyTool.v2.bin" is cut to "MyTool" and returned as "Mytool".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString programTitle()
{
    return programTitleFor(QCoreApplication::applicationFilePath());
}

} // namespace fenkard
