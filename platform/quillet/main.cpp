// Quillet: packs the controller's and the viewer's log files into a zip.
//   Quillet -p <zip path> [-t all|kestrane|ombrel]
// The zip must not exist yet. Exit codes: see logarchive.h.
#include "platform/quillet/logarchive.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <optional>

namespace {

std::optional<quillet::LogSet> parseLogSet(const QString& text)
{
    // Only these exact lower-case words are accepted; anything else, "All" included, is a
    // command-line error.
    if (text == QLatin1String("all"))
        return quillet::LogSet::All;
    if (text == QLatin1String("kestrane"))
        return quillet::LogSet::Controller;
    if (text == QLatin1String("ombrel"))
        return quillet::LogSet::Viewer;
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);

    QCommandLineParser parser;
    // Single-dash words are read as long option names, so "-tall" is an unknown option rather than
    // -t with all.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption archiveOption(QStringLiteral("p"), QStringLiteral("Zip file to create."),
                                           QStringLiteral("path"));
    const QCommandLineOption setOption(QStringLiteral("t"), QStringLiteral("Logs to collect: all, kestrane, ombrel."),
                                       QStringLiteral("set"), QStringLiteral("all"));
    parser.addOption(archiveOption);
    parser.addOption(setOption);
    // Unknown options or a missing value end with BadCommandLine before any file is touched.
    if (!parser.parse(app.arguments())) {
        err << "Quillet: " << parser.errorText() << '\n';
        return quillet::BadCommandLine;
    }
    const std::optional<quillet::LogSet> set = parseLogSet(parser.value(setOption));
    // Positional arguments are refused, so a zip path given without -p is not silently ignored.
    if (!parser.isSet(archiveOption) || !set || !parser.positionalArguments().isEmpty()) {
        err << "usage: Quillet -p <zip path> [-t all|kestrane|ombrel]\n";
        return quillet::BadCommandLine;
    }

    QString error;
    // An empty or missing log folder gives an empty list, and writeArchive then still creates an
    // empty zip.
    const QStringList files = quillet::logFiles(quillet::logFolder(), *set);
    const quillet::ExitCode code = quillet::writeArchive(parser.value(archiveOption), files, &error);
    if (code != quillet::Collected)
        err << "Quillet: " << error << '\n';
    // The process exit status is the ExitCode value, for example 5 when the zip already exists.
    return code;
}
