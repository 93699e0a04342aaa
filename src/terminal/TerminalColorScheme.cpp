/*
 * Builds colour-scheme text from a theme and writes it, once per distinct text, into a temporary
 * folder shared by the whole process. colorSchemeFile keeps a static text-to-path table, so a
 * repeated theme gets the same path without touching the disk. The folder is created on first use;
 * if that fails, every call returns an empty path.
 */
#include "terminal/TerminalColorScheme.h"

#include "servers/AtomicFile.h"
#include "terminal/TerminalLogging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include <memory>

namespace {

// Appends one section, e.g. "[Background]" followed by "Color=30,30,46" for red 30, green 30, blue
// 46; the alpha channel is not written.
void appendEntry(QByteArray& text, const char* name, const QColor& color)
{
    text += '[';
    text += name;
    text += "]\nColor=";
    text += QByteArray::number(color.red()) + ',' + QByteArray::number(color.green()) + ','
        + QByteArray::number(color.blue());
    text += "\n\n";
}

QTemporaryDir* schemeFolder()
{
    // Initialised once, on the first call; the QTemporaryDir removes its folder when this static
    // is destroyed at exit.
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1String("/corvane-terminal-XXXXXX"));
        if (!dir->isValid())
            qCWarning(lcTerminal) << "cannot create the colour-scheme folder:" << dir->errorString();
        return dir;
    }();
    return folder->isValid() ? folder.get() : nullptr;
}

} // namespace

QByteArray colorSchemeText(const TerminalTheme& theme)
{
    QByteArray text = "[General]\nDescription=Corvane\nOpacity=1\n\n";
    appendEntry(text, "Background", theme.background);
    appendEntry(text, "BackgroundIntense", theme.background);
    appendEntry(text, "Foreground", theme.foreground);
    appendEntry(text, "ForegroundIntense", theme.foreground);
    // Palette entries 0–7 are the normal colours and 8–15 the intense ones: i = 3 writes Color3
    // from palette[3] and Color3Intense from palette[11].
    for (int i = 0; i < 8; ++i) {
        const QByteArray normal = "Color" + QByteArray::number(i);
        const QByteArray intense = normal + "Intense";
        appendEntry(text, normal.constData(), theme.palette[std::size_t(i)]);
        appendEntry(text, intense.constData(), theme.palette[std::size_t(i + 8)]);
    }
    return text;
}

QString colorSchemeFile(const TerminalTheme& theme)
{
    static QHash<QByteArray, QString> written;
    const QByteArray text = colorSchemeText(theme);
    // The key is the whole generated text, so two themes with identical colours share one file.
    if (const auto found = written.constFind(text); found != written.constEnd())
        return *found;

    QTemporaryDir* folder = schemeFolder();
    if (!folder)
        return {};
    // The scheme's name is the file's base name; QTermWidget caches schemes by name for the life of
    // the process, so a name never stands for two different contents.
    const QString name = QLatin1String("Corvane-")
        + QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(16));
    const QString path = folder->filePath(name + QLatin1String(".colorscheme"));
    if (const auto result = writeFileAtomically(path, text); !result) {
        qCWarning(lcTerminal) << "cannot write a colour scheme:" << result.error().description();
        return {};
    }
    // Recorded only after a successful write, so a failed write is attempted again on the next
    // call.
    written.insert(text, path);
    return path;
}
