#include "scriptharness.h"

#include <QCoreApplication>
#include <QHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

namespace fuzz {

namespace {

QQmlEngine* engine = nullptr;

// libFuzzer reads this section beside its own counters, and clears it before
// each input. Outside the address sanitizer's view: only libFuzzer reads it.
__attribute__((section("__libfuzzer_extra_counters"), used, no_sanitize("address")))
std::uint8_t pathCounters[4096];

} // namespace

QObject* scriptHarness(const char* programName, const char* document)
{
    static QObject* object = [programName, document] {
        static int argc = 1;
        static QByteArray name(programName);
        static char* argv[] = {name.data(), nullptr};
        new QCoreApplication(argc, argv);
        engine = new QQmlEngine;
        QQmlComponent component(engine);
        component.setData(document, QUrl::fromLocalFile(QStringLiteral(CONSOLE_JS_DIR "/harness.qml")));
        QObject* created = component.create();
        if (!created) {
            qCritical("%s", qPrintable(component.errorString()));
            std::abort();
        }
        return created;
    }();
    return object;
}

void collectScriptGarbage()
{
    engine->collectGarbage();
}

void notePath(const QString& path)
{
    pathCounters[qHash(path) % sizeof pathCounters] = 1;
}

} // namespace fuzz
