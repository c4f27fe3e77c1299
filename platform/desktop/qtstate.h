#pragma once

#include <QString>
#include <QtGlobal>

// A folder of the run's own in `tempDir`, named grajnik-qt-XXXXXX, for the state Qt's file dialog
// keeps: locked while the object lives (the lock goes with the process, even a killed one) and
// removed with the object. Path() is empty when no folder could be made.
class QtStateFolder {
public:
    explicit QtStateFolder(const QString &tempDir);
    ~QtStateFolder();
    QtStateFolder(const QtStateFolder &) = delete;
    QtStateFolder &operator=(const QtStateFolder &) = delete;
    const QString &Path() const { return m_path; }

private:
    QString m_path;
    qintptr m_lock = -1; // what holds the lock: a descriptor, or a handle on Windows
};

// Removes from `tempDir` what runs that were killed or crashed left there: folders named
// grajnik-qt-XXXXXX that belong to this user and that no running copy holds locked. Nothing
// else is touched, nor followed (a link of that name stays, and so does what it points to).
void RemoveStaleQtStateFolders(const QString &tempDir);
