// Feeds answers of the sign-in services and the token check to the console's
// reading of them, and typed text to its portal-domain check: every reading
// must end in a known outcome with a text to show; a script exception counts
// as a failure.
// Input: one byte choosing the status and content type, then the body.

#include "scriptharness.h"

#include <QVariant>

#include <cstdint>
#include <cstdlib>

namespace {

const char HARNESS[] = R"(
import QtQml 2.15
import "LoginForm.js" as LoginForm
import "LoginReplies.js" as Replies

QtObject {
    // The way the last input went, for the fuzzer.
    property string path

    function known(outcome) {
        return [Replies.SIGNED_IN, Replies.CODE_NEEDED, Replies.SETUP_NEEDED, Replies.WRONG_CODE,
                Replies.KEY_EXPIRED, Replies.FAILED].indexOf(outcome.kind) !== -1;
    }

    function run(status, contentType, text) {
        var reply = { status: status, responseText: text, contentType: contentType };
        var zelo = Replies.zeloAuth(reply);
        var code = Replies.otpCheck(reply);
        var morva = Replies.morvaAuth(reply);
        var check = Replies.tokenCheck(reply, { companySubDomain: "acme", morvaDomain: "morva.test" });
        var domain = LoginForm.parseDomain(text);
        path = [zelo.kind, code.kind, morva.kind, check.status, check.info === null,
                typeof domain.error === "string" ? domain.error : "domain"].join(" ");
        if (!known(zelo) || !known(code) || !known(morva) || typeof check.message !== "string")
            return false;
        if (zelo.kind === Replies.FAILED && typeof Replies.zeloErrorText(zelo.code, "zelo.test", true) !== "string")
            return false;
        if (typeof Replies.otpErrorText(code, "zelo.test") !== "string" && code.kind !== Replies.SIGNED_IN)
            return false;
        if (morva.kind === Replies.FAILED && typeof Replies.morvaErrorText(morva, "acme.morva.test", true) !== "string")
            return false;
        return typeof domain.error === "string" || (domain.portalName !== "" && domain.morvaDomain !== "");
    }
}
)";

// One simulated reply: the HTTP status and the content type passed to run.
struct Answer
{
    int status;
    const char* contentType;
};

// The first input byte modulo 8 picks an entry. For example, byte 10 gives 10 % 8 = 2, which is
// 200 with "text/html". Listing 200 JSON twice makes it the most frequent pick, at 2 of 8.
const Answer ANSWERS[] = {{200, "application/json"}, {200, "application/json"}, {200, "text/html"},
                          {200, ""},                 {0, ""},                  {401, "application/json"},
                          {403, "application/json"}, {500, "text/plain"}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without at least one byte there is no selector byte to pick a reply.
    if (size == 0)
        return 0;
    // The harness object is built once per process, so HARNESS is loaded only on the first call.
    QObject* object = fuzz::scriptHarness("fuzz_signinreply", HARNESS);
    const Answer& answer = ANSWERS[data[0] % (sizeof ANSWERS / sizeof ANSWERS[0])];
    // The remaining bytes are decoded as UTF-8, and invalid sequences become replacement
    // characters rather than being rejected.
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QVariant ok;
    // Aborts if run cannot be invoked or if it returns anything that is not true.
    if (!QMetaObject::invokeMethod(object, "run", Q_RETURN_ARG(QVariant, ok), Q_ARG(QVariant, answer.status),
                                   Q_ARG(QVariant, QString::fromLatin1(answer.contentType)),
                                   Q_ARG(QVariant, body)) ||
        !ok.toBool())
        std::abort();
    // Records the path only for inputs that passed.
    fuzz::notePath(object->property("path").toString());
    // Collects garbage after every input, so a leak shows up at the input that caused it.
    fuzz::collectScriptGarbage();
    return 0;
}
