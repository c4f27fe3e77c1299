#pragma once

#include "common/u_paths.h"
#include "platform/files/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A program folder of its own in a temporary directory: an options window made with AppDir()
// keeps its settings in "<dir>/brzmik.ini" and nothing else is touched.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tempDir.isValid());
        UseFolder(m_tempDir.path());
    }

    // Points the program at another folder (a mounted file system, for instance); windows made
    // after this use it.
    void UseFolder(const QString &folder)
    {
        m_folder = folder;
        files::ForgetListings();
    }

    QString Folder() const { return m_folder; }
    // The program's folder as the program itself works it out from its executable's path.
    QString AppDir() const { return AppDirOf(m_folder + QStringLiteral(u"/brzmik")); }
    QString ConfigPath() const { return m_folder + QStringLiteral(u"/brzmik.ini"); }

    // Replaces the settings file behind the program's back, read-only or not.
    void WriteConfig(const QByteArray &bytes)
    {
        QFile::remove(ConfigPath());
        QFile file(ConfigPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        files::ForgetListings();
    }

    QByteArray ReadConfig() const
    {
        QFile file(ConfigPath());
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }

    // Every name in the program folder, hidden ones included (a leftover temporary file would be).
    QStringList FolderEntries() const
    {
        return QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Name);
    }

    QTemporaryDir m_tempDir;
    QString m_folder;
};
