#include "platform/desktop/qtstate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <windows.h>

// A running copy holds the file "lock" of its folder open with no sharing: it can be neither
// opened nor deleted by another copy until that process ends, killed or not.
namespace {

constexpr wchar_t kLockName[] = L"lock";

QString LockPath(const QString &folder)
{
    return QDir::toNativeSeparators(folder + u'/' + QString::fromWCharArray(kLockName));
}

HANDLE TakeLock(const QString &folder, DWORD creation)
{
    return ::CreateFileW(reinterpret_cast<const wchar_t *>(LockPath(folder).utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                         nullptr, creation, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

} // namespace

QtStateFolder::QtStateFolder(const QString &tempDir)
{
    for (int attempt = 0; attempt < 3 && m_lock < 0; ++attempt) {
        const QString name =
            QStringLiteral(u"grajnik-qt-%1")
                .arg(QString::number(
                         ::GetTickCount64() * 7919u + ::GetCurrentProcessId() + static_cast<unsigned>(attempt), 36)
                         .right(6)
                         .rightJustified(6, u'0'));
        const QString folder = tempDir + u'/' + name;
        if (!::CreateDirectoryW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(folder).utf16()), nullptr))
            continue;
        const HANDLE lock = TakeLock(folder, CREATE_NEW);
        if (lock == INVALID_HANDLE_VALUE) {
            QDir(folder).removeRecursively();
            continue;
        }
        m_lock = reinterpret_cast<qintptr>(lock);
        m_path = folder;
    }
}

QtStateFolder::~QtStateFolder()
{
    if (m_lock < 0)
        return;
    ::CloseHandle(reinterpret_cast<HANDLE>(m_lock)); // deletes the lock file
    QDir(m_path).removeRecursively();
}

void RemoveStaleQtStateFolders(const QString &tempDir)
{
    // The temporary folder is the user's own on Windows, so what is in it is ours.
    static const QRegularExpression name(QStringLiteral(u"^grajnik-qt-[A-Za-z0-9]{6}$"));
    const QStringList folders =
        QDir(tempDir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &folder : folders) {
        if (!name.match(folder).hasMatch())
            continue;
        const QString path = tempDir + u'/' + folder;
        // Held open by a running copy: left alone. Else the lock is ours while the folder goes.
        const HANDLE lock = TakeLock(path, OPEN_ALWAYS);
        if (lock == INVALID_HANDLE_VALUE)
            continue;
        QDir folderDir(path);
        for (const QString &entry :
             folderDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry == QString::fromWCharArray(kLockName))
                continue;
            const QString inner = path + u'/' + entry;
            if (QFileInfo(inner).isDir() && !QFileInfo(inner).isSymLink())
                QDir(inner).removeRecursively();
            else
                QFile::remove(inner);
        }
        ::CloseHandle(lock);
        folderDir.rmdir(path);
    }
}
