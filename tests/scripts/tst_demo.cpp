#include "tests/support/testmain.h"
#include "tests/support/xdisplay/xserver.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

constexpr int kTimeoutMs = 120000;

int countConsolePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == qRgb(0xf3, 0xf5, 0xf7) ? 1 : 0;
    return count;
}

bool isAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

} // namespace

// The README's run command, run as a newcomer would run it on a machine
// without a display, with the programs this build made.
class TestDemo final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bringsUpAndStopsOnCtrlC();
};

void TestDemo::bringsUpAndStopsOnCtrlC()
{
    QTemporaryDir state;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DEMO_SKIP_SETUP"), QStringLiteral("1"));
    environment.insert(QStringLiteral("BUILD_DIR"), QStringLiteral(BUILD_DIR));
    environment.insert(QStringLiteral("DEMO_DIR"), state.path());

    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.start(QStringLiteral("bash"), {QStringLiteral(SOURCE_DIR "/scripts/demo.sh")});
    QVERIFY(demo.waitForStarted());

    QString output;
    QTRY_VERIFY_WITH_TIMEOUT(
        (output += QString::fromLocal8Bit(demo.readAllStandardOutput()),
         output.contains(QLatin1String("Kestrane is running")) || demo.state() == QProcess::NotRunning),
        kTimeoutMs);
    QVERIFY2(output.contains(QLatin1String("Kestrane is running")), qPrintable(output));

    QList<qint64> started;
    QString display;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 3 && words.at(0) == QLatin1String("started:"))
            started.append(words.at(2).toLongLong());
        if (words.size() >= 2 && words.at(0) == QLatin1String("display:"))
            display = words.at(1);
    }
    // portal stand-in, XMPP server, virtual display, the device desktop's display, its program,
    // the remoting simulator, Kestrane
    QCOMPARE(started.size(), 7);
    QVERIFY2(!display.isEmpty(), qPrintable(output));

    QImage screen;
    QTRY_VERIFY_WITH_TIMEOUT(
        (screen = testsupport::XServer::grabDisplay(display), countConsolePixels(screen) > 200000),
        kTimeoutMs);
    QDir().mkpath(QStringLiteral(ARTEFACT_DIR));
    screen.save(QStringLiteral(ARTEFACT_DIR "/demo.png"));

    // Ctrl+C in the terminal: the script is interrupted and stops what it started.
    QCOMPARE(::kill(pid_t(demo.processId()), SIGINT), 0);
    QVERIFY(demo.waitForFinished(kTimeoutMs));
    output += QString::fromLocal8Bit(demo.readAllStandardOutput());
    QCOMPARE(demo.exitCode(), 130);
    for (const qint64 pid : started)
        QVERIFY2(!isAlive(pid), qPrintable(output));
    QCOMPARE(output.count(QLatin1String("stopped: ")), 7);
}

KESTRANE_TEST_MAIN(TestDemo)
#include "tst_demo.moc"
