// The icon's PNGs, as the build renders them from the SVG for the hicolor theme and for the
// window: in each size a few points have the colours the SVG gives them.
#include "applicationicon.h"

#include <QFile>
#include <QImage>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString svgPath = QStringLiteral(ICON_SVG);
const QString hicolor = QStringLiteral(ICON_DIR);

// The colour the SVG gives an attribute of its first element of that name (and that offset, for
// a gradient's stop).
QColor svgColour(const QString &element, const QString &attribute, const QString &offset = {})
{
    QFile file(svgPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader svg(&file);
    while (!svg.atEnd())
        if (svg.readNext() == QXmlStreamReader::StartElement && svg.name() == element &&
            (offset.isEmpty() || svg.attributes().value(QStringLiteral("offset")) == offset))
            return QColor(svg.attributes().value(attribute).toString());
    return {};
}

// The SVG's own width: its points below are in its units.
qreal svgWidth()
{
    QFile file(svgPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QXmlStreamReader svg(&file);
    svg.readNextStartElement();
    const QStringList viewBox =
        svg.attributes().value(QStringLiteral("viewBox")).toString().split(QLatin1Char(' '));
    return viewBox.size() == 4 ? viewBox[2].toDouble() : 0;
}

struct Spot {
    const char *what;
    QPointF at; // in the SVG's units, well inside its shape
    QColor colour;
};

QList<Spot> spots()
{
    return {
        {"the drum's top", {24, 11}, svgColour(QStringLiteral("ellipse"), QStringLiteral("fill"))},
        // The gradient is brightest in the middle, where the black rendering showed it worst.
        {"the drum's body",
         {24, 22},
         svgColour(QStringLiteral("stop"), QStringLiteral("stop-color"), QStringLiteral("0.5"))},
        {"the coin", {31.5, 31.5}, svgColour(QStringLiteral("circle"), QStringLiteral("fill"))},
        {"a corner", {1, 1}, Qt::transparent},
        {"another corner", {1, 46}, Qt::transparent},
    };
}

bool near(const QColor &a, const QColor &b)
{
    if (a.alpha() == 0 || b.alpha() == 0)
        return a.alpha() == b.alpha();
    return std::abs(a.red() - b.red()) <= 16 && std::abs(a.green() - b.green()) <= 16 &&
           std::abs(a.blue() - b.blue()) <= 16 && a.alpha() >= 250 && b.alpha() >= 250;
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void renderedInEverySize_data();
    void renderedInEverySize();
};

void TestIcons::initTestCase()
{
    QVERIFY2(svgWidth() > 0, qPrintable(svgPath));
    for (const Spot &spot : spots())
        QVERIFY2(spot.colour.isValid(), spot.what);
}

void TestIcons::renderedInEverySize_data()
{
    QTest::addColumn<int>("size");
    for (const QString &size : QStringLiteral(ICON_SIZES).split(QLatin1Char(',')))
        QTest::newRow(qPrintable(size + QStringLiteral(" px"))) << size.toInt();
}

void TestIcons::renderedInEverySize()
{
    QFETCH(int, size);
    const QString path = QStringLiteral("%1/%2x%2/apps/fenkard-setup.png").arg(hicolor).arg(size);
    QImage file;
    QVERIFY2(file.load(path, "png"), qPrintable(path));
    QCOMPARE(file.size(), QSize(size, size));

    // The window's icon holds the same picture, in the sizes it has.
    const QIcon icon = fenkard::applicationIcon();
    const bool windowSize =
        QStringLiteral(WINDOW_ICON_SIZES).split(QLatin1Char(',')).contains(QString::number(size));
    QCOMPARE(icon.availableSizes().contains(QSize(size, size)), windowSize);
    std::vector<std::pair<const char *, QImage>> images = {{"file", file}};
    if (windowSize)
        images.emplace_back("window", icon.pixmap(size, size).toImage());

    const qreal scale = size / svgWidth();
    for (const Spot &spot : spots()) {
        const QPoint pixel(int(spot.at.x() * scale), int(spot.at.y() * scale));
        for (const auto &[where, image] : images) {
            const QColor got = image.pixelColor(pixel);
            QVERIFY2(near(got, spot.colour),
                     qPrintable(QStringLiteral("%1, %2 at (%3, %4): %5, the SVG's %6")
                                    .arg(QLatin1String(where), QLatin1String(spot.what))
                                    .arg(pixel.x())
                                    .arg(pixel.y())
                                    .arg(got.name(QColor::HexArgb), spot.colour.name(QColor::HexArgb))));
        }
    }
}

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
