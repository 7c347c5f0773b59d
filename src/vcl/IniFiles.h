#pragma once
// The INI file class. Section and key names match regardless of case; a value is everything
// after the first "=", blanks at its ends included. Each call reads the file afresh.

#include "vcl/System.h"

#include <QList>

// The lines of an INI text, kept byte for byte, with lookups by section and key.
class IniText {
public:
    explicit IniText(const QByteArray& content);

    // Where a key's line stands, or -1.
    int FindKey(const QString& section, const QString& key) const;
    QString ValueAt(int line) const;

    const QList<QByteArray>& Lines() const { return lines_; }

    // A section header's name, or a null string for any other line.
    static QString SectionName(const QByteArray& line);
    // A key line's name (a null string for any other line) and where its value starts.
    static QString KeyName(const QByteArray& line, int* valueStart = nullptr);

private:
    QList<QByteArray> lines_;  // without their line ends
};

class TIniFile : public TObject {
public:
    explicit TIniFile(const String& fileName) : fileName_(fileName) {}
    const String& FileName() const { return fileName_; }

    String ReadString(const String& section, const String& key, const String& defaultValue) const;
    // A value that does not read as an integer gives the default.
    int ReadInteger(const String& section, const String& key, int defaultValue) const;

private:
    String fileName_;
};
