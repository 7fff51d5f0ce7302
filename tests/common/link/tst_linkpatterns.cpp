/*
 * Checks the link and params patterns from linkgrammar in three ways: randomized comparison
 * against the backtracking reference grammars, fixed whole-text cases, and very long or near-miss
 * inputs. Random texts come from seeded generators: randomLabels and fixed token lists build them,
 * then mutated edits them, so every run sees the same texts and a failing QVERIFY2 prints the text
 * that disagreed. finishesWithin turns engine work into a pass or fail by adding a PCRE match
 * limit. The near-miss tests first confirm the rejection, then require the wrapped pattern to
 * finish within twenty steps per character.
 */
#include "common/link/linkpatterns.h"
#include "tests/common/link/backtrackinggrammars.h"
#include "tests/support/testmain.h"

#include <QRandomGenerator>
#include <QRegularExpression>

// The link and params patterns against the grammar as first written (nested
// repetitions, plain quantifiers), and against hostile text.
class TestLinkPatterns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void acceptsTheSameLinksAsTheNestedGrammar();
    void acceptsTheSameParamsAsThePlainGrammar();
    void wholeText_data();
    void wholeText();
    void nearMissIsRejectedWithBoundedWork_data();
    void nearMissIsRejectedWithBoundedWork();
    void longTextIsMatched_data();
    void longTextIsMatched();
};

namespace {

// Returns one element chosen uniformly; bounded(n) yields 0 to n-1, so choices must not be empty
// for at() to get an index in range.
QString pick(QRandomGenerator& random, const QStringList& choices)
{
    return choices.at(int(random.bounded(choices.size())));
}

// Mostly well-formed texts with a few random edits, so that both outcomes are common.
QString mutated(QRandomGenerator& random, QString text, const QStringList& tokens)
{
    // edits is 0, 1 or 2, so about a third of the texts stay exactly as built and exercise the
    // accepting side.
    const int edits = int(random.bounded(3));
    for (int i = 0; i < edits; ++i) {
        // at runs from 0 to size inclusive, so an insertion can append; at the end, remove(at, 1)
        // removes nothing.
        const int at = int(random.bounded(text.size() + 1));
        // Each edit is an insertion, a deletion or a one-character replacement, with equal chance.
        switch (random.bounded(3)) {
        case 0:
            text.insert(at, pick(random, tokens));
            break;
        case 1:
            text.remove(at, 1);
            break;
        default:
            text.replace(at, 1, pick(random, tokens));
            break;
        }
    }
    return text;
}

// Builds one to three dot-separated labels, each a run followed by zero to two hyphen groups. For
// example, two labels with one group and then none can give "b7-0.a".
QString randomLabels(QRandomGenerator& random)
{
    const QStringList runs = {"a", "b7", "Z", "0"};
    const QStringList hyphenRuns = {"a", "b7", "\u200c", "x\u200b"};
    QString labels;
    const int count = 1 + int(random.bounded(3));
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            labels += QLatin1Char('.');
        labels += pick(random, runs);
        const int groups = int(random.bounded(3));
        for (int g = 0; g < groups; ++g)
            labels += QLatin1Char('-') + pick(random, i > 0 ? hyphenRuns : runs);
    }
    return labels;
}

// Wraps a pattern so that the match reports success when the pattern itself
// finished, matching or not, within `steps` engine steps, and failure when the
// engine had to give up. Counts work instead of time.
QRegularExpression finishesWithin(const QRegularExpression& pattern, int steps)
{
    // The alternative (?s:.*) matches any text once the pattern's own attempt ends, so hasMatch is
    // true whether the pattern matched or not. Only reaching LIMIT_MATCH makes the whole match
    // fail. \A and \z make both alternatives span the entire text, and the original options are
    // carried over so the wrapped pattern reads the same way.
    return QRegularExpression(
        QStringLiteral("(*LIMIT_MATCH=%1)\\A(?:(?:%2)|(?s:.*))\\z").arg(steps).arg(pattern.pattern()),
        pattern.patternOptions());
}

} // namespace

void TestLinkPatterns::acceptsTheSameLinksAsTheNestedGrammar()
{
    // The reference grammar decides the expected answer for each text; its validity is checked so
    // a broken reference cannot turn the comparison into agreement on nothing.
    const QRegularExpression& nested = backtrackinggrammars::link();
    QVERIFY(nested.isValid());
    const QStringList tokens = {"a", "-", ".", "@", "/", "?", "\u200c", "\u200b", "_", ":", "\n", " ", "Q"};
    // Unknown and empty schemes are included so that scheme handling is compared as well.
    const QStringList schemes = {"qel://", "fenn://", "x://", "://"};
    const QStringList tails = {"", "/", "?", "/?k=v", "?\n", "//"};
    // A fixed seed makes the 40000 texts identical on every run, so a reported text can be
    // reproduced.
    QRandomGenerator random(2104);
    int accepted = 0;
    for (int i = 0; i < 40000; ++i) {
        const QString text = mutated(random,
                                     pick(random, schemes) + randomLabels(random) + QLatin1Char('@') +
                                         randomLabels(random) + pick(random, tails),
                                     tokens);
        const bool expected = nested.match(text).hasMatch();
        QVERIFY2(linkgrammar::linkPattern().match(text).hasMatch() == expected, qPrintable(text));
        // The bool adds as 0 or 1, counting the texts the reference accepted.
        accepted += expected;
    }
    // Both outcomes were exercised.
    QVERIFY2(accepted > 5000 && accepted < 35000, qPrintable(QString::number(accepted)));
}

void TestLinkPatterns::acceptsTheSameParamsAsThePlainGrammar()
{
    const QRegularExpression& plain = backtrackinggrammars::params();
    const QStringList tokens = {"k", "=", "&", "^", " ", "\n", "%"};
    const QStringList parts = {"k", "v", "=", "^", "kv"};
    QRandomGenerator random(1104);
    int accepted = 0;
    for (int i = 0; i < 40000; ++i) {
        QString pairs;
        const int count = 1 + int(random.bounded(3));
        for (int p = 0; p < count; ++p)
            pairs += (p > 0 ? "&" : "") + pick(random, parts) + "=" + pick(random, parts);
        const QString text = mutated(random, pairs, tokens);
        const bool expected = plain.match(text).hasMatch();
        QVERIFY2(linkgrammar::paramsPattern().match(text).hasMatch() == expected, qPrintable(text));
        accepted += expected;
    }
    QVERIFY2(accepted > 5000 && accepted < 35000, qPrintable(QString::number(accepted)));
}

void TestLinkPatterns::wholeText_data()
{
    // linkPattern selects which of the two patterns the row applies to.
    QTest::addColumn<bool>("linkPattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");

    QTest::addRow("link") << true << "qel://a@b/?x" << true;
    // A newline after the host is rejected, while the next rows show that newlines are accepted
    // anywhere in a query.
    QTest::addRow("link with final newline") << true << "qel://a@b\n" << false;
    QTest::addRow("query text may end in a newline, as any character") << true << "qel://a@b/?x=1\n" << true;
    QTest::addRow("link with newline inside the query") << true << "qel://a@b/?x\ny" << true;
    QTest::addRow("link with leading text") << true << " qel://a@b" << false;
    QTest::addRow("link with trailing text") << true << "qel://a@b c" << false;
    QTest::addRow("params") << false << "a=b&c=d" << true;
    // The params pattern accepts a single final newline after a value, but the next row shows it
    // is rejected when it ends a key.
    QTest::addRow("params with final newline") << false << "a=b&c=d\n" << true;
    QTest::addRow("params with final newline in the key") << false << "a=b&c\n" << false;
    QTest::addRow("params with trailing text") << false << "a=b&" << false;
}

void TestLinkPatterns::wholeText()
{
    QFETCH(bool, linkPattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);

    const QRegularExpression& pattern =
        linkPattern ? linkgrammar::linkPattern() : linkgrammar::paramsPattern();
    QCOMPARE(pattern.match(text).hasMatch(), matches);
}

void TestLinkPatterns::nearMissIsRejectedWithBoundedWork_data()
{
    QTest::addColumn<bool>("linkPattern");
    QTest::addColumn<QString>("text");

    // Inputs of about 5000 characters are long enough that an exponential backtracker would run
    // out of any budget proportional to the length.
    const QString letters(5000, QLatin1Char('a'));
    QTest::addRow("user part, then a bad character") << true << "qel://" + letters + "@h!";
    QTest::addRow("host, then a bad character") << true << "qel://u@" + letters + "!";
    QTest::addRow("user and host, then a lone question mark")
        << true << "qel://" + letters + "@" + letters + "?";
    QTest::addRow("no at sign") << true << "qel://" + letters + "!";
    // The last label ends in a hyphen before the at sign, and a bad character follows the host.
    QTest::addRow("hyphen groups, then a bad character")
        << true << "qel://" + QString("a-").repeated(2500) + "@h!";
    QTest::addRow("dotted labels, then a bad character")
        << true << "qel://" + QString("a.").repeated(2500) + "a@h!";
    // Five hundred valid pairs come before the failing key, so a backtracker has many earlier
    // splits to retry.
    QTest::addRow("params, caret in the last key") << false << QString("key=value&").repeated(500) + "k^=v";
    QTest::addRow("params, empty last value") << false << QString("key=value&").repeated(500) + "k=";
}

void TestLinkPatterns::nearMissIsRejectedWithBoundedWork()
{
    QFETCH(bool, linkPattern);
    QFETCH(QString, text);

    // A pattern that backtracks through nested repetitions exhausts any budget
    // proportional to the length here (it needs exponentially many steps, and
    // would hang an engine without a step limit); ours needs a few per character.
    const QRegularExpression& pattern =
        linkPattern ? linkgrammar::linkPattern() : linkgrammar::paramsPattern();
    // The plain rejection is checked first, so the bounded success below can only mean the
    // rejection finished within budget, not that the pattern matched.
    QVERIFY(!pattern.match(text).hasMatch());
    // For the first row, the text is 6 + 5000 + 3 = 5009 characters, so the limit is 100180 steps.
    const QRegularExpression bounded = finishesWithin(pattern, 20 * text.size());
    QVERIFY(bounded.isValid());
    // A match here means the pattern's attempt ended before the step limit was reached.
    QVERIFY(bounded.match(text).hasMatch());
}

void TestLinkPatterns::longTextIsMatched_data()
{
    QTest::addColumn<bool>("linkPattern");
    QTest::addColumn<QString>("text");

    // "a.b-c" repeated 200000 times is 1000000 characters, all in the user part.
    QTest::addRow("link with a million-character user part")
        << true << "qel://" + QString("a.b-c").repeated(200000) + "@h/?x";
    QTest::addRow("link with a million-character query") << true << "qel://u@h/?" + QString(1000000, 'x');
    // The text is 100000 copies of "k=v&" plus a final "k=v", 400003 characters in all.
    QTest::addRow("params with a hundred thousand pairs")
        << false << QString("k=v&").repeated(100000) + "k=v";
}

void TestLinkPatterns::longTextIsMatched()
{
    QFETCH(bool, linkPattern);
    QFETCH(QString, text);

    // Plain repetitions keep one engine frame per repetition and fail on long
    // text once the engine's stack runs out.
    const QRegularExpression& pattern =
        linkPattern ? linkgrammar::linkPattern() : linkgrammar::paramsPattern();
    QVERIFY(pattern.match(text).hasMatch());
}

KESTRANE_TEST_MAIN(TestLinkPatterns)
#include "tst_linkpatterns.moc"
