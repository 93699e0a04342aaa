/*
 * Checks writeFileAtomically against a real folder. Each test function gets a fresh QTemporaryDir
 * from init, writes through the function under test and reads the result back with the
 * test-support helpers. Besides the content, it checks three things. The folder must hold only the
 * expected names afterwards, so a temporary file left behind on success or failure shows up. A
 * symbolic link at the target must be replaced rather than followed. The resulting mode must
 * follow the requested FilePermissions and the process umask set by UmaskGuard.
 */
#include "servers/AtomicFile.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Lets FilePermissions be used as a QTest data column in permissions_data.
Q_DECLARE_METATYPE(FilePermissions)

namespace {

// Uses lstat, so it returns the permission bits of the path itself, not of a link target. The
// 07777 mask drops the file-type bits, and a failed lstat yields 0 so the comparison fails instead
// of reading an unset mode.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Every entry of the folder, hidden ones included, so that a left-over temporary file shows.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets the process-wide umask for its own lifetime and restores the previous mask, which umask
// returns, on destruction. Without the restore, one permissions row would change the mode of files
// created by every later row.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~UmaskGuard() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void writesWholeContent_data();
    void writesWholeContent();
    void replacesExistingContent();
    void replacesSymbolicLinkNotItsTarget();
    void permissions_data();
    void permissions();
    void missingFolderNamesThePath();
    void failureLeavesNoTemporaryFile();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAtomicFile::init()
{
    // Qt calls init before every test function and every data row, so each starts with an empty
    // folder; replacing the pointer deletes the previous folder.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestAtomicFile::writesWholeContent_data()
{
    QTest::addColumn<QByteArray>("contents");

    QTest::addRow("empty") << QByteArray();
    QTest::addRow("small JSON") << QByteArray(R"({"a":1})");
    // 3 MiB plus 17 bytes, so the size is not a whole number of MiB; the bytes vary with position,
    // so the content is not one repeated byte.
    QByteArray binary(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131) ^ (i >> 9));
    QTest::addRow("3 MiB binary") << binary;
}

void TestAtomicFile::writesWholeContent()
{
    QFETCH(QByteArray, contents);
    const QString path = m_dir->filePath(QStringLiteral("manager.json"));

    const auto written = writeFileAtomically(path, contents);
    QVERIFY2(written, qPrintable(written ? QString() : written.error().description()));
    QCOMPARE(testsupport::readFile(path), contents);
    // Only the target name may remain; a leftover temporary file would show here as an extra or
    // hidden entry.
    QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral("manager.json") });
}

void TestAtomicFile::replacesExistingContent()
{
    const QString path = m_dir->filePath(QStringLiteral("sessions.json"));
    QVERIFY(testsupport::writeFile(path, QByteArray(10000, 'o')));

    // Shorter content over a 10000-byte file must leave no tail of the old bytes: "short" must
    // read back as exactly five bytes.
    QVERIFY(writeFileAtomically(path, "short"));
    QCOMPARE(testsupport::readFile(path), QByteArray("short"));
    QVERIFY(writeFileAtomically(path, "second"));
    QCOMPARE(testsupport::readFile(path), QByteArray("second"));
    QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral("sessions.json") });
}

void TestAtomicFile::replacesSymbolicLinkNotItsTarget()
{
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere.txt"));
    const QString link = m_dir->filePath(QStringLiteral("settings.json"));
    QVERIFY(testsupport::writeFile(elsewhere, "precious"));
    QVERIFY(QFile::link(elsewhere, link));

    QVERIFY(writeFileAtomically(link, "new"));
    // The link itself becomes a regular file with the new content, while the file it pointed to
    // keeps its own bytes.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(link).isFile());
    QCOMPARE(testsupport::readFile(link), QByteArray("new"));
    QCOMPARE(testsupport::readFile(elsewhere), QByteArray("precious"));

    // A dangling link is replaced the same way, and nothing appears where it pointed.
    const QString dangling = m_dir->filePath(QStringLiteral("dangling.json"));
    const QString nowhere = m_dir->filePath(QStringLiteral("nowhere"));
    QVERIFY(QFile::link(nowhere, dangling));
    QVERIFY(writeFileAtomically(dangling, "x"));
    QVERIFY(!QFileInfo(dangling).isSymLink());
    QVERIFY(!QFileInfo::exists(nowhere));
}

void TestAtomicFile::permissions_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<FilePermissions>("permissions");
    QTest::addColumn<int>("expectedMode");

    // For standard the expected mode is 0666 with the umask bits cleared: 0666 & ~0022 = 0644, and
    // 0666 & ~0077 = 0600. Owner only stays 0600 whatever the umask, even 0277, which would
    // otherwise clear the owner's write bit and leave 0400.
    QTest::addRow("standard, umask 022") << 0022 << FilePermissions::standard << 0644;
    QTest::addRow("standard, umask 077") << 0077 << FilePermissions::standard << 0600;
    QTest::addRow("standard, umask 002") << 0002 << FilePermissions::standard << 0664;
    QTest::addRow("owner only, umask 022") << 0022 << FilePermissions::ownerOnly << 0600;
    QTest::addRow("owner only, umask 000") << 0000 << FilePermissions::ownerOnly << 0600;
    QTest::addRow("owner only, umask 277") << 0277 << FilePermissions::ownerOnly << 0600;
}

void TestAtomicFile::permissions()
{
    QFETCH(int, mask);
    QFETCH(FilePermissions, permissions);
    QFETCH(int, expectedMode);

    const QString path = m_dir->filePath(QStringLiteral("account.json"));
    // An existing file's wider mode is not kept.
    QVERIFY(testsupport::writeFile(path, "old"));
    // 0666 is wider than every expected mode, including 0664, so a mode carried over from the old
    // file would make the comparison fail.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);

    // Set only after the old file exists, so only the atomic write sees this row's umask.
    const UmaskGuard guard { mode_t(mask) };
    QVERIFY(writeFileAtomically(path, "secret", permissions));
    QCOMPARE(int(modeOf(path)), expectedMode);
    QCOMPARE(testsupport::readFile(path), QByteArray("secret"));
}

void TestAtomicFile::missingFolderNamesThePath()
{
    const QString path = m_dir->filePath(QStringLiteral("no-such-folder/usage-queue.json"));
    const auto written = writeFileAtomically(path, "x");
    QVERIFY(!written);
    QVERIFY2(written.error().description().contains(path), qPrintable(written.error().description()));
    // A failed write must not create the missing folder as a side effect.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("no-such-folder"))));
}

void TestAtomicFile::failureLeavesNoTemporaryFile()
{
    // The rename fails after the temporary file was written: a folder stands at the target.
    const QString path = m_dir->filePath(QStringLiteral("taken"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("taken")));
    QVERIFY(testsupport::writeFile(path + QStringLiteral("/inside"), "kept"));

    const auto written = writeFileAtomically(path, "x");
    QVERIFY(!written);
    QVERIFY(written.error().description().contains(path));
    // The folder at the target keeps its contents, and no temporary file sits beside it.
    QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral("taken") });
    QCOMPARE(testsupport::readFile(path + QStringLiteral("/inside")), QByteArray("kept"));
}

CORVANE_TEST(TestAtomicFile)
#include "TestAtomicFile.moc"
