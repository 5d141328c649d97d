#include "mainwindow.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QtTest>

static const char* const iconPath = ":/icons/org.quarnel.Quarnel.svg";

// The icon is a resource of a static library and is drawn by Qt's SVG plugin.
// A resource that is not registered at start, or a missing plugin, leaves the
// window without its icon and reports nothing: these tests make either visible.
class TestIcon : public QObject
{
    Q_OBJECT
private slots:
    void resourceIsRegistered();
    void iconDrawsAtSize_data();
    void iconDrawsAtSize();
    void mainWindowShowsIcon();
};

void TestIcon::resourceIsRegistered()
{
    QFile icon(QString::fromLatin1(iconPath));
    QVERIFY(icon.open(QIODevice::ReadOnly));
    QVERIFY(icon.readAll().contains("<svg"));
}

void TestIcon::iconDrawsAtSize_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("menu 16") << 16;
    QTest::newRow("panel 32") << 32;
    QTest::newRow("launcher 48") << 48;
    QTest::newRow("software centre 128") << 128;
    QTest::newRow("high density 256") << 256;
}

// The page fills the middle of the drawing and leaves the corners clear, so a
// drawn icon is opaque in its centre and transparent in its corner.
void TestIcon::iconDrawsAtSize()
{
    QFETCH(int, size);
    const QIcon icon(QString::fromLatin1(iconPath));
    QVERIFY(!icon.isNull());

    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

void TestIcon::mainWindowShowsIcon()
{
    MainWindow window;
    const QIcon icon = window.windowIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(!icon.pixmap(QSize(32, 32)).isNull());
}

QTEST_MAIN(TestIcon)
#include "test_icon.moc"
