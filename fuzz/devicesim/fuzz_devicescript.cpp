// Feeds arbitrary bytes as one device simulator script line, and fills the
// placeholders of what it accepts.
#include "tools/device-sim/devicescript.h"

#include <algorithm>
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

namespace {

// How deep arrays and objects nest outside strings.
int nesting(const QByteArray& line)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : line) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Deeper than this, the parser's own frames push the frame the leak
// suppression names out of the stack the sanitizer keeps (255 frames), and the
// parser's known leak of a repeated key's value would be reported as ours.
constexpr int MAX_NESTING = 100;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (nesting(line) > MAX_NESTING)
        return 0;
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
