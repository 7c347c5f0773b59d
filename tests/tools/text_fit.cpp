// text-fit [--qt-placement] [PNG]: builds the real window offscreen with the fonts fontconfig
// gives it and prints, for each label, group title and button, one line: name, TAB, "ok" or what
// is wrong with its text as drawn ("clipped ...", "boxes ...", "font ..."), TAB, the families its
// glyphs came from. With PNG, also saves the window there, to be looked at. --qt-placement draws
// with Qt's own style, as the program did before it placed texts itself: the cuts it shows are
// what this tool must see.
//
// A text is clipped when its ink as the control draws it is smaller than the ink of the same
// text in the same font drawn freely: the control's own clip is what cuts it. The ink is found
// by drawing the control twice, once with its text colour made transparent.
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/TestHooks.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QFontInfo>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextLayout>
#include <cstdio>

namespace {

// Pixels where two renders differ by more than a quarter of the full contrast.
QRect InkBox(const QImage& a, const QImage& b, int contrast)
{
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = qAbs(qGray(pa[x]) - qGray(pb[x]));
            if (4 * d > contrast) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

QImage Render(QWidget* w, const QPalette& palette)
{
    const QPalette saved = w->palette();
    w->setPalette(palette);
    QImage image(w->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    // The control alone: a group box's own labels are not its title.
    w->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    w->setPalette(saved);
    return image;
}

QString TextOf(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return {};
}

// The families the text's glyphs come from, and how many glyphs no font had (boxes).
void Glyphs(const QString& text, const QFont& font, QStringList& families, int& boxes)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    boxes = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QString family = run.rawFont().familyName();
        if (!families.contains(family)) families << family;
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0) ++boxes;
    }
}

QString Check(QWidget* w, int pixelSize)
{
    const QString text = TextOf(w);
    const QFont font = w->font();
    QStringList families;
    int boxes = 0;
    Glyphs(text, font, families, boxes);
    QString verdict;
    if (boxes) verdict = QStringLiteral("boxes %1").arg(boxes);
    if (QFontInfo(font).pixelSize() != pixelSize)
        verdict = QStringLiteral("font %1 px, not %2").arg(QFontInfo(font).pixelSize()).arg(pixelSize);

    QPalette hidden = w->palette();
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        hidden.setColor(role, Qt::transparent);
    const QImage shown = Render(w, w->palette());
    const QImage bare = Render(w, hidden);
    const QColor ink =
        w->palette().color(qobject_cast<QAbstractButton*>(w) ? QPalette::ButtonText : QPalette::WindowText);
    const QColor ground = w->palette().color(qobject_cast<QAbstractButton*>(w) ? QPalette::Button : QPalette::Window);
    const QRect drawn = InkBox(shown, bare, qAbs(qGray(ink.rgb()) - qGray(ground.rgb())));

    QFontMetrics metrics(font);
    const int pad = 4 * font.pixelSize();
    QImage free(metrics.horizontalAdvance(text) + 2 * pad, 6 * font.pixelSize(), QImage::Format_RGB32);
    free.fill(Qt::white);
    {
        QPainter p(&free);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPoint(pad, 3 * font.pixelSize()), text);
    }
    QImage white(free.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    const QRect whole = InkBox(free, white, 255);

    // Up and down the raster is the same wherever the baseline stands; across, a glyph may
    // start a fraction of a pixel apart.
    if (drawn.height() < whole.height() || drawn.width() < whole.width() - 1) {
        verdict = QStringLiteral("clipped: ink %1x%2 at %3,%4 of %5x%6, in %7x%8")
                      .arg(drawn.width())
                      .arg(drawn.height())
                      .arg(drawn.x())
                      .arg(drawn.y())
                      .arg(whole.width())
                      .arg(whole.height())
                      .arg(w->width())
                      .arg(w->height());
    }
    return (verdict.isEmpty() ? QStringLiteral("ok") : verdict) + u'\t' + families.join(u',');
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir folder;
    Hooks().executablePath = folder.filePath(QStringLiteral("vezizoreza"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
    Application->Initialize();
    const bool qtPlacement = argc > 1 && qstrcmp(argv[1], "--qt-placement") == 0;
    if (qtPlacement) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
        --argc;
        ++argv;
    }
    Application->CreateForm(Form1);
    Form1->Show();
    QApplication::processEvents();

    for (QWidget* w : Form1->findChildren<QWidget*>()) {
        if (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QGroupBox*>(w)) continue;
        if (TextOf(w).isEmpty()) continue;
        const bool footer = w == Form1->Label32 || w == Form1->Label27;
        const int pixelSize = footer ? 12 : 11;  // 9 pt and 8 pt at 96 dpi
        std::printf("%s\t%s\n", qPrintable(w->objectName()), qPrintable(Check(w, pixelSize)));
    }
    if (argc > 1) Form1->grab().save(QString::fromLocal8Bit(argv[1]));
    Application->DestroyForms();
    return 0;
}
