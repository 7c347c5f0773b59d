#include "vcl/Graphics.h"

#include "vcl/System.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QRawFont>
#include <QStyleOption>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <link.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTahoma = QStringLiteral("Tahoma");
const char* const kWineTahoma[] = {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"};
const QString kSong = QStringLiteral("宋体");

// "宋体" is a Song face; these are the Song and Ming faces Linux desktops have.
const QStringList kSongFaces = {
    QStringLiteral("SimSun"),           QStringLiteral("NSimSun"),           QStringLiteral("AR PL UMing CN"),
    QStringLiteral("AR PL SungtiL GB"), QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Source Han Serif SC")};
// Sans faces with the Simplified Chinese glyph forms. A face of another region (Noto Sans CJK JP)
// draws some of our characters differently, so it only comes after these.
const QStringList kSansFaces = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Zen Hei"),
                                QStringLiteral("Droid Sans Fallback")};

QStringList ChineseFamilies()
{
    return QFontDatabase::families(QFontDatabase::SimplifiedChinese);
}

QStringList InstalledOf(const QStringList& wanted, const QStringList& installed)
{
    QStringList found;
    for (const QString& face : wanted)
        if (installed.contains(face, Qt::CaseInsensitive)) found << face;
    return found;
}

// Every face with Chinese glyphs that is not a Song face: the known ones first.
QStringList SansFaces()
{
    const QStringList installed = ChineseFamilies();
    QStringList faces = InstalledOf(kSansFaces, installed);
    for (const QString& face : installed)
        if (!faces.contains(face, Qt::CaseInsensitive) && !kSongFaces.contains(face, Qt::CaseInsensitive))
            faces << face;
    return faces;
}

// The faces looked at while a form chooses; let go after, as the font engines they hold are big.
using RawFaces = QHash<QString, QRawFont>;

bool Covers(const QStringList& faces, const QString& text, RawFaces& raw)
{
    for (const uint c : text.toUcs4()) {
        if (QChar::isSpace(c)) continue;
        bool found = false;
        for (const QString& face : faces) {
            auto it = raw.find(face);
            if (it == raw.end()) it = raw.insert(face, QRawFont::fromFont(QFont(face)));
            if (it->supportsCharacter(c)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// A control's text and the rectangle and flags it is drawn with.
struct TextSpot {
    QWidget* control;
    QString text;
    QRect rect;
    int flags;
};

bool SpotOf(QWidget* w, TextSpot* spot)
{
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || label->textFormat() != Qt::PlainText) return false;
        *spot = {w, label->text(), label->contentsRect(), int(label->alignment())};
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->text().isEmpty()) return false;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        *spot = {w, button->text(), contents, int(Qt::AlignCenter)};
        return true;
    }
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        if (box->title().isEmpty()) return false;
        // The title's band grows with its ink: only its length is bounded, by the box.
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        *spot = {w, box->title(), QRect(title.left(), 0, box->width() - 2 * title.left(), 4 * title.height()),
                 int(Qt::AlignLeft | Qt::AlignTop)};
        return true;
    }
    return false;
}

bool Fits(const QStringList& faces, const QList<TextSpot>& spots, RawFaces& raw)
{
    for (const TextSpot& spot : spots) {
        QFont font = spot.control->font();
        font.setFamilies(faces);
        QPoint shift;
        if (!Covers(faces, spot.text, raw) || !PlaceText(font, spot.rect, spot.flags, spot.text, &shift)) return false;
    }
    return true;
}

// Where the text's ink lies, drawn by drawText in a rectangle of `size` at 0,0: the pixels it
// darkens by a quarter or more, which is where a cut shows.
QRect InkOf(const QFont& font, const QSize& size, int flags, const QString& text)
{
    static QHash<QString, QRect> known;
    // The key names every face of the list: font.key() gives only the first.
    const QString key = font.families().join(u',') + u'/' + font.key() + u'/' + QString::number(size.width()) + u'x' +
                        QString::number(size.height()) + u'/' + QString::number(flags) + u'/' + text;
    const auto it = known.constFind(key);
    if (it != known.constEnd()) return *it;
    // The text drawn as a control draws it, with room round it for what would be cut.
    const int margin = 2 * QFontMetrics(font).height();
    QImage image(size + QSize(2 * margin, 2 * margin), QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(QPoint(margin, margin), size), flags | Qt::TextDontClip, text);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (4 * (255 - row[x]) > 255) ink |= QRect(x - margin, y - margin, 1, 1);
    }
    if (known.size() > 4096) known.clear();  // texts a user makes, such as status lines, come and go
    known.insert(key, ink);
    return ink;
}

// How far to move the pixels low..high to lie within first..last; centred where they are more.
int Into(int low, int high, int first, int last, bool* fits)
{
    if (high - low > last - first) {
        *fits = false;
        return (first + last - low - high) / 2;
    }
    if (low < first) return first - low;
    if (high > last) return last - high;
    return 0;
}

class FormStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override
    {
        QPoint shift;
        PlaceText(painter->font(), rect, flags, text, &shift);
        if (shift.isNull()) {
            QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
            return;
        }
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
        QProxyStyle::drawItemText(painter, rect.translated(shift), flags | Qt::TextDontClip, palette, enabled, text,
                                  role);
        painter->restore();
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
        QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
        if (control == CC_GroupBox && sub == SC_GroupBoxLabel) {
            const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
            if (box && !box->text.isEmpty() && widget)
                rect.setHeight(
                    qMax(rect.height(),
                         InkOf(widget->font(), rect.size(), Qt::AlignLeft | Qt::AlignTop, box->text).height()));
        }
        return rect;
    }
};

bool& Fitting()
{
    static bool on = true;
    return on;
}

// The program's own build: the GNU build id the linker put in its notes, read from memory; where
// it has none, the hash of its file. Never its path: a copy elsewhere is the same program.
QByteArray ProgramBuild()
{
    QByteArray id;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The first object is the program itself.
            auto& found = *static_cast<QByteArray*>(data);
            for (int i = 0; i < info->dlpi_phnum && found.isEmpty(); ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                if (header.p_type != PT_NOTE) continue;
                const char* at = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
                const char* end = at + header.p_memsz;
                // Notes are padded to their segment's alignment, 4 or 8.
                const std::size_t pad = header.p_align == 8 ? 7 : 3;
                auto padded = [pad](std::size_t n) { return (n + pad) & ~pad; };
                while (at + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
                    const char* name = at + sizeof(ElfW(Nhdr));
                    const char* desc = name + padded(note->n_namesz);
                    if (desc + note->n_descsz > end) break;
                    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                        found = QByteArray(desc, int(note->n_descsz)).toHex();
                        break;
                    }
                    at = desc + padded(note->n_descsz);
                }
            }
            return 1;
        },
        &id);
    if (!id.isEmpty()) return "build " + id;
    QFile self(QStringLiteral("/proc/self/exe"));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (self.open(QIODevice::ReadOnly)) hash.addData(&self);
    return "file " + hash.result().toHex();
}

// The font files installed, as fontconfig lists them, and those the program loads itself, each
// with its size and time: a face added, replaced or taken away changes this.
QByteArray FontFilesPrint()
{
    QStringList files;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
            files << QFile::decodeName(reinterpret_cast<const char*>(file));
    }
    if (set) FcFontSetDestroy(set);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    // Its rules too (hinting, substitutions), which change how the faces draw.
    if (FcStrList* configs = FcConfigGetConfigFiles(nullptr)) {
        while (FcChar8* file = FcStrListNext(configs)) files << QFile::decodeName(reinterpret_cast<const char*>(file));
        FcStrListDone(configs);
    }
    for (const char* path : kWineTahoma) files << QString::fromLatin1(path);
    files.sort();
    files.removeDuplicates();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& file : files) {
        const QByteArray name = QFile::encodeName(file);
        struct stat st {};
        const QByteArray stamp = stat(name.constData(), &st) == 0
                                     ? QByteArray::number(qint64(st.st_size)) + ' ' +
                                           QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
                                           QByteArray::number(qint64(st.st_mtim.tv_nsec))
                                     : QByteArray("-");
        hash.addData(name + '\0' + stamp + '\n');
    }
    return hash.result();
}

// What the choice depends on: the font files, the Qt and the style that draw, and each text of
// the form with its place and font.
QByteArray ChoiceKey(const QStringList& families, const QHash<QString, QList<TextSpot>>& spots)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(ProgramBuild() + '\n');  // the program that judges the fit
    hash.addData(QByteArrayLiteral(QT_VERSION_STR "\n"));
    hash.addData(QApplication::style()->name().toUtf8() + '\n');
    hash.addData(FontFilesPrint());
    for (const QString& family : families) {
        hash.addData(family.toUtf8() + '\n');
        for (const TextSpot& spot : spots.value(family))
            hash.addData(QStringLiteral("%1\t%2x%3\t%4\t%5\n")
                             .arg(spot.text)
                             .arg(spot.rect.width())
                             .arg(spot.rect.height())
                             .arg(spot.flags)
                             .arg(spot.control->font().key())
                             .toUtf8());
    }
    return hash.result().toHex();
}

const QByteArray kChoiceHeader = QByteArrayLiteral("vezizoreza faces 1");
constexpr qint64 kLargestChoiceFile = 64 * 1024;

// The folder the choice is kept in, or an empty string where the user has none.
QString ChoiceFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(home)) return {};
        base = home + QStringLiteral("/.cache");
    }
    return QDir::cleanPath(base) + QStringLiteral("/vezizoreza");
}

// The kept choice for this key, each family's faces among those FacesFor offers it; a family
// that is missing, or whose entry is not such a choice, is left out.
QHash<QString, QStringList> ReadChoice(const QByteArray& key, const QStringList& families)
{
    QHash<QString, QStringList> chosen;
    const QString folder = ChoiceFolder();
    if (folder.isEmpty()) return chosen;
    // Opened as it is, never through a link nor waiting on a FIFO, and judged by what was opened.
    const int fd = open(QFile::encodeName(folder + QStringLiteral("/faces")).constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return chosen;
    struct stat st {};
    QByteArray content;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestChoiceFile) {
        content.resize(qsizetype(st.st_size));
        if (read(fd, content.data(), size_t(content.size())) != content.size()) content.clear();
    }
    close(fd);
    const QList<QByteArray> lines = content.split('\n');
    if (lines.size() < 2 || lines[0] != kChoiceHeader || lines[1] != "key " + key) return chosen;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList fields = QString::fromUtf8(lines[i]).split(u'\t');
        const QString& family = fields.first();
        if (!families.contains(family) || chosen.contains(family)) continue;
        const QStringList faces = fields.mid(1);
        const QList<QStringList> offered = FacesFor(family);
        if ((faces.isEmpty() && offered.isEmpty()) || offered.contains(faces)) chosen.insert(family, faces);
    }
    return chosen;
}

// Kept for the next start, in one replacement of the file; a folder or file that cannot be had
// only means the next start chooses again.
void WriteChoice(const QByteArray& key, const QStringList& families, const QHash<QString, QStringList>& chosen)
{
    const QString folder = ChoiceFolder();
    if (folder.isEmpty()) return;
    MakePrivateFolders(folder);
    QByteArray content = kChoiceHeader + '\n' + "key " + key + '\n';
    for (const QString& family : families)
        content += (QStringList{family} + chosen.value(family)).join(u'\t').toUtf8() + '\n';
    // A file of our own renamed over the name: whatever stood there (a link) is replaced, never
    // written through.
    const QByteArray name = QFile::encodeName(folder + QStringLiteral("/faces"));
    const QByteArray scratch = name + '.' + QByteArray::number(getpid());
    const int fd = open(scratch.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = write(fd, content.constData(), size_t(content.size())) == content.size();
    if (close(fd) != 0 || !written || rename(scratch.constData(), name.constData()) != 0) unlink(scratch.constData());
}

}  // namespace

void SetFaceFitting(bool on)
{
    Fitting() = on;
}

void LoadFonts()
{
    // A Tahoma-metric face where the machine has one; without it, DejaVu Sans gives the letters.
    for (const char* path : kWineTahoma) {
        if (QFile::exists(QString::fromLatin1(path))) QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    }
    QFont::insertSubstitutions(kTahoma, {QStringLiteral("DejaVu Sans")});
    const QStringList sans = SansFaces();
    if (sans.isEmpty()) {
        // Without a face for them the Chinese texts are boxes, and nothing on the window says why.
        std::fprintf(stderr, "vezizoreza: no font for the window's Chinese texts is installed; install the Debian "
                             "package fonts-wqy-microhei\n");
        return;
    }
    // Dialogs and boxes take Chinese glyphs of the Simplified forms too.
    QFont font = QApplication::font();
    font.setFamilies({font.family(), sans.first()});
    QApplication::setFont(font);
}

QList<QStringList> FacesFor(const QString& windowsFamily)
{
    const QStringList sans = SansFaces();
    QList<QStringList> faces;
    const bool song = windowsFamily == kSong;
    if (song) {
        for (const QString& face : InstalledOf(kSongFaces, ChineseFamilies())) faces.append({face});
        for (const QString& face : sans) faces.append({face});
    }
    // Tahoma's letters, which are narrow, beside any Chinese face.
    if (song || windowsFamily.compare(kTahoma, Qt::CaseInsensitive) == 0) {
        for (const QString& face : sans) faces.append({kTahoma, face});
        faces.append({kTahoma});  // no Chinese face at all: the Latin texts at least stay whole
    }
    return faces;
}

namespace {

// Each family's first faces that hold every text of it whole; unfitted, the first it is offered.
void ChooseAnew(const QStringList& families, const QHash<QString, QList<TextSpot>>& ofFamily,
                QHash<QString, QStringList>& chosen)
{
    RawFaces raw;
    for (const QString& family : families) {
        const QList<QStringList> faces = FacesFor(family);
        QStringList best = faces.isEmpty() ? QStringList() : faces.first();
        for (const QStringList& candidate : Fitting() ? faces : QList<QStringList>()) {
            if (Fits(candidate, ofFamily.value(family), raw)) {
                best = candidate;
                break;
            }
        }
        chosen.insert(family, best);
    }
}

}  // namespace

void ChooseFaces(QWidget* form)
{
    // The form's font, and the fonts set on controls of their own; the rest inherit.
    QList<QWidget*> owners = {form};
    QList<TextSpot> spots;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (w->testAttribute(Qt::WA_SetFont)) owners << w;
        TextSpot spot;
        if (SpotOf(w, &spot)) spots << spot;
    }
    QStringList families;
    QHash<QString, QList<TextSpot>> ofFamily;
    for (QWidget* owner : owners)
        if (!families.contains(owner->font().family())) families << owner->font().family();
    for (const TextSpot& spot : spots) ofFamily[spot.control->font().family()] << spot;

    QHash<QString, QStringList> chosen;
    const QByteArray key = Fitting() ? ChoiceKey(families, ofFamily) : QByteArray();
    if (Fitting()) chosen = ReadChoice(key, families);
    if (chosen.size() != families.size()) {
        chosen.clear();
        ChooseAnew(families, ofFamily, chosen);
        if (Fitting()) WriteChoice(key, families, chosen);
        // The faces drawn to judge the fit are let go: what they took goes back to the system.
        malloc_trim(0);
    }
    for (QWidget* owner : owners) {
        const QString family = owner->font().family();
        if (chosen[family].isEmpty()) continue;
        QFont font = owner->font();
        font.setFamilies(chosen[family]);
        owner->setFont(font);
    }
}

bool PlaceText(const QFont& font, const QRect& rect, int flags, const QString& text, QPoint* shift)
{
    *shift = QPoint();
    const bool mnemonic = (flags & Qt::TextShowMnemonic) && text.contains(u'&');
    if (text.isEmpty() || mnemonic || text.contains(u'\n') || rect.isEmpty()) return true;
    const QRect ink = InkOf(font, rect.size(), flags, text);
    if (ink.isNull()) return true;
    bool fits = true;
    shift->setX(Into(ink.left(), ink.right(), 0, rect.width() - 1, &fits));
    shift->setY(Into(ink.top(), ink.bottom(), 0, rect.height() - 1, &fits));
    return fits;
}

QStyle* NewFormStyle(QStyle* base)
{
    return new FormStyle(base);
}
