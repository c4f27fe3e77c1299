#pragma once

#include "app/Unit1.h"
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A program folder of its own: the main window's paths point into a temporary directory, so the
// settings file of a test is "<dir>/brzmik.ini" and nothing else is touched.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tempDir.isValid());
        UseFolder(m_tempDir.path());
    }

    void TearDown() override { Form1 = nullptr; }

    // Points the program at another folder (a mounted file system, for instance).
    void UseFolder(const QString &folder)
    {
        m_folder = folder;
        if (!m_form)
            m_form = std::make_unique<TForm1>(nullptr);
        m_form->SetExecutablePath(folder + QStringLiteral(u"/brzmik"));
        Form1 = m_form.get();
        files::ForgetListings();
    }

    QString Folder() const { return m_folder; }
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
    std::unique_ptr<TForm1> m_form;
};
