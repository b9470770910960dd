// The private photo file of the photo views.

#include "PhotoFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

mode_t modeBits(const QString& path)
{
    struct stat info
    {};
    // lstat looks at a link itself and not at its target. On failure the result has every bit set,
    // which matches no mode expected here, so the comparison fails.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777;
    return info.st_mode & 07777;
}

// A file that cannot be opened reads as empty, which fails any comparison with 8192 bytes.
QByteArray content(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPhotoFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pathIsPrivateAndPerProgram();
    void writesExactly8192Bytes_data();
    void writesExactly8192Bytes();
    void olderFileIsRewrittenAndNarrowed();
    void symbolicLinkIsRefused();
};

void TestPhotoFile::pathIsPrivateAndPerProgram()
{
    const QString path = PhotoFile::path();
    QVERIFY(path.endsWith(QCoreApplication::applicationName() + QStringLiteral("-photo.jpg")));
    QVERIFY(!path.startsWith(QStringLiteral("C:")));
    QVERIFY(QFileInfo(path).dir().exists());
}

void TestPhotoFile::writesExactly8192Bytes_data()
{
    QTest::addColumn<QByteArray>("photo");
    QTest::newRow("short photo, zero-filled") << QByteArray("\xff\xd8\xff\xe0 short", 9);
    QTest::newRow("exactly 8192") << QByteArray(8192, 'x');
    QTest::newRow("longer buffer is cut") << QByteArray(9000, 'y');
    QTest::newRow("empty") << QByteArray();
}

void TestPhotoFile::writesExactly8192Bytes()
{
    QFETCH(QByteArray, photo);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));

    const Result<void> written = PhotoFile::write(path, photo);
    QVERIFY2(written.ok(), qPrintable(written.error().message));

    // Builds the fixed size independently of the code under test: 9000 bytes are cut to 8192 and
    // get no padding, while an empty photo becomes 8192 zeros.
    QByteArray expected = photo.left(8192);
    expected.append(QByteArray(8192 - expected.size(), '\0'));
    QCOMPARE(content(path), expected);
    // Read and write for the owner and nothing for anyone else.
    QCOMPARE(modeBits(path), mode_t(0600));
}

void TestPhotoFile::olderFileIsRewrittenAndNarrowed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than a photo file, so a rewrite that kept the old length would leave 11808 old
        // bytes at the end.
        old.write(QByteArray(20000, 'o'));
    }
    // Opens the file to other users first: a mode given at creation does not change an existing
    // file, so write has to narrow it itself.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

    QVERIFY(PhotoFile::write(path, QByteArray("new")).ok());
    QCOMPARE(content(path).size(), 8192);
    QVERIFY(content(path).startsWith("new\0"));
    QCOMPARE(modeBits(path), mode_t(0600));
}

void TestPhotoFile::symbolicLinkIsRefused()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    {
        // The inner block closes the file, so its bytes are on disk before write runs.
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(QFile::link(target, path));

    const Result<void> written = PhotoFile::write(path, QByteArray("photo"));
    QVERIFY(!written.ok());
    QVERIFY(!written.error().message.isEmpty());
    // A failure result is not enough: the link's target must also keep its content, so write may
    // not truncate it before refusing.
    QCOMPARE(content(target), QByteArray("keep"));
}

QTEST_GUILESS_MAIN(TestPhotoFile)
#include "tst_photofile.moc"
