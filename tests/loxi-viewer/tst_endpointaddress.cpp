#include "loxi-viewer/endpointaddress.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>

namespace {

// Thirty-two hexadecimal digits in both letter cases; rows cut or lengthen it to test the exact
// length, and accepted rows expect deviceId to equal it unchanged, letter case included.
const QString ID = QStringLiteral("0123456789abcdef0123456789ABCDEF");

} // namespace

class TestEndpointAddress final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("hostLabel");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("jid");

        // The bare JID keeps the device id and the host label but drops the resource: for
        // ID.ann@acme.<domain> it is ID.acme@<domain>, so rows that differ only in the resource
        // share it.
        const QString jid = ID + QStringLiteral(".acme@morva.test");
        QTest::addRow("qel") << "qel://" + ID + ".ann@acme.morva.test" << true << "ann"
                             << "acme"
                             << "morva.test" << jid;
        // Both schemes are accepted and yield the same fields.
        QTest::addRow("fenn") << "fenn://" + ID + ".ann@acme.morva.test" << true << "ann"
                              << "acme"
                              << "morva.test" << jid;
        // A single trailing slash is tolerated; a path, a second slash or a query, in the rows
        // below, are refused.
        QTest::addRow("one trailing slash") << "qel://" + ID + ".ann@acme.morva.test/" << true << "ann"
                                            << "acme"
                                            << "morva.test" << jid;
        // Trailing blanks after the slash are tolerated as well, and source still keeps them, as
        // parse checks.
        QTest::addRow("trailing blanks") << "qel://" + ID + ".ann@acme.morva.test/  " << true << "ann"
                                         << "acme"
                                         << "morva.test" << jid;
        // The resource runs from the dot after the 32 digits up to the @, so its own dots stay in
        // it.
        QTest::addRow("resource with dots") << "qel://" + ID + ".a.b.c@acme.morva.test" << true << "a.b.c"
                                            << "acme"
                                            << "morva.test" << jid;
        // The host label is the first label of the host and the domain is everything after it, so
        // a two-label host leaves a one-label domain; a host with no dot at all is refused further
        // down.
        QTest::addRow("one-label domain") << "qel://" + ID + ".ann@acme.test" << true << "ann"
                                          << "acme"
                                          << "test" << ID + QStringLiteral(".acme@test");
        // The device id must be exactly 32 hex digits: 31 digits, 33 digits or a non-hex character
        // are all refused.
        QTest::addRow("31 digits") << "qel://" + ID.left(31) + ".ann@acme.morva.test" << false << ""
                                   << ""
                                   << ""
                                   << "";
        QTest::addRow("33 digits") << "qel://" + ID + "0.ann@acme.morva.test" << false << ""
                                   << ""
                                   << ""
                                   << "";
        QTest::addRow("not hexadecimal") << "qel://" + ID.left(31) + "g.ann@acme.morva.test" << false << ""
                                         << ""
                                         << ""
                                         << "";
        // The scheme is matched case-sensitively.
        QTest::addRow("capital scheme") << "QEL://" + ID + ".ann@acme.morva.test" << false << ""
                                        << ""
                                        << ""
                                        << "";
        QTest::addRow("other scheme") << "xmpp://" + ID + ".ann@acme.morva.test" << false << ""
                                      << ""
                                      << ""
                                      << "";
        QTest::addRow("a path") << "qel://" + ID + ".ann@acme.morva.test/x" << false << ""
                                << ""
                                << ""
                                << "";
        QTest::addRow("two trailing slashes") << "qel://" + ID + ".ann@acme.morva.test//" << false << ""
                                              << ""
                                              << ""
                                              << "";
        QTest::addRow("the whole link with its query")
            << "qel://" + ID + ".ann@acme.morva.test/?params=dG9rZW49eA==" << false << ""
            << ""
            << ""
            << "";
        // A resource is required: no dot after the digits, or a dot straight before the @, is
        // refused.
        QTest::addRow("no resource") << "qel://" + ID + "@acme.morva.test" << false << ""
                                     << ""
                                     << ""
                                     << "";
        QTest::addRow("empty resource") << "qel://" + ID + ".@acme.morva.test" << false << ""
                                        << ""
                                        << ""
                                        << "";
        QTest::addRow("host without a dot") << "qel://" + ID + ".ann@localhost" << false << ""
                                            << ""
                                            << ""
                                            << "";
        QTest::addRow("blank in the host label") << "qel://" + ID + ".ann@ac me.morva.test" << false << ""
                                                 << ""
                                                 << ""
                                                 << "";
        QTest::addRow("empty") << "" << false << ""
                               << ""
                               << ""
                               << "";
    }

    // A rejected text leaves the record as it was.
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, resource);
        QFETCH(QString, hostLabel);
        QFETCH(QString, domain);
        QFETCH(QString, jid);

        EndpointAddress address;
        // Parsed first, so that a refused text can be checked not to have overwritten any of it.
        const QString earlier = "qel://" + ID + ".old@old.earlier.test";
        QVERIFY(address.parse(earlier));
        QCOMPARE(address.parse(text), accepted);
        if (!accepted) {
            // On refusal source, resource and the bare JID must all still come from the earlier
            // text.
            QCOMPARE(address.source, earlier);
            QCOMPARE(address.resource, QStringLiteral("old"));
            QCOMPARE(address.bareJid(), ID + QStringLiteral(".old@earlier.test"));
            return;
        }
        // source keeps the text exactly as given, trailing slash and blanks included.
        QCOMPARE(address.source, text);
        QCOMPARE(address.deviceId, ID);
        QCOMPARE(address.resource, resource);
        QCOMPARE(address.hostLabel, hostLabel);
        QCOMPARE(address.domain, domain);
        QCOMPARE(address.bareJid(), jid);
    }

    // Texts come from other processes: a long hostile one is refused quickly.
    void hostileTextIsLinear()
    {
        // Each text is about 400000 characters long and must be refused; the 2000 ms bound fails a
        // parser whose work grows faster than the length of the text.
        const QString longResource = "qel://" + ID + "." + QString(400000, QLatin1Char('.')) + "@a.b/x";
        const QString longDomain = "qel://" + ID + ".ann@a." + QString(400000, QLatin1Char('b')) + "/x";
        const QString manyAts = "qel://" + ID + "." + QString(400000, QLatin1Char('@'));
        for (const QString& text : {longResource, longDomain, manyAts}) {
            QElapsedTimer timer;
            timer.start();
            EndpointAddress address;
            QVERIFY(!address.parse(text));
            // The measured time is printed when the bound is exceeded.
            QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        }
    }
};

KESTRANE_TEST_MAIN(TestEndpointAddress)

#include "tst_endpointaddress.moc"
