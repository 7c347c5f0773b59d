#include "vcl/IniFiles.h"

#include "vcl/TestHooks.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>

namespace {

QByteArray WithoutCr(const QByteArray& line)
{
    return line.endsWith('\r') ? line.left(line.size() - 1) : line;
}

QByteArray TrimBlanks(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.mid(b, e - b);
}

// A line end inside a value would cut the entry in two and make a line of its own.
QByteArray OneLine(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('\r', ' ').replace('\n', ' ');
    return bytes;
}

}  // namespace

IniText::IniText(const QByteArray& text)
{
    // Editors elsewhere begin UTF-8 with a byte-order mark: read past it, and write it back.
    static const QByteArray kBom("\xEF\xBB\xBF");
    bom_ = text.startsWith(kBom);
    const QByteArray content = bom_ ? text.mid(kBom.size()) : text;
    if (content.isEmpty()) return;
    lines_ = content.split('\n');
    finalNewline_ = content.endsWith('\n');
    if (finalNewline_) lines_.removeLast();
    crlf_ = lines_.first().endsWith('\r');
}

QString IniText::SectionName(const QByteArray& line)
{
    const QByteArray t = TrimBlanks(WithoutCr(line));
    if (!t.startsWith('[')) return {};
    const qsizetype close = t.indexOf(']');
    if (close < 0) return {};
    return QString::fromUtf8(TrimBlanks(t.mid(1, close - 1)));
}

QString IniText::KeyName(const QByteArray& line, int* valueStart)
{
    const QByteArray t = TrimBlanks(WithoutCr(line));
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#') || t.startsWith('[')) return {};
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) return {};
    if (valueStart) *valueStart = static_cast<int>(eq + 1);
    return QString::fromUtf8(TrimBlanks(line.left(eq)));
}

int IniText::FindSection(const QString& section) const
{
    for (int i = 0; i < lines_.size(); ++i)
        if (SectionName(lines_[i]).compare(section, Qt::CaseInsensitive) == 0 && !SectionName(lines_[i]).isNull())
            return i;
    return -1;
}

int IniText::FindKey(const QString& section, const QString& key) const
{
    const int start = FindSection(section);
    if (start < 0) return -1;
    for (int i = start + 1; i < lines_.size() && SectionName(lines_[i]).isNull(); ++i) {
        const QString name = KeyName(lines_[i]);
        if (!name.isNull() && name.compare(key, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QString IniText::ValueAt(int line) const
{
    int start = 0;
    KeyName(lines_[line], &start);
    return QString::fromUtf8(WithoutCr(lines_[line]).mid(start));
}

void IniText::Set(const QString& section, const QString& key, const QString& value)
{
    const QByteArray cr = crlf_ ? "\r" : "";
    const int at = FindKey(section, key);
    if (at >= 0) {
        int start = 0;
        KeyName(lines_[at], &start);
        const QByteArray end = lines_[at].endsWith('\r') ? "\r" : "";
        lines_[at] = lines_[at].left(start) + OneLine(value) + end;
        return;
    }
    const QByteArray entry = key.toUtf8() + '=' + OneLine(value) + cr;
    const int header = FindSection(section);
    if (header < 0) {
        lines_.append('[' + section.toUtf8() + ']' + cr);
        lines_.append(entry);
        finalNewline_ = true;
        return;
    }
    // Behind the section's last entry, so blank lines before the next section stay there.
    int insertAt = header + 1;
    for (int i = header + 1; i < lines_.size() && SectionName(lines_[i]).isNull(); ++i)
        if (!TrimBlanks(WithoutCr(lines_[i])).isEmpty()) insertAt = i + 1;
    if (insertAt == lines_.size()) finalNewline_ = true;
    lines_.insert(insertAt, entry);
}

QByteArray IniText::Content() const
{
    QByteArray out = bom_ ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    out += lines_.join('\n');
    if (finalNewline_ && !lines_.isEmpty()) out += '\n';
    return out;
}

TIniFile::~TIniFile()
{
    try {
        UpdateFile();
    } catch (...) {
        // A destructor reports nothing; UpdateFile does.
    }
}

String TIniFile::ReadString(const String& section, const String& key, const String& defaultValue) const
{
    auto lookup = [&](const IniText& ini) {
        const int line = ini.FindKey(section, key);
        return line < 0 ? defaultValue : ini.ValueAt(line);
    };
    if (pending_) return lookup(*pending_);
    QFile file(SourceName());
    if (!file.open(QIODevice::ReadOnly)) return defaultValue;
    return lookup(IniText(file.readAll()));
}

int TIniFile::ReadInteger(const String& section, const String& key, int defaultValue) const
{
    int value = 0;
    return TryStrToInt(ReadString(section, key, String()), value) ? value : defaultValue;
}

String TIniFile::SourceName() const
{
    return seedFileName_.isEmpty() || QFileInfo::exists(fileName_) ? fileName_ : seedFileName_;
}

IniText& TIniFile::Pending()
{
    if (!pending_) {
        QFile file(SourceName());
        QByteArray content;
        if (file.exists()) {
            if (file.open(QIODevice::ReadOnly))
                content = file.readAll();
            else if (file.fileName() == fileName_)
                unreadable_ = true;  // never replace what could not be read
        }
        pending_.emplace(content);
    }
    return *pending_;
}

void TIniFile::WriteString(const String& section, const String& key, const String& value)
{
    Pending().Set(section, key, value);
    dirty_ = true;
}

void TIniFile::WriteInteger(const String& section, const String& key, int value)
{
    WriteString(section, key, IntToStr(value));
}

void TIniFile::UpdateFile()
{
    if (!dirty_) return;
    const EIniFileException failed(
        QStringLiteral("Unable to write to %1").arg(QFileInfo(fileName_).absoluteFilePath()));
    const QFileInfo info(fileName_);
    if (unreadable_) throw failed;
    if (info.exists()) {
        // A read-only file stays as it is, also for root, whom the permissions do not stop.
        struct stat st {};
        if (stat(QFile::encodeName(fileName_).constData(), &st) != 0 || !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) ||
            !info.isWritable() || !info.isFile())
            throw failed;
    }
    // A temporary file beside it, renamed over it; never written in place, where a full disk or
    // a kill would leave it cut short.
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly)) throw failed;
    try {
        const QByteArray content = pending_->Content();
        if (file.write(content) != content.size()) throw failed;
        if (Hooks().beforeCommit) Hooks().beforeCommit(file);  // a disk that gives out here
    } catch (...) {
        file.cancelWriting();
        throw failed;
    }
    if (!file.commit()) throw failed;
    dirty_ = false;
}
