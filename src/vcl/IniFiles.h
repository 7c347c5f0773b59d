#pragma once
// The INI file class. Section and key names match regardless of case; a value is everything
// after the first "=", blanks at its ends included. Each call reads the file afresh; each write
// changes only the one entry it names, keeps every other line byte for byte, and replaces the
// file atomically, so a failed write never leaves a truncated file.

#include "vcl/System.h"

#include <QList>
#include <functional>

class QIODevice;

// The lines of an INI text, kept byte for byte (a line's CR included), with lookups by section
// and key.
class IniText {
public:
    explicit IniText(const QByteArray& content);

    int FindSection(const QString& section) const;
    // Where a key's line stands, or -1.
    int FindKey(const QString& section, const QString& key) const;
    QString ValueAt(int line) const;
    // Sets the entry: its line is rewritten in place, or a line is added at the end of its
    // section, or the section is added at the end of the text.
    void Set(const QString& section, const QString& key, const QString& value);
    QByteArray Content() const;

    const QList<QByteArray>& Lines() const { return lines_; }

    // A section header's name, or a null string for any other line.
    static QString SectionName(const QByteArray& line);
    // A key line's name (a null string for any other line) and where its value starts.
    static QString KeyName(const QByteArray& line, int* valueStart = nullptr);

private:
    QList<QByteArray> lines_;  // without their "\n"
    bool finalNewline_ = true;
    bool crlf_ = false;  // new lines follow the file's own line ends
};

class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TIniFile : public TObject {
public:
    explicit TIniFile(const String& fileName) : fileName_(fileName) {}
    const String& FileName() const { return fileName_; }

    String ReadString(const String& section, const String& key, const String& defaultValue) const;
    // A value that does not read as an integer gives the default.
    int ReadInteger(const String& section, const String& key, int defaultValue) const;

    // Raise EIniFileException "Unable to write to <path>" when the file cannot be written; the
    // file is then as it was.
    void WriteString(const String& section, const String& key, const String& value);
    void WriteInteger(const String& section, const String& key, int value);

    // For tests: runs between writing the new contents and putting them in place; what it
    // throws aborts the write as a failing disk would.
    static std::function<void(QIODevice&)> BeforeCommit;

private:
    String fileName_;
};
