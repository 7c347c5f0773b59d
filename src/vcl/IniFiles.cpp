#include "vcl/IniFiles.h"

#include "vcl/TestHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why a save failed where no errno says it: a FIFO or a device at the file's name.
constexpr int kNotRegular = -1;

qsizetype FirstNonBlank(const QByteArray& line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i;
}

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
    // Most lines are no header: tell so without a copy, which a file of long lines would feel.
    const qsizetype first = FirstNonBlank(line);
    if (first >= line.size() || line[first] != '[') return {};
    const QByteArray t = TrimBlanks(WithoutCr(line));
    if (!t.startsWith('[')) return {};
    const qsizetype close = t.indexOf(']');
    if (close < 0) return {};
    return QString::fromUtf8(TrimBlanks(t.mid(1, close - 1)));
}

QString IniText::KeyName(const QByteArray& line, int* valueStart)
{
    const qsizetype first = FirstNonBlank(line);
    if (first >= line.size() || (line[first] == '\r' && first == line.size() - 1)) return {};  // blank
    if (line[first] == ';' || line[first] == '#' || line[first] == '[') return {};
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
    const int at = FindKey(section, key);
    if (at >= 0) return SetValueAt(at, value);
    const int header = FindSection(section);
    if (header < 0) {
        lines_.append('[' + section.toUtf8() + ']' + (crlf_ ? "\r" : ""));
        return InsertAt(int(lines_.size()), key, value);
    }
    // Behind the section's last entry, so blank lines before the next section stay there.
    int insertAt = header + 1;
    for (int i = header + 1; i < lines_.size() && SectionName(lines_[i]).isNull(); ++i)
        if (!TrimBlanks(WithoutCr(lines_[i])).isEmpty()) insertAt = i + 1;
    InsertAt(insertAt, key, value);
}

void IniText::SetValueAt(int line, const QString& value)
{
    int start = 0;
    KeyName(lines_[line], &start);
    const QByteArray end = lines_[line].endsWith('\r') ? "\r" : "";
    lines_[line] = lines_[line].left(start) + OneLine(value) + end;
}

void IniText::InsertAt(int line, const QString& key, const QString& value)
{
    if (line == lines_.size()) finalNewline_ = true;
    lines_.insert(line, key.toUtf8() + '=' + OneLine(value) + (crlf_ ? "\r" : ""));
}

void IniText::RemoveAt(int line)
{
    lines_.removeAt(line);
}

QByteArray IniText::Content() const
{
    QByteArray out = bom_ ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    out += lines_.join('\n');
    if (finalNewline_ && !lines_.isEmpty()) out += '\n';
    return out;
}

FileRead ReadRegularFile(const String& path, QByteArray& content)
{
    content.clear();
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device or a FIFO can wait, or do things.
    struct stat st {};
    if (stat(name.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Unreadable;
    if (!S_ISREG(st.st_mode)) return FileRead::NotRegular;
    const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return FileRead::Unreadable;
    // It may have been swapped for something else since the look.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FileRead::NotRegular;
    }
    QFile file;
    const bool read = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!read) {
        close(fd);
        return FileRead::Unreadable;
    }
    content = file.readAll();
    return file.error() == QFileDevice::NoError ? FileRead::Read : FileRead::Unreadable;
}

TIniFile::~TIniFile()
{
    try {
        UpdateFile();
    } catch (...) {
        // A destructor reports nothing; UpdateFile does.
    }
}

const IniText& TIniFile::Text() const
{
    if (!text_) {
        QByteArray content;
        errno = 0;  // what the read leaves says why it failed, nothing older
        const FileRead how = ReadRegularFile(SourceName(), content);
        const int readError = errno;
        // What stands there and could not be read is never replaced: a save would lose it.
        if (how != FileRead::Read && how != FileRead::Missing && SourceName() == fileName_) {
            unreadable_ = true;
            unreadableErrno_ = how == FileRead::NotRegular ? kNotRegular : readError ? readError : EIO;
        }
        text_.emplace(how == FileRead::Read ? content : QByteArray());
    }
    return *text_;
}

String TIniFile::ReadString(const String& section, const String& key, const String& defaultValue) const
{
    const IniText& ini = Text();
    const int line = ini.FindKey(section, key);
    return line < 0 ? defaultValue : ini.ValueAt(line);
}

int TIniFile::ReadInteger(const String& section, const String& key, int defaultValue) const
{
    int value = 0;
    return TryStrToInt(ReadString(section, key, String()), value) ? value : defaultValue;
}

String TIniFile::SourceName() const
{
    if (seedFileName_.isEmpty()) return fileName_;
    struct stat st {};
    // Anything that stands at the file's name is the file, a link that leads nowhere included.
    return lstat(QFile::encodeName(fileName_).constData(), &st) == 0 ? fileName_ : seedFileName_;
}

void TIniFile::WriteString(const String& section, const String& key, const String& value)
{
    Text();
    text_->Set(section, key, value);
    dirty_ = true;
}

void TIniFile::WriteInteger(const String& section, const String& key, int value)
{
    WriteString(section, key, IntToStr(value));
}

void TIniFile::EditText(const std::function<void(IniText&)>& edit)
{
    Text();
    const QByteArray before = text_->Content();
    edit(*text_);
    dirty_ = dirty_ || text_->Content() != before;
}

namespace {

constexpr char kSavingInfix[] = ".saving.";

// The temporary files of earlier saves of this file whose process is gone: killed in the middle
// of a save, they would stay for ever. Only files of our own naming are looked at.
void RemoveAbandonedSaves(const QByteArray& folder, const QByteArray& name)
{
    DIR* dir = opendir(folder.constData());
    if (!dir) return;
    const QByteArray prefix = name + kSavingInfix;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (!entryName.startsWith(prefix)) continue;
        const QByteArray digits = entryName.mid(prefix.size());
        const long long pid = AllDigits(digits) ? digits.toLongLong() : 0;
        if (pid <= 0 || pid > 0x7FFFFFFF || (pid != getpid() && ProcessAlive(pid))) continue;
        struct stat st {};
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

}  // namespace

void TIniFile::UpdateFile()
{
    if (!dirty_) return;
    const String path = QFileInfo(fileName_).absoluteFilePath();
    // The message as it always was; why, in the system's words, as its details.
    const auto failed = [&](int error) {
        const QString why =
            error == kNotRegular ? QStringLiteral("not a regular file") : QString::fromLocal8Bit(std::strerror(error));
        return EIniFileException(QStringLiteral("Unable to write to %1").arg(path), path + QStringLiteral(": ") + why);
    };
    if (unreadable_) throw failed(unreadableErrno_);
    const QByteArray pathName = QFile::encodeName(path);
    // A link of someone else's is not followed for writing, as fs.protected_symlinks has it in
    // shared folders: root saving in a user's folder would write wherever the user points it.
    struct stat link {};
    if (lstat(pathName.constData(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid != geteuid())
        throw failed(EACCES);
    // A link is followed, as editors do: the file it leads to is the one replaced.
    QString target = path;
    struct stat old {};
    const bool exists = stat(pathName.constData(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) throw failed(EISDIR);
        if (!S_ISREG(old.st_mode)) throw failed(kNotRegular);
        // A read-only file stays as it is, also for root, whom the permissions do not stop.
        if (!(old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) throw failed(EACCES);
        if (access(pathName.constData(), W_OK) != 0) throw failed(errno);
        char real[PATH_MAX];
        if (!realpath(pathName.constData(), real)) throw failed(errno);
        target = QFile::decodeName(real);
    }
    const QFileInfo where(target);
    const QByteArray folder = QFile::encodeName(where.absolutePath());
    const QByteArray name = QFile::encodeName(where.fileName());
    RemoveAbandonedSaves(folder, name);
    // A temporary file beside it, renamed over it; never written in place, where a full disk or
    // a kill would leave it cut short.
    const QByteArray scratch = folder + '/' + name + kSavingInfix + QByteArray::number(getpid());
    const QByteArray finalName = folder + '/' + name;
    const int fd = open(scratch.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        // A writable file in a folder that is not: written where it stands, as a plain INI
        // class would.
        if (exists && (error == EACCES || error == EPERM)) return UpdateInPlace(finalName, failed);
        throw failed(error);
    }
    bool written = false;
    int error = 0;
    errno = 0;
    try {
        if (exists) {
            // The owner first: a change of owner can clear the set-id bits of the mode.
            if (fchown(fd, old.st_uid, old.st_gid) != 0) {
                // Not ours to give away: the group alone, or neither.
                [[maybe_unused]] const int kept = fchown(fd, uid_t(-1), old.st_gid);
            }
            fchmod(fd, old.st_mode & 07777);
        }
        QFile out;
        if (out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            const QByteArray content = text_->Content();
            written = out.write(content) == content.size() && out.flush();
            if (!written) error = errno ? errno : EIO;
            if (written && Hooks().beforeCommit) Hooks().beforeCommit(out);  // a disk that gives out here
        }
        if (written && fsync(fd) != 0) written = false, error = errno;
    } catch (...) {
        written = false;
        error = errno ? errno : EIO;  // as the call that failed left it
    }
    if (close(fd) != 0 && written) written = false, error = errno;
    if (written && rename(scratch.constData(), finalName.constData()) != 0) written = false, error = errno;
    if (!written) {
        unlink(scratch.constData());
        throw failed(error ? error : EIO);
    }
    dirty_ = false;
}

void TIniFile::UpdateInPlace(const QByteArray& fileName, const std::function<EIniFileException(int)>& failed)
{
    // Not atomic as the replacement is: a kill in the middle leaves a mix. The space is had
    // first, so a full disk fails before a byte is changed.
    const int fd = open(fileName.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw failed(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw failed(kNotRegular);  // swapped for something else since it was looked at
    }
    const QByteArray content = text_->Content();
    // Only past the old end, where nothing stands: an emulated allocation writes what it covers.
    int error = content.size() > st.st_size ? posix_fallocate(fd, st.st_size, off_t(content.size()) - st.st_size) : 0;
    for (qsizetype done = 0; done < content.size() && !error;) {
        const ssize_t n = pwrite(fd, content.constData() + done, size_t(content.size() - done), off_t(done));
        if (n > 0)
            done += n;
        else if (n == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    // Cut to the new length only once the new text is all there.
    if (!error && fsync(fd) != 0) error = errno;
    if (!error && ftruncate(fd, off_t(content.size())) != 0) error = errno;
    if (!error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (error) throw failed(error);
    dirty_ = false;
}
