/*
 * Checks how LoxiXmppClientPointInfo splits a JID string into user, company, domain and resource,
 * and how it derives clientType and osType numbers from it. It also checks that
 * LoxiXmppClientAccount, built from a point, fills in node, host, password, resource and the two
 * JID forms. parseJid and account are data-driven: each *_data method adds named rows, and the
 * paired method reads those rows back by column name through QFETCH and QTEST. defaults covers a
 * point built with no JID, and resourceName covers the free function clientResourceName.
 */
#include "tests/support/testmain.h"
#include "xmpp/client/loxixmppclientaccount.h"
#include "xmpp/client/loxixmppclientpointinfo.h"

#include <QTest>

class TestLoxiXmppClientPointInfo : public QObject
{
    Q_OBJECT

private slots:
    void parseJid_data();
    void parseJid();
    void defaults();
    void account_data();
    void account();
    void resourceName();
};

// The rows fix the splitting rules. The last '@' cuts off the domain and the first '/' cuts off
// the resource. The node then splits at its last '.' into user and company. A node with no dot is
// copied into both user and company.
void TestLoxiXmppClientPointInfo::parseJid_data()
{
    QTest::addColumn<QString>("jid");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<int>("clientType");
    QTest::addColumn<int>("osType");

    // Only the last dot separates the company, so "a.b.c" gives user "a.b" and company "c". A
    // resource starting with "windows" sets both types to 1.
    QTest::addRow("dotted node, windows agent") << "a.b.c@d/windows-7"
                                                << "a.b"
                                                << "c"
                                                << "d"
                                                << "windows-7" << 1 << 1;
    // A resource starting with "osx-client" keeps clientType 1 but sets osType to 4.
    QTest::addRow("mac agent") << "tok.acme@d/osx-client-2"
                               << "tok"
                               << "acme"
                               << "d"
                               << "osx-client-2" << 1 << 4;
    QTest::addRow("node without dot, no resource") << "abc@d"
                                                   << "abc"
                                                   << "abc"
                                                   << "d"
                                                   << "" << 0 << 0;
    // With no '@', the whole part before '/' is the node and the domain stays empty. The remoting
    // resource still sets clientType 8.
    QTest::addRow("no at: whole bare part is the node") << "u.c/loxi-remoting"
                                                        << "u"
                                                        << "c"
                                                        << ""
                                                        << "loxi-remoting" << 8 << 0;
    // A trailing dot leaves the company empty and the user keeps the dot. Contrast "abc@d", where
    // both fields get the whole node.
    QTest::addRow("node ends with dot") << "abc.@d/x"
                                        << "abc."
                                        << ""
                                        << "d"
                                        << "x" << 0 << 0;
    // An empty node gives an empty user and company, yet the resource still decides the types.
    QTest::addRow("no node") << "@d/windows"
                             << ""
                             << ""
                             << "d"
                             << "windows" << 1 << 1;
    // A bare "d" has no '@', so it is read as the node, not the domain.
    QTest::addRow("domain only") << "d"
                                 << "d"
                                 << "d"
                                 << ""
                                 << "" << 0 << 0;
    QTest::addRow("empty") << ""
                           << ""
                           << ""
                           << ""
                           << "" << 0 << 0;
    QTest::addRow("last at splits the domain") << "a@b.c@d"
                                               << "a@b"
                                               << "c"
                                               << "d"
                                               << "" << 0 << 0;
    // Only the first '/' splits, so later slashes stay in the resource. "r/s" matches no known
    // resource name, so both types are 0.
    QTest::addRow("first slash splits the resource") << "u.c@d/r/s"
                                                     << "u"
                                                     << "c"
                                                     << "d"
                                                     << "r/s" << 0 << 0;
    // The viewer prefix on the user sets clientType 2 and leaves osType 0, even though the
    // resource "windows" alone gives 1 and 1, as the "no node" row shows.
    QTest::addRow("viewer wins over resource") << "fennviewer-u.c@d/windows"
                                               << "fennviewer-u"
                                               << "c"
                                               << "d"
                                               << "windows" << 2 << 0;
    // This row has the same resource as the no-at row, but this user turns clientType 8 into 4.
    QTest::addRow("company service") << "covejobwbtFMNOEZQCHEYULMYC915215.c@d/loxi-remoting"
                                     << "covejobwbtFMNOEZQCHEYULMYC915215"
                                     << "c"
                                     << "d"
                                     << "loxi-remoting" << 4 << 0;
    QTest::addRow("vnc service") << "u.c@d/vnc-remoting-1"
                                 << "u"
                                 << "c"
                                 << "d"
                                 << "vnc-remoting-1" << 16 << 0;
    // Both the user prefix and the resource name must match exactly in case, or nothing is
    // recognised.
    QTest::addRow("prefix tests are case-sensitive") << "FennViewer-u.c@d/Windows"
                                                     << "FennViewer-u"
                                                     << "c"
                                                     << "d"
                                                     << "Windows" << 0 << 0;
    // The resource name must be a prefix, not a substring, so "my-windows" is not recognised.
    QTest::addRow("resource must begin with the name") << "u.c@d/my-windows"
                                                       << "u"
                                                       << "c"
                                                       << "d"
                                                       << "my-windows" << 0 << 0;
}

// Beyond the table columns, every parsed point copies domain into host, leaves password empty and
// keeps port 5222, whatever the input.
void TestLoxiXmppClientPointInfo::parseJid()
{
    QFETCH(QString, jid);
    const LoxiXmppClientPointInfo point(jid);
    QTEST(point.user, "user");
    QTEST(point.company, "company");
    QTEST(point.domain, "domain");
    QCOMPARE(point.host, point.domain);
    QTEST(point.resource, "resource");
    QTEST(point.clientType, "clientType");
    QTEST(point.osType, "osType");
    QVERIFY(point.password.isEmpty());
    QCOMPARE(point.port, 5222);
}

// A point built without a JID has the same port 5222 as a parsed one, with all strings empty and
// both types 0.
void TestLoxiXmppClientPointInfo::defaults()
{
    const LoxiXmppClientPointInfo point;
    QVERIFY(point.user.isEmpty() && point.company.isEmpty() && point.domain.isEmpty() &&
            point.host.isEmpty());
    QVERIFY(point.resource.isEmpty() && point.password.isEmpty());
    QCOMPARE(point.port, 5222);
    QCOMPARE(point.clientType, 0);
    QCOMPARE(point.osType, 0);
}

// Using LoxiXmppClientPointInfo as a column type needs it to be known to Qt's meta-type system.
// The lambda fixes company "c", domain "d" and port 443, so only user, host, password, resource
// and clientType vary between rows.
void TestLoxiXmppClientPointInfo::account_data()
{
    QTest::addColumn<LoxiXmppClientPointInfo>("point");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("fullJid");
    QTest::addColumn<QString>("credentialJid");
    QTest::addColumn<QString>("companySuffix");

    const auto point = [](const QString& user, const QString& host, const QString& password,
                          const QString& resource, int clientType) {
        LoxiXmppClientPointInfo p;
        p.user = user;
        p.company = QStringLiteral("c");
        p.domain = QStringLiteral("d");
        p.host = host;
        p.password = password;
        p.resource = resource;
        p.port = 443;
        p.clientType = clientType;
        return p;
    };

    // The node is user + "." + company. credentialJid inserts ":" + password after the node, and
    // companySuffix is "." + company + "@" + domain. An empty password is replaced by a fixed
    // default, and the non-empty host "h" is kept.
    QTest::addRow("empty password uses the default") << point("u", "h", "", "qel-x", 4) << "u.c"
                                                     << "h"
                                                     << "wplonk47"
                                                     << "qel-x"
                                                     << "u.c@d/qel-x"
                                                     << "u.c:wplonk47@d/qel-x"
                                                     << ".c@d";
    // clientType 2 puts the viewer prefix in front of the node, and so in front of both JIDs.
    QTest::addRow("viewer gets the prefix") << point("u", "h", "p", "r", 2) << "fennviewer-u.c"
                                            << "h"
                                            << "p"
                                            << "r"
                                            << "fennviewer-u.c@d/r"
                                            << "fennviewer-u.c:p@d/r"
                                            << ".c@d";
    // An empty host falls back to the domain. An empty resource gets a default chosen by
    // clientType, here "loxi-remoting" for 8.
    QTest::addRow("remoting default resource") << point("u", "", "p", "", 8) << "u.c"
                                               << "d"
                                               << "p"
                                               << "loxi-remoting"
                                               << "u.c@d/loxi-remoting"
                                               << "u.c:p@d/loxi-remoting"
                                               << ".c@d";
    // clientType 1 gets "windows" as its default resource.
    QTest::addRow("agent default resource") << point("u", "", "p", "", 1) << "u.c"
                                            << "d"
                                            << "p"
                                            << "windows"
                                            << "u.c@d/windows"
                                            << "u.c:p@d/windows"
                                            << ".c@d";
    // clientType 16 gets "vnc-remoting", with no number after it, unlike resources parsed from a
    // JID.
    QTest::addRow("vnc default resource") << point("u", "", "p", "", 16) << "u.c"
                                          << "d"
                                          << "p"
                                          << "vnc-remoting"
                                          << "u.c@d/vnc-remoting"
                                          << "u.c:p@d/vnc-remoting"
                                          << ".c@d";
    // clientType 0 gets no default resource, so both JIDs end at the domain with no '/'.
    QTest::addRow("no resource, no slash") << point("u", "", "p", "", 0) << "u.c"
                                           << "d"
                                           << "p"
                                           << ""
                                           << "u.c@d"
                                           << "u.c:p@d"
                                           << ".c@d";
}

// Beyond the table columns, domain, port, company and clientType pass through unchanged, so port
// 443 survives into the account.
void TestLoxiXmppClientPointInfo::account()
{
    QFETCH(LoxiXmppClientPointInfo, point);
    const LoxiXmppClientAccount account(point);
    QTEST(account.node, "node");
    QTEST(account.host, "host");
    QTEST(account.password, "password");
    QTEST(account.resource, "resource");
    QTEST(account.fullJid, "fullJid");
    QTEST(account.credentialJid, "credentialJid");
    QTEST(account.companySuffix, "companySuffix");
    QCOMPARE(account.domain, point.domain);
    QCOMPARE(account.port, point.port);
    QCOMPARE(account.company, point.company);
    QCOMPARE(account.clientType, point.clientType);
}

// Only 4 maps to "osx-client". Values 1, 0 and negative numbers all give "windows".
void TestLoxiXmppClientPointInfo::resourceName()
{
    QCOMPARE(clientResourceName(4), QStringLiteral("osx-client"));
    QCOMPARE(clientResourceName(1), QStringLiteral("windows"));
    QCOMPARE(clientResourceName(0), QStringLiteral("windows"));
    QCOMPARE(clientResourceName(-3), QStringLiteral("windows"));
}

KESTRANE_TEST_MAIN(TestLoxiXmppClientPointInfo)
#include "tst_loxixmppclientpointinfo.moc"
