#include "assistant/js.h"

namespace transport {

Js::Js(EncryptedSettings* settings, QObject* parent) : QObject(parent), m_settings(settings) {}

Js::~Js() = default;

} // namespace transport
