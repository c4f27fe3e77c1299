/*
 * Gives each file test its own folder on disk, with helpers that write and read there through
 * QFile, so results are checked without the file services under test.
 */
#pragma once

#include "platform/files/files.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fresh temporary folder for each test, with no listing of an earlier test kept.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // The closing slash lets relative names be appended as they are.
        root = temp.path() + u'/';
        files::ForgetListings();
    }
    QByteArray Native(const QString &relative) const { return QFile::encodeName(root + relative); }
    void Write(const QString &relative, const QByteArray &content)
    {
        QFile file(root + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        ASSERT_EQ(file.write(content), content.size());
    }
    QByteArray Read(const QString &relative) const
    {
        QFile file(root + relative);
        // A failed open returns a marker, so it can't pass for an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir temp;
    QString root;
};
