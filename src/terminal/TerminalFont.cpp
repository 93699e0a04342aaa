#include "terminal/TerminalFont.h"

#include "settings/SettingsStore.h"

#include <QFontDatabase>
#include <QFontInfo>

QFont terminalFontFor(const QString& name, double pointSize)
{
    if (!(pointSize > 0))
        pointSize = SettingsStore::defaultTerminalFontSize;
    if (!name.isEmpty() && QFontDatabase().hasFamily(name)) {
        QFont font(name);
        font.setPointSizeF(pointSize);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!QFontInfo(font).fixedPitch()) {
        // Platform themes without a fixed font (Qt's generic one, offscreen) answer with a
        // proportional family; fontconfig's "Monospace" alias names the desktop's choice.
        font = QFont(QStringLiteral("Monospace"));
        font.setStyleHint(QFont::TypeWriter);
    }
    font.setWeight(QFont::Normal);
    font.setPointSizeF(pointSize);
    return font;
}
