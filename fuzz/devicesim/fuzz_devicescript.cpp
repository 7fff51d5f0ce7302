// Feeds arbitrary bytes as one device simulator script line, and fills the
// placeholders of what it accepts.
#include "tools/device-sim/devicescript.h"

#include <cstddef>
#include <cstdint>

// Qt keeps some objects from the first use of a code path (the JSON parser's
// error texts among them) until exit; made here, they are not taken for leaks.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (const char* line : {"{", "[]", "{\"on\": 1}", "{\"on\": \"x\", \"then\": [{\"send\": \"y\"}]}"})
        devicesim::parseScriptLine(line);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const devicesim::ParsedLine parsed = devicesim::parseScriptLine(line);
    if (const auto* script = std::get_if<devicesim::ScriptLine>(&parsed)) {
        const QHash<QString, QString> values{{QStringLiteral("session_key"), QStringLiteral("${session_key}")},
                                             {QStringLiteral("loxi_token"), QStringLiteral("0123")}};
        devicesim::fillPlaceholders(script->answer.body, values);
        for (const devicesim::SendAction& action : script->answer.then)
            devicesim::fillPlaceholders(action.body, values);
        if (script->answer.delayMs < 0 || (script->on && script->on->isEmpty()))
            __builtin_trap();
    }
    return 0;
}
