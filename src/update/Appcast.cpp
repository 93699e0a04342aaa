/*
 * Reads an RSS appcast into release items and orders version strings. parseAppcast walks rss,
 * channel and item elements and gathers each item's fields into a RawItem through readItem. toItem
 * then keeps only items with no channel tag, for Linux or no stated platform, that have a version
 * and an https download link. compareVersions splits versions at dots and compares each part by
 * its numeric prefix, then by its suffix, and newestItem uses it to pick the highest version.
 */
#include "Appcast.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {

// The namespace URI of the version, channel and enclosure attributes; it is matched exactly.
const QString sparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

// The raw text of one item before trimming or checks; an empty string means the field was absent.
struct RawItem {
    QString title;
    QString link;
    QString version;
    QString shortVersion;
    QString releaseNotesLink;
    QString channel;
    QString enclosureUrl;
    QString enclosureVersion;
    QString enclosureShortVersion;
    QString enclosureOs;
};

std::optional<QUrl> httpsUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<AppcastItem> toItem(const RawItem& raw)
{
    // Items tagged with any channel are skipped; only untagged ones count.
    if (!raw.channel.isEmpty())
        return std::nullopt;
    // An item with no os attribute counts for every platform.
    if (!raw.enclosureOs.isEmpty() && raw.enclosureOs != QLatin1String("linux"))
        return std::nullopt;
    // The version element wins over the enclosure attribute.
    const QString version = (raw.version.isEmpty() ? raw.enclosureVersion : raw.version).trimmed();
    if (version.isEmpty())
        return std::nullopt;
    std::optional<QUrl> download = httpsUrl(raw.enclosureUrl);
    // Falls back to the item link when the enclosure URL is missing or not https.
    if (!download)
        download = httpsUrl(raw.link);
    if (!download)
        return std::nullopt;
    QString display = (raw.shortVersion.isEmpty() ? raw.enclosureShortVersion : raw.shortVersion).trimmed();
    if (display.isEmpty())
        display = version;
    // A release-notes link that is not https becomes nullopt rather than rejecting the item.
    return AppcastItem { version, display, raw.title.trimmed(), *download, httpsUrl(raw.releaseNotesLink) };
}

void readItem(QXmlStreamReader& reader, RawItem& raw)
{
    while (reader.readNextStartElement()) {
        const bool sparkle = reader.namespaceUri() == sparkleNamespace;
        const QStringView name = reader.name();
        // The enclosure's url attribute has no namespace, while the other three attributes are in
        // the sparkle namespace. If an item has several enclosures the last one wins, as do
        // repeated elements below.
        if (name == QLatin1String("enclosure") && reader.namespaceUri().isEmpty()) {
            const QXmlStreamAttributes attributes = reader.attributes();
            raw.enclosureUrl = attributes.value(QString(), QStringLiteral("url")).toString();
            raw.enclosureVersion = attributes.value(sparkleNamespace, QStringLiteral("version")).toString();
            raw.enclosureShortVersion
                = attributes.value(sparkleNamespace, QStringLiteral("shortVersionString")).toString();
            raw.enclosureOs = attributes.value(sparkleNamespace, QStringLiteral("os")).toString();
            reader.skipCurrentElement();
        } else if (!sparkle && reader.namespaceUri().isEmpty() && name == QLatin1String("title")) {
            // Text inside child elements is included, so markup within a title does not stop the
            // read.
            raw.title = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (!sparkle && reader.namespaceUri().isEmpty() && name == QLatin1String("link")) {
            raw.link = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (sparkle && name == QLatin1String("version")) {
            raw.version = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (sparkle && name == QLatin1String("shortVersionString")) {
            raw.shortVersion = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (sparkle && name == QLatin1String("releaseNotesLink")) {
            raw.releaseNotesLink = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (sparkle && name == QLatin1String("channel")) {
            raw.channel = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else {
            // Unknown elements are skipped whole, together with their children.
            reader.skipCurrentElement();
        }
    }
}

// Digits and non-digits compared run by run, digits by value, so that "beta10" > "beta9".
int compareNatural(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Digit runs on both sides are compared as numbers after dropping leading zeros, first by
        // length and then digit by digit; e.g. "007" equals "7", and "12" beats "9" on length.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QStringView x = a.mid(i, ei - i), y = b.mid(j, ej - j);
            // Keeps at least one digit, so "000" becomes "0" and not empty.
            while (x.size() > 1 && x.front() == u'0')
                x = x.mid(1);
            while (y.size() > 1 && y.front() == u'0')
                y = y.mid(1);
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int order = x.compare(y); order != 0)
                return order < 0 ? -1 : 1;
            i = ei;
            j = ej;
        } else {
            // Other characters compare by UTF-16 value, so the comparison is case-sensitive.
            if (a[i] != b[j])
                return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // When one side runs out first, the longer one is greater; e.g. "rc1a" > "rc1".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

struct Component {
    QStringView number; // leading digits without leading zeros; empty counts as 0
    QStringView suffix;
};

// E.g. "007rc1" gives number "7" and suffix "rc1", "rc1" gives an empty number, and "0" gives an
// empty number and suffix, the same as a missing component.
Component splitComponent(QStringView text)
{
    qsizetype end = 0;
    while (end < text.size() && text[end].isDigit())
        ++end;
    QStringView number = text.left(end);
    while (!number.isEmpty() && number.front() == u'0')
        number = number.mid(1);
    return { number, text.mid(end) };
}

int compareComponents(const Component& a, const Component& b)
{
    // Without leading zeros, the longer number is larger and equal lengths compare digit by digit;
    // e.g. "10" > "9".
    if (a.number.size() != b.number.size())
        return a.number.size() < b.number.size() ? -1 : 1;
    if (const int order = a.number.compare(b.number); order != 0)
        return order < 0 ? -1 : 1;
    if (a.suffix.isEmpty() != b.suffix.isEmpty())
        return a.suffix.isEmpty() ? 1 : -1; // a suffix marks a pre-release
    return compareNatural(a.suffix, b.suffix);
}

QStringView withoutPrefix(QStringView version)
{
    version = version.trimmed();
    // Only one leading v or V is removed.
    if (!version.isEmpty() && (version.front() == u'v' || version.front() == u'V'))
        version = version.mid(1);
    return version;
}

} // namespace

std::expected<std::vector<AppcastItem>, UpdateError> parseAppcast(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    std::vector<AppcastItem> items;
    bool sawChannel = false;
    // Only a root named rss is searched; any other root finds no channel and so returns the
    // not-an-appcast error.
    if (reader.readNextStartElement() && reader.name() == QLatin1String("rss")) {
        while (reader.readNextStartElement()) {
            // Items from every channel element are gathered into one list.
            if (reader.name() != QLatin1String("channel")) {
                reader.skipCurrentElement();
                continue;
            }
            sawChannel = true;
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("item") && reader.namespaceUri().isEmpty()) {
                    RawItem raw;
                    readItem(reader, raw);
                    // Items that toItem rejects are dropped without an error.
                    if (auto item = toItem(raw))
                        items.push_back(std::move(*item));
                } else {
                    reader.skipCurrentElement();
                }
            }
        }
    }
    // A read error comes first and discards any items already collected.
    if (reader.hasError())
        return std::unexpected(UpdateError(QStringLiteral("The update feed could not be read: %1 (line %2).")
                                               .arg(reader.errorString())
                                               .arg(reader.lineNumber())));
    if (!sawChannel)
        return std::unexpected(UpdateError(QStringLiteral("The update feed is not an appcast.")));
    return items;
}

int compareVersions(const QString& a, const QString& b)
{
    // E.g. "v1.2" against "1.2.0": the missing third part is an empty Component, equal to "0", so
    // the two compare equal; "1.0beta" is less than "1.0" because its suffix marks a pre-release.
    const QStringList left = withoutPrefix(a).toString().split(u'.');
    const QStringList right = withoutPrefix(b).toString().split(u'.');
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const Component x = i < left.size() ? splitComponent(left[i]) : Component {};
        const Component y = i < right.size() ? splitComponent(right[i]) : Component {};
        if (const int order = compareComponents(x, y); order != 0)
            return order;
    }
    return 0;
}

std::optional<AppcastItem> newestItem(const std::vector<AppcastItem>& items)
{
    const AppcastItem* newest = nullptr;
    for (const AppcastItem& item : items) {
        // Only a strictly greater version replaces the current pick, so among equal versions the
        // first item is kept; an empty list gives nullopt.
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = &item;
    }
    if (!newest)
        return std::nullopt;
    return *newest;
}
