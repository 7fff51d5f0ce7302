/*
 * Holds one simulated device's live state in public fields: the server's control commands and the
 * device's sessions change them, and the scene draws them. The key lists are capped in length.
 * startMirror replaces the configured screens with the single screen of a mirrored display and
 * forwards that display's clipboard and pointer-shape changes to each session.
 */
#include "simdevice.h"

#include "mirror.h"
#include "simsession.h"

namespace {

constexpr int kShownKeys = 8;

// Appends first and then drops entries from the front, so only the eight newest remain, with the
// latest last.
void keepLast(QStringList& list, const QString& text)
{
    list.append(text);
    while (list.size() > kShownKeys)
        list.removeFirst();
}

} // namespace

SimDevice::SimDevice(const DeviceConfig& config, QObject* parent)
    : QObject(parent), online(config.online), route(config.route), screens(config.screens), m_config(config)
{
}

SimDevice::~SimDevice() = default;

void SimDevice::addKey(const QString& text)
{
    keepLast(keys, text);
}

void SimDevice::addSpecial(const QString& text)
{
    keepLast(specials, text);
}

bool SimDevice::startMirror(const QString& display, QString& error)
{
    // The mirror is kept only if it opens; otherwise it is destroyed, error carries the reason,
    // and the configured screens stay as they were.
    auto mirror = std::make_unique<Mirror>();
    if (!mirror->open(display, error))
        return false;
    screens = {mirror->size()};
    connect(mirror.get(), &Mirror::clipboardChanged, this, [this](const QString& text) {
        clipboard = text;
        for (SimSession* session : sessions)
            session->sendClipboard(text);
    });
    connect(mirror.get(), &Mirror::cursorChanged, this, [this] {
        for (SimSession* session : sessions)
            session->sendCursor();
    });
    m_mirror = std::move(mirror);
    return true;
}
