// The benchmark's marker inside the programs it starts: a document calls
// FrameMark.reached() at its first frame, and the line on standard output tells
// the benchmark when that was. The same plug-in in both programs, so that both
// pay the same for it.

#include <QQmlEngine>
#include <QQmlExtensionPlugin>

#include <unistd.h>

namespace {

class FrameMark final : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void reached()
    {
        // Straight to the descriptor: no buffer between the frame and the reader.
        static const char line[] = "first frame\n";
        [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line, sizeof line - 1);
    }
};

} // namespace

class FrameMarkPlugin final : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)
public:
    void registerTypes(const char* uri) override
    {
        qmlRegisterSingletonType<FrameMark>(
            uri, 1, 0, "FrameMark", [](QQmlEngine*, QJSEngine*) -> QObject* { return new FrameMark; });
    }
};

#include "framemarkplugin.moc"
