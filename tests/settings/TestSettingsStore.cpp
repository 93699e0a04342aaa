/*
 * Tests the settings store, which reads and writes preferences through the QSettings object it is
 * built with. fieldValue and assignField map a field name to the store's getter or setter, so the
 * data tables can name fields as strings; enumerations travel as their raw strings. The tests
 * check the defaults on an empty file, lenient reading of hand-written lines where an unusable
 * value gives the default, that every setter reaches the file and the changed signal, and the
 * exact, case-sensitive raw value of each enumeration.
 */
#include "settings/EnvironmentTint.h"
#include "settings/SettingsStore.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The value of one preference by field name; enumerations as their raw value.
QVariant fieldValue(const SettingsStore& store, const QString& field)
{
    // The names match the strings in the data tables; a name found nowhere ends in qFatal, so a
    // misspelled row aborts the run instead of passing.
    if (field == QLatin1String("appAppearance"))
        return rawValue(store.appAppearance());
    if (field == QLatin1String("terminalAppearance"))
        return rawValue(store.terminalAppearance());
    if (field == QLatin1String("terminalFontName"))
        return store.terminalFontName();
    if (field == QLatin1String("terminalFontSize"))
        return store.terminalFontSize();
    if (field == QLatin1String("terminalCursorStyle"))
        return rawValue(store.terminalCursorStyle());
    if (field == QLatin1String("soundEnabled"))
        return store.soundEnabled();
    if (field == QLatin1String("notifyInBackground"))
        return store.notifyInBackground();
    if (field == QLatin1String("notifySessionEnded"))
        return store.notifySessionEnded();
    if (field == QLatin1String("mcpEnabled"))
        return store.mcpEnabled();
    if (field == QLatin1String("defaultAcceptAgentMessages"))
        return store.defaultAcceptAgentMessages();
    if (field == QLatin1String("usageSharingEnabled"))
        return store.usageSharingEnabled();
    qFatal("unknown field %s", qPrintable(field));
}

void assignField(SettingsStore& store, const QString& field, const QVariant& value)
{
    // Each parsed optional is dereferenced unchecked, so rows must give valid raw values for the
    // enumeration fields.
    if (field == QLatin1String("appAppearance"))
        store.setAppAppearance(*appAppearanceFromRawValue(value.toString()));
    else if (field == QLatin1String("terminalAppearance"))
        store.setTerminalAppearance(*terminalAppearanceFromRawValue(value.toString()));
    else if (field == QLatin1String("terminalFontName"))
        store.setTerminalFontName(value.toString());
    else if (field == QLatin1String("terminalFontSize"))
        store.setTerminalFontSize(value.toDouble());
    else if (field == QLatin1String("terminalCursorStyle"))
        store.setTerminalCursorStyle(*terminalCursorStyleFromRawValue(value.toString()));
    else if (field == QLatin1String("soundEnabled"))
        store.setSoundEnabled(value.toBool());
    else if (field == QLatin1String("notifyInBackground"))
        store.setNotifyInBackground(value.toBool());
    else if (field == QLatin1String("notifySessionEnded"))
        store.setNotifySessionEnded(value.toBool());
    else if (field == QLatin1String("mcpEnabled"))
        store.setMcpEnabled(value.toBool());
    else if (field == QLatin1String("defaultAcceptAgentMessages"))
        store.setDefaultAcceptAgentMessages(value.toBool());
    else if (field == QLatin1String("usageSharingEnabled"))
        store.setUsageSharingEnabled(value.toBool());
    else
        qFatal("unknown field %s", qPrintable(field));
}

} // namespace

// Each test case gets a new temporary directory and a new SettingsStore over a QSettings file in
// it.
class TestSettingsStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Each file is opened once under a fresh name: QSettings keeps a per-process cache keyed by
    // path that would otherwise hand back the typed values of an earlier writer instead of
    // parsing the text, which is what a new launch of Corvane sees.
    QString freshPath(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }

private slots:
    // QTest calls init before each test and each data row, so every row gets a new directory and
    // freshPath names never repeat across rows.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void emptyDefaultsGiveTheDefaults()
    {
        // An empty file, so every getter has to fall back to its default.
        QSettings defaults(freshPath("empty.conf"), QSettings::NativeFormat);
        const SettingsStore store(defaults);
        QCOMPARE(store.appAppearance(), AppAppearance::system);
        QCOMPARE(store.terminalAppearance(), TerminalAppearance::dark);
        QCOMPARE(store.terminalFontName(), QString());
        QCOMPARE(store.terminalFontSize(), 13.0);
        QCOMPARE(store.terminalCursorStyle(), TerminalCursorStyle::block);
        QCOMPARE(store.soundEnabled(), true);
        QCOMPARE(store.notifyInBackground(), false);
        QCOMPARE(store.notifySessionEnded(), false);
        QCOMPARE(store.mcpEnabled(), true);
        QCOMPARE(store.defaultAcceptAgentMessages(), true);
        QCOMPARE(store.usageSharingEnabled(), true);
    }

    void readsHandWrittenFile_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");

        const auto row = [](const char* name, const char* line, const char* field, const QVariant& expected) {
            QTest::addRow("%s", name) << QByteArray(line) << QString::fromLatin1(field) << expected;
        };
        // Non-positive, non-numeric, infinite and NaN sizes give the default 13; only a positive
        // finite value such as 9.5 is kept.
        row("font size 0", "cv.terminalFontSize=0", "terminalFontSize", 13.0);
        row("font size -4", "cv.terminalFontSize=-4", "terminalFontSize", 13.0);
        row("font size 9.5", "cv.terminalFontSize=9.5", "terminalFontSize", 9.5);
        row("font size text", "cv.terminalFontSize=large", "terminalFontSize", 13.0);
        row("font size inf", "cv.terminalFontSize=inf", "terminalFontSize", 13.0);
        row("font size nan", "cv.terminalFontSize=nan", "terminalFontSize", 13.0);
        // Raw values match case-sensitively: "Dark" and "auto" are not valid, so both give the
        // default dark.
        row("terminal Dark", "cv.terminalAppearance=Dark", "terminalAppearance", QStringLiteral("dark"));
        row("terminal auto", "cv.terminalAppearance=auto", "terminalAppearance", QStringLiteral("dark"));
        row("terminal light", "cv.terminalAppearance=light", "terminalAppearance", QStringLiteral("light"));
        row("terminal followApp", "cv.terminalAppearance=followApp", "terminalAppearance", QStringLiteral("followApp"));
        row("app dark", "cv.appAppearance=dark", "appAppearance", QStringLiteral("dark"));
        // The quoted value with a leading space and the comma list are both rejected, so the
        // appearance stays system.
        row("app padded", "cv.appAppearance=\" dark\"", "appAppearance", QStringLiteral("system"));
        row("app list", "cv.appAppearance=dark, light", "appAppearance", QStringLiteral("system"));
        row("cursor underline", "cv.terminalCursorStyle=underline", "terminalCursorStyle", QStringLiteral("underline"));
        row("cursor Bar", "cv.terminalCursorStyle=Bar", "terminalCursorStyle", QStringLiteral("block"));
        row("font name", "cv.terminalFontName=Fira Code", "terminalFontName", QStringLiteral("Fira Code"));
        // QSettings reads an unquoted comma as a list, which is not accepted as a font name and
        // gives the empty default.
        row("font name list", "cv.terminalFontName=a, b", "terminalFontName", QString());
        // Only the exact text "true" or "false" counts; with a default of true, "no", "FALSE", "0"
        // and the empty value all stay true.
        row("sound false", "cv.soundEnabled=false", "soundEnabled", false);
        row("sound no", "cv.soundEnabled=no", "soundEnabled", true);
        row("sound FALSE", "cv.soundEnabled=FALSE", "soundEnabled", true);
        row("sound 0", "cv.soundEnabled=0", "soundEnabled", true);
        row("sound empty", "cv.soundEnabled=", "soundEnabled", true);
        row("background true", "cv.notifyInBackground=true", "notifyInBackground", true);
        // With a default of false, "1" and "yes" stay false.
        row("background 1", "cv.notifyInBackground=1", "notifyInBackground", false);
        row("background yes", "cv.notifyInBackground=yes", "notifyInBackground", false);
        row("ended true", "cv.notifySessionEnded=true", "notifySessionEnded", true);
        row("mcp false", "cv.mcpEnabled=false", "mcpEnabled", false);
        row("accept false", "cv.defaultAcceptAgentMessages=false", "defaultAcceptAgentMessages", false);
        row("usage list", "cv.usageSharingEnabled=false, true", "usageSharingEnabled", true);
    }

    void readsHandWrittenFile()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);

        const QString path = freshPath("hand.conf");
        // The key goes under [General], where QSettings reads keys that are not in a group.
        QVERIFY(testsupport::writeFile(path, "[General]\n" + line + '\n'));
        QSettings defaults(path, QSettings::NativeFormat);
        const SettingsStore store(defaults);
        QCOMPARE(fieldValue(store, field), expected);
    }

    void writesEveryAssignment_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("line");

        const auto row = [](const char* field, const QVariant& value, const char* line) {
            QTest::addRow("%s", field) << QString::fromLatin1(field) << value << QByteArray(line);
        };
        // Each value differs from the field's default, so the first assignment is a real change.
        row("appAppearance", QStringLiteral("light"), "cv.appAppearance=light");
        row("terminalAppearance", QStringLiteral("followApp"), "cv.terminalAppearance=followApp");
        row("terminalFontName", QStringLiteral("DejaVu Sans Mono"), "cv.terminalFontName=DejaVu Sans Mono");
        row("terminalFontSize", 9.5, "cv.terminalFontSize=9.5");
        row("terminalCursorStyle", QStringLiteral("underline"), "cv.terminalCursorStyle=underline");
        row("soundEnabled", false, "cv.soundEnabled=false");
        row("notifyInBackground", true, "cv.notifyInBackground=true");
        row("notifySessionEnded", true, "cv.notifySessionEnded=true");
        row("mcpEnabled", false, "cv.mcpEnabled=false");
        row("defaultAcceptAgentMessages", false, "cv.defaultAcceptAgentMessages=false");
        row("usageSharingEnabled", false, "cv.usageSharingEnabled=false");
    }

    // Both assignments, the second one unchanged, reach the file and the change signal; a copy
    // of the file, read as a new launch would read it, gives the value back.
    void writesEveryAssignment()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, line);

        const QString path = freshPath("written.conf");
        QSettings defaults(path, QSettings::NativeFormat);
        SettingsStore store(defaults);
        QSignalSpy changed(&store, &SettingsStore::changed);

        assignField(store, field, value);
        QCOMPARE(changed.count(), 1);
        QVERIFY2(testsupport::readFile(path).contains(line), testsupport::readFile(path).constData());

        // With the file removed, assigning the same value again must still signal and write it
        // back.
        QVERIFY(QFile::remove(path));
        assignField(store, field, value);
        QCOMPARE(changed.count(), 2);
        QVERIFY2(testsupport::readFile(path).contains(line), "the unchanged assignment was not written");
        QCOMPARE(fieldValue(store, field), value);

        // A copy under a new name is read as a new launch would read it, avoiding the per-process
        // cache described at freshPath.
        const QString copy = freshPath("copy.conf");
        QVERIFY(QFile::copy(path, copy));
        QSettings reread(copy, QSettings::NativeFormat);
        QCOMPARE(fieldValue(SettingsStore(reread), field), value);
    }

    void rawValues()
    {
        // Works for any enumeration's list and joins the raw strings in the list's order.
        const auto raws = [](const auto& cases) {
            QStringList list;
            for (const auto value : cases)
                list << rawValue(value);
            return list.join(QLatin1Char(' '));
        };
        QCOMPARE(raws(allAppAppearances()), QStringLiteral("system light dark"));
        QCOMPARE(raws(allTerminalAppearances()), QStringLiteral("dark light followApp"));
        QCOMPARE(raws(allTerminalCursorStyles()), QStringLiteral("block bar underline"));
        QCOMPARE(raws(allEnvironmentTints()), QStringLiteral("blue purple pink orange green teal"));

        QVERIFY(environmentTintFromRawValue(u"teal") == EnvironmentTint::teal);
        QVERIFY(terminalAppearanceFromRawValue(u"followApp") == TerminalAppearance::followApp);
        // Parsing is exact: a different case, an unknown name, the empty string and a trailing
        // space all give an empty optional.
        QVERIFY(!environmentTintFromRawValue(u"Teal"));
        QVERIFY(!environmentTintFromRawValue(u"red"));
        QVERIFY(!appAppearanceFromRawValue(u""));
        QVERIFY(!terminalAppearanceFromRawValue(u"followapp"));
        QVERIFY(!terminalCursorStyleFromRawValue(u"block "));
    }
};

CORVANE_TEST(TestSettingsStore)
#include "TestSettingsStore.moc"
