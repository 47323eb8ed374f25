#include "applicationicon.h"

#include <QDirIterator>
#include <QImageReader>
#include <QPixmap>

namespace fenkard {

QIcon applicationIcon()
{
    QIcon icon;
    // The hicolor theme's tree, one PNG a size.
    QDirIterator files(QStringLiteral(":/icons/hicolor"), {QStringLiteral("fenkard-setup.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        // Read as the PNG it is: left to guess the format, Qt would load its image format plugins
        // to ask each whether it can read the file.
        QImageReader reader(files.next(), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

} // namespace fenkard
