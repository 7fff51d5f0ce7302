/*
 * Gives the time limit for one STUN or TURN test, read once from an environment variable with 5000
 * ms as the fallback.
 */
#include "xmpp/stun/stuntestlimit.h"

#include <QDebug>

namespace loxistun {

std::chrono::milliseconds testLimit()
{
    using namespace std::chrono_literals;
    // A function-local static is initialized only once, so later changes to the environment are
    // not seen and the log lines appear at most once.
    static const std::chrono::milliseconds limit = [] {
        const QString text = qEnvironmentVariable("KESTRANE_STUN_TEST_LIMIT_MS");
        if (text.isEmpty())
            return std::chrono::milliseconds(5000ms);
        bool ok = false;
        const int value = text.toInt(&ok);
        // Values such as "0", "-5", "abc" or a number too large for int fall back to 5000 ms with
        // a warning.
        if (!ok || value <= 0) {
            qWarning() << "KESTRANE_STUN_TEST_LIMIT_MS is not a positive number, ignored:" << text;
            return std::chrono::milliseconds(5000ms);
        }
        qInfo() << "STUN and TURN tests end after" << value << "ms (KESTRANE_STUN_TEST_LIMIT_MS)";
        return std::chrono::milliseconds(value);
    }();
    return limit;
}

} // namespace loxistun
