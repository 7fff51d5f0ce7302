// The stored login text as the settings store hands it back: any bytes. The
// record must come out whole (texts, flags, numbers) and say "logged in" only
// for a JSON object that says so with booleans.
#include "assistant/authdata.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), int(size));
    const AuthData auth(json);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const bool loggedIn = object.value(QLatin1String("isLoggedIn")).toBool(false);
    const bool autoLogin = object.value(QLatin1String("autoLoginEnabled")).toBool(false);
    if (auth.isLoggedIn() != loggedIn || auth.autoLoginEnabled() != autoLogin ||
        auth.keepsLogin() != (loggedIn && autoLogin))
        std::abort();
    // Reading again from the logout value leaves nothing behind.
    AuthData reloaded(json);
    reloaded.fromJson("{}");
    if (reloaded.isLoggedIn() || !reloaded.accountName().isEmpty() || !reloaded.userId().isEmpty() ||
        reloaded.morvaId() != 0 || reloaded.authMode() != AuthData::None)
        std::abort();
    return 0;
}
