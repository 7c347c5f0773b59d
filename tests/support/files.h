#pragma once
// Files a test reads and writes whole.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// A file's whole content, or "<missing>".
inline QByteArray FileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void PutFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}
