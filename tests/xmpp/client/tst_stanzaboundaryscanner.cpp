/*
 * Checks StanzaBoundaryScanner, which is fed a stream's bytes in chunks. It reports whether the
 * input so far ends between stanzas (atBoundary), or whether it has given up on markup it does not
 * follow (gaveUp). Test texts mark each boundary with '|', and MarkedStream strips the marks into
 * a per-prefix table. boundaries compares the scanner with that table for every two-part split and
 * for byte-by-byte feeding. It then checks against QDomDocument that no prefix the library can
 * parse is reported as mid-stanza. givesUp and followsAgainAfterReset cover the given-up state and
 * leaving it.
 */
#include "tests/support/testmain.h"
#include "xmpp/client/stanzaboundaryscanner.h"

#include <QDomDocument>
#include <QTest>

namespace {

const QByteArray DECLARATION = "<?xml version='1.0'?>";
const QByteArray STREAM_OPEN = "<stream:stream xmlns='jabber:client' "
                               "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.org' "
                               "version='1.0'>";
const QByteArray HEADER = DECLARATION + STREAM_OPEN;
// The marked header counts the point after the XML declaration as a boundary. The rows add one
// after the stream's open tag.
const QByteArray MARKED_HEADER = DECLARATION + "|" + STREAM_OPEN;

// A stream text in which '|' marks every place that ends between stanzas.
struct MarkedStream
{
    // The input with every '|' removed.
    QByteArray text;
    // Holds text.size() + 1 entries. Entry i tells whether the first i bytes end at a boundary,
    // and entry 0, the empty prefix, is always true.
    QVector<bool> boundary;

    // Worked example: "x|y" gives text "xy" and boundary [true, true, false]. Each byte appends
    // false, and a '|' turns the entry for the prefix just read to true.
    explicit MarkedStream(const QByteArray& marked)
    {
        boundary.append(true);
        for (const char byte : marked) {
            if (byte == '|') {
                boundary.last() = true;
                continue;
            }
            text.append(byte);
            boundary.append(false);
        }
    }
};

// What the XMPP library does with bytes it has buffered: they are used once
// they parse as the content of the stream.
bool libraryTakes(const QByteArray& stream)
{
    // The stream end tag is appended so that an open stream can parse. The second argument turns
    // on namespace processing, which the stream: prefix needs.
    QDomDocument document;
    return document.setContent(stream + "</stream:stream>", true);
}

} // namespace

class TestStanzaBoundaryScanner : public QObject
{
    Q_OBJECT

private slots:
    void boundaries_data();
    void boundaries();
    void givesUp_data();
    void givesUp();
    void followsAgainAfterReset();
};

void TestStanzaBoundaryScanner::boundaries_data()
{
    QTest::addColumn<QByteArray>("marked");

    QTest::addRow("empty stanzas") << MARKED_HEADER + "|<presence/>|<presence from='a@b'  />|";
    QTest::addRow("children and text") << MARKED_HEADER +
                                              "|<message to='a'><body>hi there</body></message>|"
                                              "<iq type='get' id='1'><query xmlns='jabber:iq:roster'/></iq>|";
    // Quoted '>', '/' and even "</message>" inside attribute values must not end a tag or a
    // stanza.
    QTest::addRow("markup characters in attribute values")
        << MARKED_HEADER + "|<presence from=\"a>b/c\" status='x\"/>y'/>|<presence a='/' b=\"'\"/>|"
                           "<message a='</message>'><x b='/>'/></message>|";
    QTest::addRow("text with > and references")
        << MARKED_HEADER + "|<message><body>a > b &amp; c &lt;d&gt; /></body></message>|";
    // Each whitespace character between stanzas is its own boundary.
    QTest::addRow("whitespace between stanzas") << MARKED_HEADER + "|\n|<presence/>|\n|\t| |<presence/>| |";
    // Markup-like characters inside comments, CDATA and processing instructions must not count as
    // tags.
    QTest::addRow("comment, CDATA and instruction in a stanza")
        << MARKED_HEADER + "|<message><!-- <b> - > --><body><![CDATA[<x> ] ]> ]]]]></body><?pi a > b ?"
                           "?></message>|";
    QTest::addRow("comment between stanzas") << MARKED_HEADER + "|<!-- <presence> -->|<presence/>|";
    QTest::addRow("many levels")
        << MARKED_HEADER + "|<iq><query><item><group>g</group><group/></item><item/></query></iq>|";
    QTest::addRow("end tags with spaces") << MARKED_HEADER + "|<message><body>x</body ></message\n>|";
    QTest::addRow("multi-byte text") << MARKED_HEADER +
                                            "|<message><body>\xc3\xa9\xe2\x82\xac</body></message>|";
    QTest::addRow("the stream's own children")
        << MARKED_HEADER + "|<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/>"
                           "</starttls></stream:features>|";
    // After authentication, a new declaration and stream open tag follow, and both are boundaries
    // like the first header.
    QTest::addRow("stream restarted after authentication")
        << MARKED_HEADER +
               "|<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>|<?xml version='1.0'?>|"
               "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
               "id='s2'>|<stream:features/>|";
    // An element named stream:stream inside a stanza does not open or close the stream.
    QTest::addRow("an empty element named like the stream")
        << MARKED_HEADER + "|<message><stream:stream/></message>|";
    QTest::addRow("names that begin like the stream's")
        << MARKED_HEADER + "|<message><stream:streamx><a/></stream:streamx><stream:strea>x</stream:strea>"
                           "</message>|";
    QTest::addRow("names longer than what is kept of them")
        << MARKED_HEADER + "|<message><a-very-long-element-name xmlns='urn:x'><stream:stream-of-names/>"
                           "</a-very-long-element-name ></message>|";
    QTest::addRow("a stream element inside a stanza")
        << MARKED_HEADER + "|<x><stream:stream xmlns:stream='urn:y'>t</stream:stream></x>|<presence/>|";
    QTest::addRow("stream elements nested deep in a stanza")
        << MARKED_HEADER +
               "|<message><x><stream:stream><stream:stream>t</stream:stream><a/></stream:stream></x>"
               "<body>b</body></message>|<presence><status>s</status></presence>|";
    QTest::addRow("a stream element inside a stanza, then the stream ends")
        << MARKED_HEADER + "|<iq><stream:stream>t</stream:stream></iq>|</stream:stream>|";
    // Directly under the root, stream:stream is treated like a stream open, so its text and its
    // end tag are boundaries.
    QTest::addRow("an element named like the stream directly under the root")
        << MARKED_HEADER + "|<stream:stream>|t|</stream:stream>|<presence><status>s</status></presence>|";
    QTest::addRow("instruction between stanzas") << MARKED_HEADER + "|<?pi x?>|<presence/>|";
    QTest::addRow("stream ends") << MARKED_HEADER + "|<presence/>|</stream:stream>|";
    QTest::addRow("stream error")
        << MARKED_HEADER + "|<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                           "</stream:error>|</stream:stream>|";
}

// A fresh scanner per split must match the mark after the first part, end on the final mark after
// the rest, and never give up.
void TestStanzaBoundaryScanner::boundaries()
{
    QFETCH(QByteArray, marked);
    const MarkedStream stream(marked);
    const QByteArray& text = stream.text;
    for (int split = 0; split <= text.size(); ++split) {
        StanzaBoundaryScanner scanner;
        scanner.feed(text.constData(), split);
        QVERIFY2(scanner.atBoundary() == stream.boundary.at(split),
                 qPrintable(QStringLiteral("after \"%1\"").arg(QString::fromUtf8(text.left(split)))));
        scanner.feed(text.constData() + split, text.size() - split);
        QVERIFY2(scanner.atBoundary() == stream.boundary.last(), qPrintable(QString::number(split)));
        QVERIFY(!scanner.gaveUp());
    }
    StanzaBoundaryScanner byteByByte;
    for (int at = 0; at < text.size(); ++at) {
        byteByByte.feed(text.constData() + at, 1);
        QVERIFY2(byteByByte.atBoundary() == stream.boundary.at(at + 1), qPrintable(QString::number(at)));
    }
    // Never holding back what the library could already use.
    const int restart = text.indexOf("<?xml", 1);
    for (int end = 0; end <= (restart > 0 ? restart : text.size()); ++end) {
        // The check runs one way only: a parsable prefix must be marked as a boundary, but a
        // boundary need not parse.
        if (libraryTakes(text.left(end)))
            QVERIFY2(stream.boundary.at(end), qPrintable(QString::fromUtf8(text.left(end))));
    }
}

// Each row holds markup the scanner does not follow: declarations, unmatched end tags, or an end
// tag with attributes.
void TestStanzaBoundaryScanner::givesUp_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::addRow("document type declaration") << HEADER + "<!DOCTYPE x [<!ENTITY e 'v'>]><presence>";
    QTest::addRow("unknown declaration") << HEADER + "<message><!ELEMENT x ANY><body>";
    QTest::addRow("end tag without its start") << HEADER + "</presence><presence>";
    QTest::addRow("end tag before any stream") << QByteArray("</message><message>");
    QTest::addRow("stream end before any stream") << QByteArray("</stream:stream><presence>");
    QTest::addRow("end tag with attributes") << HEADER + "<message></message a='1'><message>";
}

// Once given up, atBoundary stays true even for input that opens a stanza, so nothing is held
// back.
void TestStanzaBoundaryScanner::givesUp()
{
    QFETCH(QByteArray, text);
    StanzaBoundaryScanner scanner;
    scanner.feed(text.constData(), text.size());
    QVERIFY(scanner.gaveUp());
    QVERIFY(scanner.atBoundary());
    scanner.feed("<message><body>", 15);
    QVERIFY(scanner.atBoundary());
}

// reset clears the given-up state, so a following stream is tracked again and an open message is
// not a boundary.
void TestStanzaBoundaryScanner::followsAgainAfterReset()
{
    StanzaBoundaryScanner scanner;
    const QByteArray doctype = "<!DOCTYPE x>";
    scanner.feed(doctype.constData(), doctype.size());
    QVERIFY(scanner.gaveUp());
    scanner.reset();
    const QByteArray open = HEADER + "<message>";
    scanner.feed(open.constData(), open.size());
    QVERIFY(!scanner.gaveUp());
    QVERIFY(!scanner.atBoundary());
}

KESTRANE_TEST_MAIN(TestStanzaBoundaryScanner)
#include "tst_stanzaboundaryscanner.moc"
