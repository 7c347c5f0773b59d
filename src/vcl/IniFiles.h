#pragma once
// The INI file class. Section and key names match regardless of case; a value is everything
// after the first "=", blanks at its ends included. The file is read once, at the object's first
// read or write, and reads see it as it stood then, with this object's own writes on top. Writes
// change only the entries they name and keep every other line byte for byte; UpdateFile puts
// them all in place in one atomic replacement, so a save that fails or is killed leaves the old
// file or the new one, never a mix or a truncated file.

#include "vcl/System.h"

#include <QList>
#include <functional>
#include <optional>

class QIODevice;

// How a file that someone else may have put in place was read. Only a regular file is read, and
// nothing can make the read wait: a FIFO, a device or a folder in its place is NotRegular.
enum class FileRead { Read, Missing, NotRegular, Unreadable };
FileRead ReadRegularFile(const String& path, QByteArray& content);

// The lines of an INI text, kept byte for byte (a line's CR and a leading byte-order mark
// included), with lookups by section and key.
class IniText {
public:
    explicit IniText(const QByteArray& text);

    int FindSection(const QString& section) const;
    // Where a key's line stands, or -1.
    int FindKey(const QString& section, const QString& key) const;
    QString ValueAt(int line) const;
    // Sets the entry: its line is rewritten in place, or a line is added at the end of its
    // section, or the section is added at the end of the text.
    void Set(const QString& section, const QString& key, const QString& value);
    // The value of the key line `line`, its key and line end kept as written.
    void SetValueAt(int line, const QString& value);
    // A new key line before line `line` (at the end for the line count).
    void InsertAt(int line, const QString& key, const QString& value);
    void RemoveAt(int line);
    QByteArray Content() const;

    const QList<QByteArray>& Lines() const { return lines_; }

    // A section header's name, or a null string for any other line.
    static QString SectionName(const QByteArray& line);
    // A key line's name (a null string for any other line) and where its value starts.
    static QString KeyName(const QByteArray& line, int* valueStart = nullptr);

private:
    QList<QByteArray> lines_;  // without their "\n"
    bool bom_ = false;         // the text began with a UTF-8 byte-order mark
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
    // Until fileName exists, reads come from seedFileName and the first save starts from its
    // text; the seed itself is never written, and one that cannot be read seeds nothing.
    TIniFile(const String& fileName, const String& seedFileName) : fileName_(fileName), seedFileName_(seedFileName) {}
    // Writes what UpdateFile has not written yet, quietly: call UpdateFile to hear of failures.
    ~TIniFile() override;
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;
    const String& FileName() const { return fileName_; }
    // The file the reads come from: the file itself once it exists, before that its seed.
    String SourceName() const;

    // Reads the file now, once: what the object reads from then on is this text, whatever the
    // file says later. Without it, the first read does so.
    void Load() const { Text(); }
    String ReadString(const String& section, const String& key, const String& defaultValue) const;
    // A value that does not read as an integer gives the default.
    int ReadInteger(const String& section, const String& key, int defaultValue) const;

    void WriteString(const String& section, const String& key, const String& value);
    void WriteInteger(const String& section, const String& key, int value);
    // Changes the text as `edit` does, for the next UpdateFile; an edit that changes nothing
    // leaves nothing to write.
    void EditText(const std::function<void(IniText&)>& edit);
    // Forgets the writes that UpdateFile has not written.
    void Discard() { dirty_ = false; }

    // Raises EIniFileException "Unable to write to <path>" when the file cannot be written, with
    // the system's reason as its details; the file is then as it was, and the writes stay
    // pending. The temporary file of the save stands beside the file as "<name>.saving.<pid>";
    // those of saves whose process is gone are removed. The new file keeps the old one's owner
    // and mode where the process may set them. Where no file can be made beside it (a folder
    // the user may not write), a writable file is written in place. A link that belongs to
    // someone else is not followed.
    void UpdateFile();

private:
    const IniText& Text() const;
    void UpdateInPlace(const QByteArray& fileName, const std::function<EIniFileException(int)>& failed);

    String fileName_;
    String seedFileName_;
    mutable std::optional<IniText> text_;  // the file as read, with this object's writes
    mutable bool unreadable_ = false;      // the file stands there and could not be read
    mutable int unreadableErrno_ = 0;
    bool dirty_ = false;
};
