/*
 * Checks the appcast parser and version comparison from update/Appcast.h against handwritten
 * feeds. feed() wraps item fragments in an RSS channel, so each data row spells out only its
 * items. parseItems and releaseNotesAndTitle inspect what parseAppcast keeps from each item.
 * brokenFeeds expects an error that carries a description. newestItem combines parsing with
 * version ordering.
 */
#include "update/Appcast.h"

#include "TestRegistry.h"

#include <QTest>

namespace {

// The items go between the channel title and the closing tags. The empty literal pieces add
// nothing.
QByteArray feed(const QByteArray& items)
{
    return "<?xml version='1.0' encoding='utf-8'?>\n"
           "<rss version='2.0' xmlns:sparkle='http://www.andymatuschak.org/xml-namespaces/sparkle'>\n"
           "<channel>\n"
           "<title>Corvane</title>\n"
           ""
        + items
        + "\n"
          "</channel>\n"
          "</rss>\n"
          "";
}

} // namespace

class TestAppcast : public QObject {
    Q_OBJECT

private slots:
    // order is the sign of compareVersions(a, b): 1 means a is newer, -1 older, 0 equal.
    void compareVersions_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("order");
        QTest::addRow("equal") << QByteArray("1.2.3") << QByteArray("1.2.3") << 0;
        // Compared as numbers, 10 is greater than 9, even though "1.10" sorts before "1.9" as
        // text.
        QTest::addRow("numeric, not textual") << QByteArray("1.10") << QByteArray("1.9") << 1;
        // 1.2 equals 1.2.0 because the absent third part counts as 0. 1.2.1 beats 1.2 because its
        // extra part is 1.
        QTest::addRow("missing component is zero") << QByteArray("1.2") << QByteArray("1.2.0") << 0;
        QTest::addRow("longer is newer when not zero") << QByteArray("1.2.1") << QByteArray("1.2") << 1;
        QTest::addRow("pre-release before release") << QByteArray("1.0-beta1") << QByteArray("1.0") << -1;
        QTest::addRow("pre-releases in natural order") << QByteArray("1.0-beta10") << QByteArray("1.0-beta9") << 1;
        QTest::addRow("leading zeros") << QByteArray("1.02") << QByteArray("1.2") << 0;
        QTest::addRow("v prefix") << QByteArray("v2.0") << QByteArray("1.9.9") << 1;
        // These components have 20 digits and exceed the 64-bit unsigned range, yet they must
        // still order correctly.
        QTest::addRow("huge components") << QByteArray("1.99999999999999999999") << QByteArray("1.99999999999999999998")
                                         << 1;
        // The unreadable "x" ranks below 0.1, and the empty string equals "0".
        QTest::addRow("garbage against a number") << QByteArray("x") << QByteArray("0.1") << -1;
        QTest::addRow("empty") << QByteArray("") << QByteArray("0") << 0;
    }
    void compareVersions()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, order);
        QCOMPARE(::compareVersions(QString::fromUtf8(a), QString::fromUtf8(b)), order);
        // Swapping the arguments must negate the result, so every row also checks symmetry.
        QCOMPARE(::compareVersions(QString::fromUtf8(b), QString::fromUtf8(a)), -order);
    }

    // Which items of a feed count, and what is read from each.
    void parseItems_data()
    {
        // The expected versions are written as version/displayVersion and the links as the
        // download link's text. They list only the items that are kept, in feed order.
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<QByteArrayList>("versions");
        QTest::addColumn<QByteArrayList>("links");

        // The version comes from its element, the display version from the short version string,
        // and the link from the enclosure url.
        QTest::addRow("element version, enclosure link")
            << QByteArray("<item><title>Corvane 1.1</title><sparkle:version>1.1</sparkle:version>\n"
                          "<sparkle:shortVersionString>1.1 (spring)</sparkle:shortVersionString>\n"
                          "<enclosure url='https://example.org/corvane_1.1_amd64.deb' length='1' "
                          "type='application/vnd.debian.binary-package'/></item>")
            << QByteArrayList { "1.1/1.1 (spring)" } << QByteArrayList { "https://example.org/corvane_1.1_amd64.deb" };
        // With no short version string, the display version repeats the version (2.0/2.0). The
        // link element is used when the enclosure has no url, and os linux is accepted.
        QTest::addRow("enclosure attributes, link element as fallback")
            << QByteArray("<item><link>https://example.org/releases/2.0</link>\n"
                          "<enclosure sparkle:version='2.0' sparkle:os='linux'/></item>")
            << QByteArrayList { "2.0/2.0" } << QByteArrayList { "https://example.org/releases/2.0" };
        // Of three items only 1.0 is kept, because an os of macos and a beta channel each exclude
        // an item.
        QTest::addRow("other platforms and channels skipped")
            << QByteArray("<item><sparkle:version>3.0</sparkle:version><enclosure url='https://e.org/a.dmg' "
                          "sparkle:os='macos'/></item>\n"
                          "<item><sparkle:version>3.1</sparkle:version><sparkle:channel>beta</"
                          "sparkle:channel><link>https://e.org/b</link></item>\n"
                          "<item><sparkle:version>1.0</sparkle:version><link>https://e.org/c</link></item>")
            << QByteArrayList { "1.0/1.0" } << QByteArrayList { "https://e.org/c" };
        // An item needs both a version and an https link, so the plain http and javascript links
        // are dropped and the list is empty.
        QTest::addRow("no version or no https link skipped")
            << QByteArray("<item><link>https://e.org/a</link></item>\n"
                          "<item><sparkle:version>2.0</sparkle:version><link>http://e.org/plain</link></item>\n"
                          "<item><sparkle:version>2.1</sparkle:version><link>javascript:alert(1)</link></item>")
            << QByteArrayList {} << QByteArrayList {};
        // The whitespace around the version and link text is trimmed. The CDATA, pubDate and
        // nested unknown elements do not disturb parsing.
        QTest::addRow("unknown elements ignored") << QByteArray(
            "<item><description><![CDATA[<b>news</b>]]></description><pubDate>x</pubDate>\n"
            "<sparkle:version> 0.2 </sparkle:version><link> https://e.org/d </link><other><nested/></other></item>")
                                                  << QByteArrayList { "0.2/0.2" }
                                                  << QByteArrayList { "https://e.org/d" };
    }
    void parseItems()
    {
        QFETCH(QByteArray, items);
        QFETCH(QByteArrayList, versions);
        QFETCH(QByteArrayList, links);
        const auto parsed = parseAppcast(feed(items));
        // The ternary avoids calling error() on a successful result. On failure, the error
        // description becomes the test message.
        QVERIFY2(parsed, qPrintable(parsed ? QString() : parsed.error().description()));
        QByteArrayList gotVersions, gotLinks;
        for (const AppcastItem& item : *parsed) {
            gotVersions << QString(item.version + u'/' + item.displayVersion).toUtf8();
            gotLinks << item.downloadLink.toString().toUtf8();
        }
        QCOMPARE(gotVersions, versions);
        QCOMPARE(gotLinks, links);
    }

    void releaseNotesAndTitle()
    {
        // The title's spaces are trimmed. The file-scheme release notes link becomes nullopt while
        // its item is still kept, so two items come back.
        const auto parsed
            = parseAppcast(feed("<item><title> Corvane 1.2 </title><sparkle:version>1.2</sparkle:version>\n"
                                "<sparkle:releaseNotesLink>https://e.org/notes/1.2</"
                                "sparkle:releaseNotesLink><link>https://e.org/1.2</link></item>\n"
                                "<item><sparkle:version>1.3</sparkle:version><sparkle:releaseNotesLink>file:///etc/"
                                "passwd</sparkle:releaseNotesLink>\n"
                                "<link>https://e.org/1.3</link></item>"));
        QVERIFY(parsed && parsed->size() == 2);
        QCOMPARE(parsed->at(0).title, QStringLiteral("Corvane 1.2"));
        QCOMPARE(parsed->at(0).releaseNotesLink, QUrl(QStringLiteral("https://e.org/notes/1.2")));
        QCOMPARE(parsed->at(1).releaseNotesLink, std::nullopt);
    }

    void brokenFeeds_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("not XML") << QByteArray("{\"version\": \"1.0\"}");
        QTest::addRow("HTML page") << QByteArray("<html><body>Moved</body></html>");
        // Cut to 200 bytes, so the document ends inside an item with unclosed tags.
        QTest::addRow("truncated") << feed("<item><sparkle:version>1.0").left(200);
        // Each entity level multiplies the text by ten, so the title would expand to 4 × 100,000 =
        // 400,000 characters. The parser must return an error here.
        QTest::addRow("entity bomb") << QByteArray(
            "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>\n"
            "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>\n"
            "<!ENTITY e "
            "'&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>]><rss><channel><item><title>&e;&e;&e;&e;</title></item></channel></"
            "rss>");
    }
    void brokenFeeds()
    {
        QFETCH(QByteArray, document);
        const auto parsed = parseAppcast(document);
        QVERIFY(!parsed);
        // Every failure must carry a non-empty description.
        QVERIFY(!parsed.error().description().isEmpty());
    }

    void newestItem()
    {
        const auto parsed = parseAppcast(
            feed("<item><sparkle:version>1.9</sparkle:version><link>https://e.org/a</link></item>\n"
                 "<item><sparkle:version>1.10</sparkle:version><link>https://e.org/b</link></item>\n"
                 "<item><sparkle:version>1.10.0</sparkle:version><link>https://e.org/c</link></item>\n"
                 "<item><sparkle:version>1.10-rc1</sparkle:version><link>https://e.org/d</link></item>"));
        QVERIFY(parsed);
        // 1.10 and 1.10.0 compare equal and both beat 1.9 and 1.10-rc1. The expected link b shows
        // that the first of equally new items wins.
        const auto newest = ::newestItem(*parsed);
        QVERIFY(newest);
        QCOMPARE(newest->downloadLink, QUrl(QStringLiteral("https://e.org/b")));
        // An empty list has no newest item.
        QCOMPARE(::newestItem({}), std::nullopt);
    }
};

CORVANE_TEST(TestAppcast)
#include "TestAppcast.moc"
