#include "vcl/IniFiles.h"

#include <QFile>

namespace {

QByteArray TrimBlanks(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.mid(b, e - b);
}

QByteArray ReadAll(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

IniText::IniText(const QByteArray& content)
{
    if (content.isEmpty()) return;
    lines_ = content.split('\n');
    if (lines_.back().isEmpty()) lines_.removeLast();  // the final line end closes a line
    for (QByteArray& line : lines_)
        if (line.endsWith('\r')) line.chop(1);
}

QString IniText::SectionName(const QByteArray& line)
{
    const QByteArray t = TrimBlanks(line);
    if (!t.startsWith('[')) return {};
    const qsizetype close = t.indexOf(']');
    if (close < 0) return {};
    return QString::fromUtf8(TrimBlanks(t.mid(1, close - 1)));
}

QString IniText::KeyName(const QByteArray& line, int* valueStart)
{
    const QByteArray t = TrimBlanks(line);
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#') || t.startsWith('[')) return {};
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) return {};
    if (valueStart) *valueStart = static_cast<int>(eq + 1);
    return QString::fromUtf8(TrimBlanks(line.left(eq)));
}

int IniText::FindKey(const QString& section, const QString& key) const
{
    bool inSection = false;
    for (int i = 0; i < lines_.size(); ++i) {
        const QString name = SectionName(lines_[i]);
        if (!name.isNull()) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inSection && KeyName(lines_[i]).compare(key, Qt::CaseInsensitive) == 0 &&
            !KeyName(lines_[i]).isNull())
            return i;
    }
    return -1;
}

QString IniText::ValueAt(int line) const
{
    int start = 0;
    KeyName(lines_[line], &start);
    return QString::fromUtf8(lines_[line].mid(start));
}

String TIniFile::ReadString(const String& section, const String& key, const String& defaultValue) const
{
    const IniText ini(ReadAll(fileName_));
    const int line = ini.FindKey(section, key);
    return line < 0 ? defaultValue : ini.ValueAt(line);
}

int TIniFile::ReadInteger(const String& section, const String& key, int defaultValue) const
{
    int value = 0;
    return TryStrToInt(ReadString(section, key, String()), value) ? value : defaultValue;
}
