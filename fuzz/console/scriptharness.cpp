#include "scriptharness.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <cstdlib>

namespace fuzz {

namespace {

QQmlEngine* engine = nullptr;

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

} // namespace fuzz
