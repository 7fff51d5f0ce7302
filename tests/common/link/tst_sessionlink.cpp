/*
 * Tests SessionLink parsing from text, and the setScheme, setOsType and setParam calls that
 * rewrite the stored link. withParams builds links whose params query item holds the Base64 of a
 * key=value text. Fields and fieldsOf snapshot the eight parsed members so each row's expectation
 * is compared in one call. The parse rows also check that the constructor and parse() on an empty
 * record agree. Several rows expect partial results: the address fields filled while the params
 * fail, or the old fields kept when a new link is rejected.
 */
#include "common/link/sessionlink.h"
#include "tests/support/testmain.h"

#include <QUrl>
#include <QUrlQuery>

class TestSessionLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void parse_data();
    void parse();
    void parseReplacesTheLink_data();
    void parseReplacesTheLink();
    void setScheme_data();
    void setScheme();
    void setOsTypeSurvivesReparse();
    void setParam_data();
    void setParam();
    void setParamKeepsOtherQueryItems();
    void setParamNeedsValidLink();
};

namespace {

// Encodes the UTF-8 bytes with the standard Base64 alphabet and padding, so the output can contain
// "+", "/" and "=", and withParams inserts these into the query unescaped.
QString base64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString withParams(const QString& head, const QString& params)
{
    // head must not already carry a query; the params item is appended directly after it.
    return head + QStringLiteral("?params=") + base64(params);
}

// The turnParams value is percent-encoded inside the params text; FULL_TURN is its decoded form,
// which the parse rows expect in the turnParams field.
const QString FULL_PARAMS =
    QStringLiteral("token=tok-1&version=1.0&turnParams=stun%3As.example.test%3A3478%2C"
                   "turn%3At.example.test%3A3478%2B%5Bann%7Cpw%5D&os_type=2&loxi_token=lx-9");
const QString FULL_TURN = QStringLiteral("stun:s.example.test:3478,turn:t.example.test:3478+[ann|pw]");

// Holds the parsed string members of a SessionLink; a default-constructed value has all of them
// empty, which is what a fresh link and most rejected links are expected to show.
struct Fields
{
    QString scheme;
    QString authority;
    QString deviceToken;
    QString token;
    QString version;
    QString turnParams;
    QString osType;
    QString loxiToken;
};

Fields fieldsOf(const SessionLink& link)
{
    // The brace order must follow the member order of Fields, or the comparisons would pair the
    // wrong members.
    return {link.scheme,  link.authority,  link.deviceToken, link.token,
            link.version, link.turnParams, link.osType,      link.loxiToken};
}

// QCOMPARE returns only from this helper when it fails, so the calling test goes on after a
// failure here; the failure is still recorded.
void compareFields(const Fields& actual, const Fields& expected)
{
    QCOMPARE(actual.scheme, expected.scheme);
    QCOMPARE(actual.authority, expected.authority);
    QCOMPARE(actual.deviceToken, expected.deviceToken);
    QCOMPARE(actual.token, expected.token);
    QCOMPARE(actual.version, expected.version);
    QCOMPARE(actual.turnParams, expected.turnParams);
    QCOMPARE(actual.osType, expected.osType);
    QCOMPARE(actual.loxiToken, expected.loxiToken);
}

} // namespace

// Registering Fields lets QTest::addColumn<Fields> carry it as a data column.
Q_DECLARE_METATYPE(Fields)

void TestSessionLink::defaults()
{
    const SessionLink link;
    QVERIFY(!link.valid);
    QVERIFY(link.link.isEmpty());
    compareFields(fieldsOf(link), Fields());
    QVERIFY(!link.isFennLink());
    QVERIFY(!link.isQelLink());
}

void TestSessionLink::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Fields>("fields");

    // deviceToken is expected to be the authority up to its first dot, which is "dev42" here.
    const Fields full{"qel", "dev42.ann@portal.example.test", "dev42", "tok-1", "1.0", FULL_TURN, "2",
                      "lx-9"};
    QTest::addRow("qel link with every item")
        << withParams("qel://dev42.ann@portal.example.test/", FULL_PARAMS) << true << full;
    Fields fenn = full;
    fenn.scheme = "fenn";
    QTest::addRow("fenn link") << withParams("fenn://dev42.ann@portal.example.test/", FULL_PARAMS) << true
                               << fenn;
    // Surrounding white space is expected to be trimmed; parse() compares link.link with
    // text.trimmed().
    QTest::addRow("surrounding white space")
        << "  \t" + withParams("qel://dev42.ann@portal.example.test/", FULL_PARAMS) + "\n"
        << true << full;
    QTest::addRow("query without slash")
        << withParams("qel://dev42.ann@portal.example.test", FULL_PARAMS) << true << full;

    // Schemes are matched case-sensitively, and a rejected scheme leaves every field empty.
    QTest::addRow("scheme in capitals")
        << withParams("QEL://dev42.ann@portal.example.test/", FULL_PARAMS) << false << Fields();
    QTest::addRow("scheme in mixed case")
        << withParams("Fenn://dev42.ann@portal.example.test/", FULL_PARAMS) << false << Fields();
    QTest::addRow("other scheme") << withParams("http://dev42.ann@portal.example.test/", FULL_PARAMS) << false
                                  << Fields();
    QTest::addRow("empty text") << "" << false << Fields();
    QTest::addRow("no host") << withParams("qel://dev42.ann@/", FULL_PARAMS) << false << Fields();
    QTest::addRow("two at signs") << withParams("qel://dev@ann@portal/", FULL_PARAMS) << false << Fields();
    QTest::addRow("path after the host")
        << withParams("qel://dev@portal/path", FULL_PARAMS) << false << Fields();
    QTest::addRow("label ending in a hyphen")
        << withParams("qel://dev-@portal/", FULL_PARAMS) << false << Fields();
    QTest::addRow("empty query") << "qel://dev@portal/?" << false << Fields();

    // When only the params fail, the address fields are expected to be filled while valid stays
    // false.
    const Fields urlOnly{"qel", "dev42.ann@portal.example.test", "dev42", "", "", "", "", ""};
    QTest::addRow("params missing") << "qel://dev42.ann@portal.example.test/" << false << urlOnly;
    QTest::addRow("params not Base64")
        << "qel://dev42.ann@portal.example.test/?params=!!!!" << false << urlOnly;
    QTest::addRow("params without equals sign")
        << withParams("qel://dev42.ann@portal.example.test/", "token") << false << urlOnly;
    QTest::addRow("caret in a key") << withParams("qel://dev42.ann@portal.example.test/",
                                                  "to^ken=a&version=1")
                                    << false << urlOnly;
    QTest::addRow("empty value") << withParams("qel://dev42.ann@portal.example.test/", "token=&version=1")
                                 << false << urlOnly;
    QTest::addRow("trailing ampersand")
        << withParams("qel://dev42.ann@portal.example.test/", "token=a&") << false << urlOnly;

    // Links built with a URL encoder carry "+" and "/" of the Base64 text percent-encoded.
    QTest::addRow("Base64 with percent-encoded plus and slash")
        << "qel://dev42.ann@portal.example.test/?params=dG9rZW49YWI%2BYWI%2F" << true
        << Fields{"qel", "dev42.ann@portal.example.test", "dev42", "ab>ab?", "", "", "", ""};
    // Only the first "=" separates key from value, so later "=" and "^" stay in the value.
    QTest::addRow("equals and caret in a value")
        << withParams("qel://dev42.ann@portal.example.test/", "token=a=b^c") << true
        << Fields{"qel", "dev42.ann@portal.example.test", "dev42", "a=b^c", "", "", "", ""};
    // Unknown keys are ignored, and items that are absent leave their fields empty.
    QTest::addRow("missing items stay empty")
        << withParams("qel://dev42.ann@portal.example.test/", "os_type=1&other=x") << true
        << Fields{"qel", "dev42.ann@portal.example.test", "dev42", "", "", "", "1", ""};
    // With no dot anywhere, deviceToken is the whole authority; in the next row the first dot lies
    // in the host, giving "dev42@portal".
    QTest::addRow("no dot in the authority")
        << withParams("qel://dev42@portal/", "token=t") << true
        << Fields{"qel", "dev42@portal", "dev42@portal", "t", "", "", "", ""};
    QTest::addRow("dots only in the host")
        << withParams("qel://dev42@portal.example.test/", "token=t") << true
        << Fields{"qel", "dev42@portal.example.test", "dev42@portal", "t", "", "", "", ""};
    // The URL parser drops invisible characters from host names.
    QTest::addRow("invisible characters in a dotted hyphen group")
        << withParams(QStringLiteral("qel://dev42.a-b\u200c\u200b@portal.x-y\u200b/"), "token=t") << true
        << Fields{"qel", QStringLiteral("dev42.a-b\u200c\u200b@portal.x-y"), "dev42", "t", "", "", "", ""};
    QTest::addRow("invisible character in the first label")
        << withParams(QStringLiteral("qel://dev-4\u200c2@portal/"), "token=t") << false << Fields();
    QTest::addRow("invisible character right after a dot")
        << withParams(QStringLiteral("qel://dev@portal.\u200bx/"), "token=t") << false << Fields();
    // The user part has 300000 one-letter labels after "dev42", 600005 characters, and deviceToken
    // is still "dev42".
    const QString longUser = QStringLiteral("dev42") + QString(".a").repeated(300000);
    QTest::addRow("user part of three hundred thousand labels")
        << withParams("qel://" + longUser + "@portal.example.test/", "token=t") << true
        << Fields{"qel", longUser + "@portal.example.test", "dev42", "t", "", "", "", ""};
}

void TestSessionLink::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(Fields, fields);

    const SessionLink link(text);
    // The trimmed text is stored even when the link is invalid, including the empty-text row.
    QCOMPARE(link.link, text.trimmed());
    QCOMPARE(link.valid, valid);
    compareFields(fieldsOf(link), fields);
    // isQelLink and isFennLink are expected to hold only for a valid link with that scheme.
    QCOMPARE(link.isQelLink(), valid && fields.scheme == QLatin1String("qel"));
    QCOMPARE(link.isFennLink(), valid && fields.scheme == QLatin1String("fenn"));

    // The same text given to parse on an empty record.
    SessionLink parsed;
    // parse() is expected to return the same validity it stores in valid.
    QCOMPARE(parsed.parse(text), valid);
    QCOMPARE(parsed.valid, valid);
    QCOMPARE(parsed.link, link.link);
    compareFields(fieldsOf(parsed), fields);
}

void TestSessionLink::parseReplacesTheLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Fields>("fields");

    // Each row parses into a record that already holds the qel link with FULL_PARAMS, built in
    // parseReplacesTheLink.
    const QString head = QStringLiteral("fenn://dev7@other.example.test/");
    QTest::addRow("valid link") << withParams(head, "token=new&os_type=4") << true
                                << Fields{"fenn", "dev7@other.example.test", "dev7@other", "new", "", "", "4", ""};
    // The address part is parsed before the params fail; the items of the old link stay.
    QTest::addRow("params missing")
        << head << false
        << Fields{"fenn", "dev7@other.example.test", "dev7@other", "tok-1", "1.0", FULL_TURN, "2", "lx-9"};
    // For a rejected scheme, every old field, including scheme "qel", is expected to remain, while
    // the test checks that link holds the new text.
    QTest::addRow("unknown scheme")
        << withParams("http://dev7@other.example.test/", "token=new") << false
        << Fields{"qel", "dev42.ann@portal.example.test", "dev42", "tok-1", "1.0", FULL_TURN, "2", "lx-9"};
}

void TestSessionLink::parseReplacesTheLink()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(Fields, fields);

    SessionLink link(withParams("qel://dev42.ann@portal.example.test/", FULL_PARAMS));
    QVERIFY(link.valid);
    // The padding spaces check that parse() trims before storing the text.
    QCOMPARE(link.parse(" " + text + " "), valid);
    QCOMPARE(link.valid, valid);
    QCOMPARE(link.link, text);
    compareFields(fieldsOf(link), fields);
    // isQelLink is false in every row, even when the scheme field still reads "qel", because that
    // link is invalid.
    QVERIFY(!link.isQelLink());
    QCOMPARE(link.isFennLink(), valid);
}

void TestSessionLink::setScheme_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("expectedLink");

    const QString qel = withParams("qel://dev42.ann@portal.example.test/", FULL_PARAMS);
    const QString fenn = withParams("fenn://dev42.ann@portal.example.test/", FULL_PARAMS);
    QTest::addRow("qel to fenn") << qel << "fenn" << true << fenn;
    QTest::addRow("fenn to qel") << fenn << "qel" << true << qel;
    QTest::addRow("same scheme") << qel << "qel" << true << qel;
    QTest::addRow("unknown word") << qel << "http" << false << qel;
    QTest::addRow("word in capitals") << qel << "FENN" << false << qel;
    QTest::addRow("empty word") << qel << "" << false << qel;
    // The word must be exactly a scheme name; a longer text that starts with one is refused.
    QTest::addRow("word that starts with a known scheme and its separator")
        << qel << "fenn://x" << false << qel;
    // The link has no params, so it is invalid. The scheme in the text is still rewritten, and the
    // call returns false.
    QTest::addRow("invalid link is rewritten but stays invalid") << "qel://dev42@portal/"
                                                                 << "fenn" << false << "fenn://dev42@portal/";
    // The rewritten text is judged afresh: replacing "QEL" with "qel" turns a rejected link into a
    // valid one.
    QTest::addRow("link with a rejected scheme becomes valid")
        << withParams("QEL://dev42@portal/", "token=t") << "qel" << true
        << withParams("qel://dev42@portal/", "token=t");
}

void TestSessionLink::setScheme()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(bool, result);
    QFETCH(QString, expectedLink);

    SessionLink link(text);
    const bool wasValid = link.valid;
    const Fields before = fieldsOf(link);
    QCOMPARE(link.setScheme(word), result);
    QCOMPARE(link.link, expectedLink);
    // When the text changed, validity follows the call's result; otherwise the link keeps its
    // earlier validity, as in the unknown-word rows.
    if (expectedLink != text)
        QCOMPARE(link.valid, result);
    else
        QCOMPARE(link.valid, wasValid);
    // Fields are compared only when the link was valid before and the call succeeded; in that
    // case, only the scheme is expected to change.
    if (result && wasValid) {
        Fields expected = before;
        expected.scheme = word;
        compareFields(fieldsOf(link), expected);
        QCOMPARE(link.isFennLink(), word == QLatin1String("fenn"));
    }
}

void TestSessionLink::setOsTypeSurvivesReparse()
{
    SessionLink link(withParams("qel://dev42.ann@portal.example.test/", FULL_PARAMS));
    QVERIFY(link.setOsType(QStringLiteral("7")));
    QCOMPARE(link.osType, QStringLiteral("7"));

    // Parsing link.link afresh shows that the new os_type was written into the params text, not
    // only into the member.
    const SessionLink reparsed(link.link);
    QVERIFY(reparsed.valid);
    Fields expected{"qel", "dev42.ann@portal.example.test", "dev42", "tok-1", "1.0", FULL_TURN, "7", "lx-9"};
    compareFields(fieldsOf(reparsed), expected);
}

void TestSessionLink::setParam_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expectedParams");

    // The replaced item is expected at the end: "token=a&version=1" becomes "version=1&token=b".
    QTest::addRow("replace an item") << "token=a&version=1"
                                     << "token"
                                     << "b"
                                     << "version=1&token=b";
    QTest::addRow("add an item") << "token=a"
                                 << "os_type"
                                 << "3"
                                 << "token=a&os_type=3";
    // Only the first matching item is dropped before the new one is appended: "token=a&token=b"
    // becomes "token=b&token=c".
    QTest::addRow("only the first of two items is replaced") << "token=a&token=b"
                                                             << "token"
                                                             << "c"
                                                             << "token=b&token=c";
}

void TestSessionLink::setParam()
{
    QFETCH(QString, params);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, expectedParams);

    SessionLink link(withParams("qel://dev42@portal/", params));
    QVERIFY(link.valid);
    const Fields before = fieldsOf(link);
    QVERIFY(link.setParam(key, value));
    const QString prefix = QStringLiteral("qel://dev42@portal/?params=");
    QVERIFY2(link.link.startsWith(prefix), qPrintable(link.link));
    // FullyDecoded undoes any percent-encoding of "+", "/" and "=" before the Base64 text is
    // decoded.
    const QString encoded =
        QUrlQuery(QUrl(link.link)).queryItemValue(QStringLiteral("params"), QUrl::FullyDecoded);
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(encoded.toLatin1())), expectedParams);
    // The parsed fields are left as they were.
    compareFields(fieldsOf(link), before);
    QVERIFY(link.valid);
}

void TestSessionLink::setParamKeepsOtherQueryItems()
{
    // Other query items around params test that setParam rewrites only its own item.
    SessionLink link("qel://dev42@portal/?a=1&params=" + base64("token=t") + "&b=2");
    QVERIFY(link.valid);
    QVERIFY(link.setParam(QStringLiteral("os_type"), QStringLiteral("3")));
    // "params" moves to the end; the other items keep their order and values.
    const QList<QPair<QString, QString>> expected{
        {"a", "1"}, {"b", "2"}, {"params", base64("token=t&os_type=3")}};
    QCOMPARE(QUrlQuery(QUrl(link.link)).queryItems(QUrl::FullyDecoded), expected);
}

void TestSessionLink::setParamNeedsValidLink()
{
    SessionLink link(QStringLiteral("qel://dev42@portal/"));
    QVERIFY(!link.valid);
    QVERIFY(!link.setParam(QStringLiteral("token"), QStringLiteral("t")));
    QVERIFY(!link.setOsType(QStringLiteral("5")));
    // Although setOsType returns false and the link text is unchanged, the osType member is
    // expected to take the new value.
    QCOMPARE(link.osType, QStringLiteral("5"));
    QCOMPARE(link.link, QStringLiteral("qel://dev42@portal/"));
}

KESTRANE_TEST_MAIN(TestSessionLink)
#include "tst_sessionlink.moc"
