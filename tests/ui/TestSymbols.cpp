/*
 * Checks that each symbol name the views use resolves to a drawable icon painted exactly in the
 * requested color. It also checks that unknown or malformed names yield a null icon, and that the
 * disabled mode renders faded.
 */
#include "TestRegistry.h"
#include "ui/display/Symbols.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

// The symbol names every view uses must resolve to a drawable, tinted image.
class TestSymbols : public QObject {
    Q_OBJECT

private slots:
    void everyUsedSymbolDraws_data()
    {
        QTest::addColumn<QString>("name");
        // Each name becomes a data row labelled with itself, so a failure names the symbol.
        for (const char* name :
            { "arrow.down.left", "arrow.triangle.branch", "arrow.up.right", "bell", "bell.fill", "bolt.shield", "brain",
                "bubble.left.and.bubble.right", "chart.bar.doc.horizontal", "checkmark.circle.fill", "chevron.down",
                "chevron.right", "circle.fill", "clock", "cpu", "doc.on.doc", "exclamationmark.triangle.fill",
                "folder.badge.plus", "gearshape", "gearshape.2", "hand.raised", "info.circle", "number",
                "person.crop.circle", "pin", "plus", "plus.circle.fill", "sidebar.trailing", "terminal",
                "terminal.fill", "text.bubble", "wrench.and.screwdriver", "xmark.circle", "xmark.circle.fill" })
            QTest::addRow("%s", name) << QString::fromLatin1(name);
    }

    void everyUsedSymbolDraws()
    {
        QFETCH(QString, name);
        QVERIFY(hasSymbol(name));
        const QIcon icon = symbolIcon(name, QColor(255, 0, 0));
        QVERIFY(!icon.isNull());
        // Renders at 32×32 and converts to ARGB32 so that pixelColor reads plain,
        // non-premultiplied channels.
        const QImage image = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(32, 32));
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only mostly opaque pixels, with alpha above 200, are checked, since antialiased
                // edges can blend. Each one must be pure red, showing the tint replaces the
                // symbol's own color.
                if (pixel.alpha() > 200) {
                    ++inked;
                    QCOMPARE(pixel.red(), 255);
                    QCOMPARE(pixel.green(), 0);
                    QCOMPARE(pixel.blue(), 0);
                }
            }
        // More than 10 such pixels are required, so an icon that renders blank fails.
        QVERIFY2(inked > 10, qPrintable(QStringLiteral("%1 draws nothing").arg(name)));
    }

    void unknownNamesGiveANullIcon_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("empty") << QString();
        QTest::addRow("unknown") << QStringLiteral("no.such.symbol");
        // A name that merely starts a known one, such as "bell.", must not match, so lookup is
        // exact.
        QTest::addRow("prefix of a name") << QStringLiteral("bell.");
        QTest::addRow("non-latin") << QStringLiteral("bell\u00e9");
    }

    void unknownNamesGiveANullIcon()
    {
        QFETCH(QString, name);
        QVERIFY(!hasSymbol(name));
        QVERIFY(symbolIcon(name).isNull());
    }

    void disabledIconsAreFaded()
    {
        const QIcon icon = symbolIcon(u"circle.fill", QColor(0, 0, 255));
        const QImage normal = icon.pixmap(QSize(16, 16)).toImage();
        const QImage disabled = icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage();
        // Samples the centre of a filled circle: fully opaque in normal mode, and below half alpha
        // when disabled.
        QCOMPARE(normal.pixelColor(8, 8).alpha(), 255);
        QVERIFY(disabled.pixelColor(8, 8).alpha() < 128);
    }
};

CORVANE_TEST(TestSymbols)
#include "TestSymbols.moc"
