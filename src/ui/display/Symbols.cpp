/*
 * Maps symbol names to icons through a sorted compile-time table that gives each name a bundled
 * SVG file and, optionally, a desktop-theme icon name. symbolIcon finds the name by binary search.
 * When the desktop-theme flag is set and the theme has the mapped icon, it returns the theme icon;
 * otherwise it registers the bundled resources once and wraps the SVG path in a custom icon
 * engine. That engine renders the SVG, recolours every covered pixel with a single colour, and
 * stores the result in the global pixmap cache under a key made of resource, size and colour. The
 * theme flag is a file-level variable read on every lookup.
 */
#include "ui/display/Symbols.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <array>

namespace {

// One table row: the lookup name, the base name of the bundled SVG, and the theme icon name, which
// is empty when there is none.
struct SymbolEntry {
    const char* symbol;
    const char* bundled;
    const char* freedesktop;
};

// Sorted by symbol name for the binary search below.
constexpr auto symbolTable = std::to_array<SymbolEntry>({
    { "arrow.counterclockwise", "arrow-counterclockwise", "view-refresh" },
    { "arrow.down.left", "arrow-down-left", "" },
    { "arrow.triangle.branch", "diagram-2", "" },
    { "arrow.up.right", "arrow-up-right", "" },
    { "bell", "bell", "" },
    { "bell.fill", "bell-fill", "" },
    { "bolt.shield", "shield-fill-exclamation", "security-low" },
    { "brain", "lightbulb", "" },
    { "bubble.left.and.bubble.right", "chat-dots", "" },
    { "chart.bar.doc.horizontal", "file-bar-graph", "" },
    { "checkmark.circle.fill", "check-circle-fill", "emblem-ok" },
    { "chevron.down", "chevron-down", "go-down" },
    { "chevron.right", "chevron-right", "go-next" },
    { "circle.fill", "circle-fill", "" },
    { "clock", "clock", "document-open-recent" },
    { "cpu", "cpu", "" },
    { "doc.on.doc", "copy", "edit-copy" },
    { "exclamationmark.triangle.fill", "exclamation-triangle-fill", "dialog-warning" },
    { "folder", "folder", "folder" },
    { "folder.badge.plus", "folder-plus", "folder-new" },
    { "gearshape", "gear", "preferences-system" },
    { "gearshape.2", "gear-wide-connected", "" },
    { "hand.raised", "hand-index", "" },
    { "info.circle", "info-circle", "dialog-information" },
    { "number", "hash", "" },
    { "pencil", "pencil", "document-edit" },
    { "person.crop.circle", "person-circle", "avatar-default" },
    { "pin", "pin-angle", "" },
    { "plus", "plus-lg", "list-add" },
    { "plus.circle.fill", "plus-circle-fill", "list-add" },
    { "sidebar.trailing", "layout-sidebar-reverse", "" },
    { "terminal", "terminal", "utilities-terminal" },
    { "terminal.fill", "terminal-fill", "utilities-terminal" },
    { "text.bubble", "chat-left-text", "" },
    { "trash", "trash", "edit-delete" },
    { "wrench.and.screwdriver", "tools", "" },
    { "xmark.circle", "x-circle", "window-close" },
    { "xmark.circle.fill", "x-circle-fill", "window-close" },
});

// Stops the build if a row is added out of order, which would make the lower_bound search in
// findSymbol miss names.
static_assert(std::ranges::is_sorted(
    symbolTable, [](const SymbolEntry& a, const SymbolEntry& b) { return std::string_view(a.symbol) < b.symbol; }));

// Only icons created after a change see the new value; icons already handed out keep the engine or
// theme icon they were given.
bool followDesktopTheme = false;

const SymbolEntry* findSymbol(QStringView name)
{
    // Characters outside Latin-1 become '?', which no table name contains, so such names find
    // nothing.
    const QByteArray key = name.toLatin1();
    const auto* it = std::ranges::lower_bound(symbolTable, std::string_view(key.constData(), size_t(key.size())), {},
        [](const SymbolEntry& entry) { return std::string_view(entry.symbol); });
    // lower_bound returns the first row not less than the key, so only an exact match counts:
    // "bel" lands on "bell" but still returns null.
    if (it == symbolTable.end()
        || std::string_view(it->symbol) != std::string_view(key.constData(), size_t(key.size())))
        return nullptr;
    return it;
}

// Renders the SVG as a mask and fills it with one colour; the colour is resolved at paint
// time when none was given, so a palette change repaints icons in the new text colour.
class TintedSymbolEngine final : public QIconEngine {
public:
    TintedSymbolEngine(QString resource, QColor color)
        : m_resource(std::move(resource))
        , m_color(std::move(color))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // With no paint device a ratio of 1 is assumed.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The pixmap is requested in device pixels and then tagged with the ratio, so drawPixmap
        // maps it back onto rect in logical pixels.
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/) override
    {
        if (size.isEmpty())
            return {};
        // The colour is part of the cache key, so a palette change or the faded disabled variant
        // gets its own entry instead of reusing a stale one.
        const QColor color = effectiveColor(mode);
        const QString cacheKey = QStringLiteral("corvane-symbol:%1:%2x%3:%4")
                                     .arg(m_resource)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(color.rgba(), 8, 16);
        QPixmap cached;
        if (QPixmapCache::find(cacheKey, &cached))
            return cached;

        // The SVG is parsed again on every cache miss; cache hits skip the parsing entirely.
        QSvgRenderer renderer(m_resource);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // Keep the square glyph square inside a non-square request.
            const QSizeF natural = renderer.defaultSize().isEmpty() ? QSizeF(16, 16) : QSizeF(renderer.defaultSize());
            QSizeF fitted = natural.scaled(QSizeF(size), Qt::KeepAspectRatio);
            // The glyph is scaled to fit and then centred. For example, a 16x16 glyph in a 32x24
            // request becomes 24x24 and is offset by (4,0).
            const QRectF target(
                QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
            renderer.render(&painter, target);
            // SourceIn keeps the rendered glyph's alpha and replaces its colour, so only the
            // glyph's shape receives the fill.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), color);
        }
        QPixmap result = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(cacheKey, result);
        return result;
    }

    // Any requested size is reported as available, since the SVG is rendered to fit it.
    QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override { return size; }

    // The clone keeps the unresolved colour, so a copied icon still follows the palette.
    QIconEngine* clone() const override { return new TintedSymbolEngine(m_resource, m_color); }

    QString key() const override { return QStringLiteral("corvane-symbol"); }

private:
    QColor effectiveColor(QIcon::Mode mode) const
    {
        // An invalid colour means none was given, and the application palette's current text
        // colour is used at paint time.
        QColor color = m_color.isValid() ? m_color : QGuiApplication::palette().color(QPalette::WindowText);
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.35);
        return color;
    }

    QString m_resource;
    QColor m_color;
};

} // namespace

// Outside the anonymous namespace: the resource initialiser must be reachable by its plain name.
static bool loadSymbolResources()
{
    // The library is static: its resources register only when asked for.
    Q_INIT_RESOURCE(symbols);
    // The return value only exists so a function-local static can call this once.
    return true;
}

QIcon symbolIcon(QStringView symbolName, const QColor& color)
{
    const SymbolEntry* entry = findSymbol(symbolName);
    if (!entry)
        return {};
    // An empty theme name fails this test, so those symbols always use the bundled SVG. A theme
    // without the mapped icon also falls through to the bundled SVG.
    if (followDesktopTheme && *entry->freedesktop) {
        const QString themeName = QString::fromLatin1(entry->freedesktop);
        if (QIcon::hasThemeIcon(themeName))
            return QIcon::fromTheme(themeName);
    }
    // A function-local static runs the resource registration only on the first bundled lookup.
    static const bool resourcesLoaded = loadSymbolResources();
    Q_UNUSED(resourcesLoaded);
    // The returned icon owns the engine. The resource path comes from the bundled name:
    // "bell.fill" maps to the bell-fill SVG under the symbols prefix.
    return QIcon(new TintedSymbolEngine(
        QStringLiteral(":/corvane/symbols/%1.svg").arg(QString::fromLatin1(entry->bundled)), color));
}

bool hasSymbol(QStringView symbolName)
{
    return findSymbol(symbolName) != nullptr;
}

QString freedesktopIconName(QStringView symbolName)
{
    const SymbolEntry* entry = findSymbol(symbolName);
    // An entry without a theme name gives an empty string; an unknown name gives a null string.
    return entry ? QString::fromLatin1(entry->freedesktop) : QString();
}

void setSymbolsFollowDesktopTheme(bool follow)
{
    followDesktopTheme = follow;
}

bool symbolsFollowDesktopTheme()
{
    return followDesktopTheme;
}
