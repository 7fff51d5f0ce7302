/*
 * Checks how commandResponseOf turns a command IQ into an optional response that carries an
 * address, a JSON body and a status. Every row builds its IQ with command(), which fixes the id
 * and the command name and chooses the direction from the IQ type. Result and error IQs yield a
 * response, and so do get or set IQs that carry an internal error. A plain get or set yields none.
 */
#include "assistant/commandresponse.h"
#include "tests/support/testmain.h"

namespace {

const QString DEVICE = QStringLiteral("d16d3ffdcbdc65db9fbb7ce4@morva.test/loxi");
const QString CONTROLLER = QStringLiteral("technician.acme@morva.test/qel-1");

// internalError defaults to NoError, so only the rows that pass NoAnswer or NotConnected model a
// command whose reply never arrived.
LoxiCommandIq command(QXmppIq::Type type, const QString& body, int internalError = LoxiCommandIq::NoError)
{
    LoxiCommandIq iq;
    iq.setType(type);
    iq.setId(QStringLiteral("cmd-7"));
    // Sender and recipient swap with the type, so the device is the sender of answers and the
    // recipient of requests; that is why every handled row expects DEVICE as the address.
    iq.setFrom(type == QXmppIq::Result || type == QXmppIq::Error ? DEVICE : CONTROLLER);
    iq.setTo(type == QXmppIq::Result || type == QXmppIq::Error ? CONTROLLER : DEVICE);
    iq.setCommand(QStringLiteral("check_point"));
    iq.setBody(body);
    iq.setInternalError(internalError);
    return iq;
}

} // namespace

class TestCommandResponse final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcome_data();
    void outcome();
};

void TestCommandResponse::outcome_data()
{
    QTest::addColumn<LoxiCommandIq>("iq");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");

    const QJsonObject answer{{QStringLiteral("loxi_protocol_ver"), QStringLiteral("1.0")}};
    QTest::addRow("answer") << command(QXmppIq::Result, QStringLiteral(R"({"loxi_protocol_ver":"1.0"})"))
                            << true << DEVICE << answer << int(LoxiCommandResult);
    // A body that parses as a JSON array still counts as an answer, but its body comes out as an
    // empty object.
    QTest::addRow("answer whose body is no object")
        << command(QXmppIq::Result, QStringLiteral("[1,2]")) << true << DEVICE << QJsonObject()
        << int(LoxiCommandResult);

    LoxiCommandIq refused = command(QXmppIq::Error, QString());
    refused.setError(QXmppStanza::Error(QXmppStanza::Error::Cancel, QXmppStanza::Error::ServiceUnavailable,
                                        QStringLiteral("no agent")));
    // For an error IQ the body is not parsed from the IQ's body; it is built from the stanza's id,
    // the error text and the condition as an integer.
    QTest::addRow("error answer") << refused << true << DEVICE
                                  << QJsonObject{{QStringLiteral("id"), QStringLiteral("cmd-7")},
                                                 {QStringLiteral("error"), QStringLiteral("no agent")},
                                                 {QStringLiteral("error_condition"),
                                                  int(QXmppStanza::Error::ServiceUnavailable)}}
                                  << int(LoxiCommandError);

    // Nothing came back: the handler learns whom the command was for.
    QTest::addRow("no answer in time")
        << command(QXmppIq::Set, QStringLiteral(R"({"session_key":"k"})"), LoxiCommandIq::NoAnswer) << true
        << DEVICE << QJsonObject{{QStringLiteral("session_key"), QStringLiteral("k")}}
        << int(LoxiCommandNoAnswer);
    // An empty body with NotConnected is still reported as no answer, with an empty object as its
    // body.
    QTest::addRow("not connected") << command(QXmppIq::Get, QString(), LoxiCommandIq::NotConnected) << true
                                   << DEVICE << QJsonObject() << int(LoxiCommandNoAnswer);

    // Without an internal error a get or a set is an outgoing request, so no response is made, and
    // the remaining columns of these rows are never compared.
    QTest::addRow("a get is no answer")
        << command(QXmppIq::Get, QStringLiteral("{}")) << false << QString() << QJsonObject() << 0;
    QTest::addRow("a set is no answer")
        << command(QXmppIq::Set, QStringLiteral("{}")) << false << QString() << QJsonObject() << 0;
}

void TestCommandResponse::outcome()
{
    QFETCH(LoxiCommandIq, iq);
    QFETCH(bool, handled);
    QFETCH(QString, address);
    QFETCH(QJsonObject, body);
    QFETCH(int, status);

    const std::optional<CommandResponse> response = commandResponseOf(iq);
    QCOMPARE(response.has_value(), handled);
    // Rows without a response stop here, which is why their address, body and status columns go
    // unchecked.
    if (!response)
        return;
    QCOMPARE(response->address, address);
    QCOMPARE(response->body, body);
    // The status enum is cast to int to match the int column it is compared against.
    QCOMPARE(int(response->status), status);
}

KESTRANE_TEST_MAIN(TestCommandResponse)
#include "tst_commandresponse.moc"
