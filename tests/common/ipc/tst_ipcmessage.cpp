#include "common/ipc/ipcmessage.h"
#include "tests/support/testmain.h"

using remote::ipc::IpcMessage;

class TestIpcMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void toString_data();
    void toString();
    void defaultMessage();
};

void TestIpcMessage::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("data");

    QTest::addRow("empty text") << ""
                                << ""
                                << "";
    QTest::addRow("command only") << "SHOW"
                                  << "SHOW"
                                  << "";
    QTest::addRow("command only, padded") << " \tSHOW \n"
                                          << "SHOW"
                                          << "";
    QTest::addRow("command and payload") << "AUTH:secret"
                                         << "AUTH"
                                         << "secret";
    QTest::addRow("padding around both, colon in the payload") << "  STATUS :  a: b  "
                                                               << "STATUS"
                                                               << "a: b";
    QTest::addRow("empty payload") << "CLOSE:"
                                   << "CLOSE"
                                   << "";
    QTest::addRow("colon only") << ":"
                                << ""
                                << "";
    QTest::addRow("no command") << ":payload"
                                << ""
                                << "payload";
    QTest::addRow("JSON payload") << "LOG_AUDIT:{\"a\":\"b:c\",\"n\":1}"
                                  << "LOG_AUDIT"
                                  << "{\"a\":\"b:c\",\"n\":1}";
    QTest::addRow("non-ASCII payload")
        << QString::fromUtf8("DEVICE_INFO: Zoë 東京 😀 ") << "DEVICE_INFO" << QString::fromUtf8("Zoë 東京 😀");
    QTest::addRow("full-width colon is no separator") << QString::fromUtf8("A\xEF\xBC\x9A"
                                                                           "b")
                                                      << QString::fromUtf8("A\xEF\xBC\x9A"
                                                                           "b")
                                                      << "";
}

void TestIpcMessage::split()
{
    QFETCH(QString, text);
    QFETCH(QString, command);
    QFETCH(QString, data);

    const IpcMessage message(text);
    QCOMPARE(message.command(), command);
    QCOMPARE(message.data().userType(), int(QMetaType::QString));
    QCOMPARE(message.data().toString(), data);
    QCOMPARE(IpcMessage::commandOf(text).toString(), command);
    QCOMPARE(IpcMessage::dataOf(text).toString(), data);
}

void TestIpcMessage::toString_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("text");

    QTest::addRow("command and payload") << "STATUS"
                                         << "2"
                                         << "STATUS:2";
    QTest::addRow("empty payload keeps the colon") << "CLOSE"
                                                   << ""
                                                   << "CLOSE:";
    QTest::addRow("colon in the payload") << "AUTH"
                                          << "a:b"
                                          << "AUTH:a:b";
    QTest::addRow("non-ASCII payload")
        << "MORVAUSER" << QString::fromUtf8("Zoë") << QString::fromUtf8("MORVAUSER:Zoë");
}

void TestIpcMessage::toString()
{
    QFETCH(QString, command);
    QFETCH(QString, data);
    QFETCH(QString, text);

    const IpcMessage message(command, data);
    QCOMPARE(message.toString(), text);
    const QString converted = message;
    QCOMPARE(converted, text);

    const IpcMessage received(text);
    QCOMPARE(received.command(), command);
    QCOMPARE(received.data().toString(), data);
}

void TestIpcMessage::defaultMessage()
{
    const IpcMessage message;
    QVERIFY(message.command().isEmpty());
    QCOMPARE(message.data().userType(), int(QMetaType::QString));
    QCOMPARE(message.toString(), QStringLiteral(":"));
}

KESTRANE_TEST_MAIN(TestIpcMessage)
#include "tst_ipcmessage.moc"
