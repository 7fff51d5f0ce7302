#include "loxi-viewer/remoteinput.h"
#include "platform/input/scancodes.h"
#include "tests/support/testmain.h"

using namespace remoteinput;

Q_DECLARE_METATYPE(std::optional<QPoint>)

class TestRemoteInput final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keys_data()
    {
        QTest::addColumn<quint32>("xKeyCode");
        QTest::addColumn<quint16>("sent");

        // X key code = kernel input code + 8.
        QTest::addRow("a") << 38u << quint16(0x1e);
        QTest::addRow("z") << 52u << quint16(0x2c);
        QTest::addRow("Tab") << 23u << quint16(0x0f);
        QTest::addRow("Escape") << 9u << quint16(0x01);
        QTest::addRow("left Alt") << 64u << quint16(0x38);
        QTest::addRow("right Alt") << 108u << quint16(0xe038);
        QTest::addRow("left Ctrl") << 37u << quint16(0x1d);
        QTest::addRow("right Ctrl") << 105u << quint16(0xe01d);
        QTest::addRow("left Shift") << 50u << quint16(0x2a);
        QTest::addRow("right Shift") << 62u << quint16(0x36);
        QTest::addRow("left Windows") << 133u << quint16(0xe05b);
        QTest::addRow("right Windows") << 134u << quint16(0xe05c);
        QTest::addRow("Menu") << 135u << quint16(0xe05d);
        QTest::addRow("Up") << 111u << quint16(0xe048);
        QTest::addRow("Left") << 113u << quint16(0xe04b);
        QTest::addRow("Right") << 114u << quint16(0xe04d);
        QTest::addRow("Down") << 116u << quint16(0xe050);
        QTest::addRow("Delete") << 119u << quint16(0xe053);
        QTest::addRow("keypad Enter") << 104u << quint16(0xe01c);
        QTest::addRow("Enter") << 36u << quint16(0x1c);
        QTest::addRow("keypad /") << 106u << quint16(0xe035);
        QTest::addRow("keypad 7") << 79u << quint16(0x47);
        QTest::addRow("Num Lock is the plain 0x45") << 77u << quint16(0x45);
        QTest::addRow("Pause is 0x45 with the extended bits") << 127u << quint16(0xe045);
        QTest::addRow("Print Screen") << 107u << quint16(0xe037);
        QTest::addRow("F12") << 96u << quint16(0x58);
        QTest::addRow("key left of Z") << 94u << quint16(0x56);
        QTest::addRow("unknown key code") << 255u << quint16(0);
        QTest::addRow("below the offset") << 3u << quint16(0);
    }

    // From the X server's key code to the code the remote side receives.
    void keys()
    {
        QFETCH(quint32, xKeyCode);
        QFETCH(quint16, sent);
        const quint16 scanCode = platforminput::scanCodeFromXKeyCode(xKeyCode);
        QCOMPARE(scanCode == 0 ? quint16(0) : keyCode(translate(scanCode)), sent);
    }

    void translation_data()
    {
        QTest::addColumn<quint16>("scanCode");
        QTest::addColumn<quint16>("sent");
        QTest::addRow("0x45 without the flag") << quint16(0x45) << quint16(0xe045);
        QTest::addRow("0x45 with the flag") << quint16(0x145) << quint16(0x45);
        QTest::addRow("0x54 is Print") << quint16(0x54) << quint16(0xe037);
        QTest::addRow("0x136 is right Shift") << quint16(0x136) << quint16(0x36);
        QTest::addRow("0x36 stays") << quint16(0x36) << quint16(0x36);
        QTest::addRow("0x137 stays") << quint16(0x137) << quint16(0xe037);
        QTest::addRow("high bits beyond 9 are not part of it") << quint16(0x21e) << quint16(0x1e);
    }

    void translation()
    {
        QFETCH(quint16, scanCode);
        QFETCH(quint16, sent);
        QCOMPARE(keyCode(translate(scanCode)), sent);
    }

    void mouse_data()
    {
        QTest::addColumn<QPointF>("local");
        QTest::addColumn<QSize>("drawn");
        QTest::addColumn<QSize>("remote");
        QTest::addColumn<std::optional<QPoint>>("expected");
        QTest::addRow("original") << QPointF(10, 20) << QSize(800, 600) << QSize(800, 600)
                                  << std::optional<QPoint>(QPoint(10, 20));
        QTest::addRow("scaled down by half") << QPointF(100.5, 50) << QSize(400, 300) << QSize(800, 600)
                                             << std::optional<QPoint>(QPoint(201, 100));
        QTest::addRow("scaled, last pixel") << QPointF(399.9, 299.9) << QSize(400, 300) << QSize(800, 600)
                                            << std::optional<QPoint>(QPoint(799, 599));
        QTest::addRow("letterbox below the picture")
            << QPointF(100, 350) << QSize(400, 300) << QSize(800, 600) << std::optional<QPoint>();
        QTest::addRow("right of the picture")
            << QPointF(400, 10) << QSize(400, 300) << QSize(800, 600) << std::optional<QPoint>();
        QTest::addRow("left of the view")
            << QPointF(-1, 10) << QSize(400, 300) << QSize(800, 600) << std::optional<QPoint>();
        QTest::addRow("nothing drawn")
            << QPointF(0, 0) << QSize(0, 0) << QSize(800, 600) << std::optional<QPoint>();
        QTest::addRow("no remote size")
            << QPointF(0, 0) << QSize(400, 300) << QSize(0, 600) << std::optional<QPoint>();
        QTest::addRow("scaled up") << QPointF(1599, 1199) << QSize(1600, 1200) << QSize(800, 600)
                                   << std::optional<QPoint>(QPoint(799, 599));
    }

    void mouse()
    {
        QFETCH(QPointF, local);
        QFETCH(QSize, drawn);
        QFETCH(QSize, remote);
        QFETCH(std::optional<QPoint>, expected);
        QCOMPARE(remotePoint(local, drawn, remote), expected);
    }

    // While a button is held the point stays on the picture's nearest edge.
    void clampedMouse_data()
    {
        QTest::addColumn<QPointF>("local");
        QTest::addColumn<QSize>("drawn");
        QTest::addColumn<QSize>("remote");
        QTest::addColumn<std::optional<QPoint>>("expected");
        QTest::addRow("inside, as unclamped") << QPointF(100.5, 50) << QSize(400, 300) << QSize(800, 600)
                                              << std::optional<QPoint>(QPoint(201, 100));
        QTest::addRow("letterbox below the picture")
            << QPointF(100, 350) << QSize(400, 300) << QSize(800, 600)
            << std::optional<QPoint>(QPoint(200, 599));
        QTest::addRow("right of the picture") << QPointF(400, 10) << QSize(400, 300) << QSize(800, 600)
                                              << std::optional<QPoint>(QPoint(799, 20));
        QTest::addRow("above and left of the window")
            << QPointF(-30, -0.5) << QSize(400, 300) << QSize(800, 600)
            << std::optional<QPoint>(QPoint(0, 0));
        QTest::addRow("far outside, scaled up") << QPointF(1e6, -1e6) << QSize(1600, 1200) << QSize(800, 600)
                                                << std::optional<QPoint>(QPoint(799, 0));
        QTest::addRow("nothing drawn")
            << QPointF(10, 10) << QSize(0, 0) << QSize(800, 600) << std::optional<QPoint>();
        QTest::addRow("no remote size")
            << QPointF(10, 10) << QSize(400, 300) << QSize(800, 0) << std::optional<QPoint>();
    }

    void clampedMouse()
    {
        QFETCH(QPointF, local);
        QFETCH(QSize, drawn);
        QFETCH(QSize, remote);
        QFETCH(std::optional<QPoint>, expected);
        QCOMPARE(clampedRemotePoint(local, drawn, remote), expected);
    }

    void buttons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<Qt::MouseButtons>("held");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("pressed");
        QTest::addRow("left down") << int(Qt::LeftButton) << Qt::MouseButtons(Qt::LeftButton) << 1 << true;
        QTest::addRow("left up") << int(Qt::LeftButton) << Qt::MouseButtons() << 1 << false;
        QTest::addRow("right down") << int(Qt::RightButton) << Qt::MouseButtons(Qt::RightButton) << 3 << true;
        QTest::addRow("middle down") << int(Qt::MiddleButton) << Qt::MouseButtons(Qt::MiddleButton) << 2
                                     << true;
        QTest::addRow("left up, right still held")
            << int(Qt::LeftButton) << Qt::MouseButtons(Qt::RightButton) << 1 << true;
        QTest::addRow("back button") << int(Qt::BackButton) << Qt::MouseButtons(Qt::BackButton) << 0 << false;
        QTest::addRow("a move while dragging")
            << int(Qt::NoButton) << Qt::MouseButtons(Qt::LeftButton) << 0 << false;
    }

    void buttons()
    {
        QFETCH(int, button);
        const auto mouseButton = Qt::MouseButton(button);
        QFETCH(Qt::MouseButtons, held);
        QFETCH(int, code);
        QFETCH(bool, pressed);
        QCOMPARE(buttonCode(mouseButton), code);
        QCOMPARE(pressedAfter(mouseButton, held), pressed);
    }

    void clipboardCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        const QString emoji = QStringLiteral("😀");
        QTest::addRow("short") << QStringLiteral("Grüße") << 5;
        QTest::addRow("exactly the limit") << QString(CLIPBOARD_LIMIT, 'a') << CLIPBOARD_LIMIT;
        QTest::addRow("40000 units") << QString(40000, 'a') << CLIPBOARD_LIMIT;
        QTest::addRow("a pair across the limit")
            << QString(CLIPBOARD_LIMIT - 1, 'a') + emoji + "b" << CLIPBOARD_LIMIT - 1;
        QTest::addRow("a pair ending at the limit")
            << QString(CLIPBOARD_LIMIT - 2, 'a') + emoji + "b" << CLIPBOARD_LIMIT;
    }

    void clipboardCut()
    {
        QFETCH(QString, text);
        QFETCH(int, length);
        const QString cut = clipboardText(text);
        QCOMPARE(cut.size(), length);
        QVERIFY(text.startsWith(cut));
        QVERIFY(!cut.isEmpty() && !cut.back().isHighSurrogate());
        QCOMPARE(QString::fromUtf8(cut.toUtf8()), cut);
    }
};

KESTRANE_TEST_MAIN(TestRemoteInput)

#include "tst_remoteinput.moc"
