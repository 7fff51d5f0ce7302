/*
 * Starts the controller: it installs the log writer, logs the command line with each argument
 * masked, builds the single-instance application and installs the English translation. A second
 * launch hands its link to the instance already running and exits. The first instance wires
 * termination signals to a quit, chooses OpenGL or software rendering, initialises the application
 * with the link and runs the event loop.
 */
#include "assistant/singleapplication.h"
#include "common/constants/productconstants.h"
#include "common/link/maskedlink.h"
#include "common/log/logwriter.h"
#include "common/opengl/checkopengl.h"
#include "common/settings/settingsstore.h"
#include "platform/process/terminationsignals.h"

#include <QDebug>
#include <QTimer>
#include <QTranslator>

namespace {

// The key the SingleApplication below is built with; launches that use the same key find each
// other.
const QString SINGLE_INSTANCE_ID = QStringLiteral("QEL");

// Mesa's software rasteriser when the settings ask for it, else what the OpenGL
// probe finds usable. Runs before the console's QML engine exists.
void chooseRendering()
{
    const auto settings = common::settings::createUserSettings();
    // A missing key reads as false, so by default the OpenGL probe decides.
    if (common::settings::readBool(*settings, QStringLiteral("Debug/ForceSoftwareRendering"), false)) {
        qDebug() << "ForceSoftwareRendering enabled";
        OskOpenGl::makeEffective(Qt::AA_UseSoftwareOpenGL);
        return;
    }
    OskOpenGl::makeEffective(OskOpenGl::checkOpenGl());
}

} // namespace

int main(int argc, char** argv)
{
    // Installed before any line below logs; its timer is started only after init succeeds.
    LogWriter& logWriter = LogWriter::install(CONTROLLER_LOG_FILE_NAME);

    // The argument is a takeover link, whose query carries the session's credentials.
    QString commandLine = QString::fromLocal8Bit(argv[0]);
    // argv[0] is logged as it stands; each later argument goes through maskedLink first.
    for (int i = 1; i < argc; ++i)
        commandLine += QLatin1Char(' ') + maskedLink(QString::fromLocal8Bit(argv[i]));
    qInfo().noquote() << "Command line: " + commandLine;
    qInfo().noquote() << "PRODUCT_VERSION: " + PRODUCT_VERSION;
    qInfo().noquote() << "PROTOCOL_VERSION: " + QString::number(0);

    // Only the first argument is used, unmasked and read as UTF-8; without one the link is an
    // empty QString.
    const QString link = argc > 1 ? QString::fromUtf8(argv[1]) : QString();

    SingleApplication app(SINGLE_INSTANCE_ID, argc, argv);
    QTranslator translator;
    // A missing translation is only logged; the translator is installed either way.
    if (!translator.load(CONTROLLER_NAME + QStringLiteral("-en"), QStringLiteral(":/translations/")))
        qDebug() << "translation resource not found"
                 << ":/translations/Kestrane-en.qm";
    QCoreApplication::installTranslator(&translator);

    // A second instance forwards its link, possibly empty, and exits with 0 before termination
    // handling, rendering choice or init run.
    if (app.isSecondInstance()) {
        app.notifyRunningInstance(link);
        return 0;
    }

    // It lives until main returns; a received signal quits the event loop, so app.exec() below
    // returns.
    platform::process::TerminationSignals termination;
    QObject::connect(&termination, &platform::process::TerminationSignals::received, &app,
                     [](int signalNumber) {
                         qInfo() << "Termination requested by signal" << signalNumber;
                         QCoreApplication::quit();
                     });

    chooseRendering();
    // A failed init ends the process with 1 before the log timer starts.
    if (!app.init(link)) {
        qCritical() << "initialization of application failed!";
        return 1;
    }
    logWriter.startTimer();
    return app.exec();
}
