/*
 * Draws the samples as one line per series and turns them into hover text and CSV. InSight picks
 * the time window and its samples from the span and the pause, and Plot the rectangle; painting
 * and HoverText both start from these two, so the text under the mouse matches the picture.
 * Painting first finds a common scale, then sorts the samples into pixel columns, then joins the
 * columns into a path. The samples belong to someone else and are held by reference, so they must
 * outlive the view, and SamplesChanged must be called after they change.
 */
#include "window/ChartView.h"

#include "window/ChartSamples.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

QString T(const char* source)
{
    return QCoreApplication::translate("Chart", source);
}

// The series number is the index here and in the names along the top, so a line and its name share
// a colour.
const QColor kColours[ChartSamples::kSeries] = {
    {0x1F, 0x77, 0xB4}, {0xD6, 0x27, 0x28}, {0x2C, 0xA0, 0x2C}, {0xFF, 0x7F, 0x0E},
    {0x94, 0x67, 0xBD}, {0x8C, 0x56, 0x4B}, {0xE3, 0x77, 0xC2}, {0x17, 0xBE, 0xCF},
};

// 0 stands for no limit: InSight then starts at the first sample.
std::int64_t SpanMs(ChartView::Span span)
{
    switch (span) {
    case ChartView::Span::Minute: return 60'000;
    case ChartView::Span::TenMinutes: return 600'000;
    case ChartView::Span::Hour: return 3'600'000;
    case ChartView::Span::All: break;
    }
    return 0;
}

QString LocalTime(std::int64_t wallMs, const char* format)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QLatin1String(format));
}

QString Number(double v)
{
    return QString::number(v, 'g', 6);
}

// What one pixel column holds of a value.
struct Column {
    float low = 0, high = 0, first = 0, last = 0;
    bool any = false;
    bool gapBefore = false;  // a gap came before its first value, since the column before
};

}  // namespace

ChartView::ChartView(const ChartSamples& samples, QWidget* parent) : QWidget(parent), samples_(samples)
{
    // Without tracking, move events come only while a button is held, and the hover text would not
    // follow the mouse.
    setMouseTracking(true);
    // Qt then does not clear the widget before painting, so paintEvent has to fill the whole
    // rectangle itself, and does so first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartView::SetSpan(Span span)
{
    span_ = span;
    update();
}

void ChartView::SetPaused(bool paused)
{
    paused_ = paused;
    // Only the end time is held. New samples are still stored, but they lie after it and so out of
    // sight.
    if (paused && samples_.Count()) pausedEndMs_ = samples_.WallMs(samples_.Count() - 1);
    update();
}

void ChartView::SamplesChanged()
{
    if (!paused_) update();
}

QRect ChartView::Plot() const
{
    const int text = fontMetrics().height();
    // The left margin leaves room for the scale's numbers, the top for a line of names and hover
    // text, the bottom for the times.
    const int left = fontMetrics().horizontalAdvance(QStringLiteral("-0.000000e+00")) / 2 + 12;
    return rect().adjusted(left, text + 8, -8, -(text + 6));
}

ChartView::Window ChartView::InSight() const
{
    Window w;
    const std::size_t count = samples_.Count();
    if (!count) return w;
    w.endMs = paused_ ? pausedEndMs_ : samples_.WallMs(count - 1);
    const std::int64_t span = SpanMs(span_);
    // Until the samples fill the span, they fill the width.
    w.startMs = span ? std::max(w.endMs - span, samples_.WallMs(0)) : samples_.WallMs(0);
    // A single sample would give a window of no length, and the time scale divides by that length.
    if (w.endMs <= w.startMs) w.endMs = w.startMs + 1;
    w.first = samples_.LowerBound(w.startMs);
    // The range is half open, so the search goes 1 ms past the end to take in the samples at endMs
    // itself.
    w.last = samples_.LowerBound(w.endMs + 1);
    return w;
}

void ChartView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.base());
    const QRect plot = Plot();
    painter.setPen(colours.mid().color());
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    const Window w = InSight();
    const int width = plot.width();
    if (w.last <= w.first || width < 2 || samples_.Series() == 0) {
        painter.setPen(colours.text().color());
        painter.drawText(plot, Qt::AlignCenter, T(QT_TRANSLATE_NOOP("Chart", "No samples yet")));
        return;
    }
    // The scale: every value in sight.
    float low = 0, high = 0;
    bool any = false;
    for (int s = 0; s < samples_.Series(); ++s) {
        const ChartSamples::Stretch all = samples_.Summary(s, w.first, w.last);
        if (!all.any) continue;
        low = any ? std::min(low, all.low) : all.low;
        high = any ? std::max(high, all.high) : all.high;
        any = true;
    }
    // With nothing but gaps in sight the axis still needs a range, so it shows 0 to 1.
    if (!any) low = 0, high = 1;
    // Equal values leave no height to scale by: 5 throughout is scaled from 4 to 6 and drawn at
    // mid-height.
    if (high - low < 1e-9f * std::max(1.0f, std::abs(high))) low -= 1, high += 1;
    const double yScale = (plot.height() - 1) / double(high - low);
    // Pixels count downwards, so low lies on the bottom row and high on the top one.
    auto y = [&](float v) { return plot.bottom() - (double(v) - low) * yScale; };
    // One less than the width puts startMs in column 0 and endMs in the last column. With 601
    // columns for 10 minutes, a column is 1000 ms.
    const double xScale = double(width - 1) / double(w.endMs - w.startMs);

    // The axes' texts.
    painter.setPen(colours.text().color());
    const int text = fontMetrics().height();
    for (const double v : {double(high), (double(low) + high) / 2, double(low)}) {
        const QRect label(0, int(y(float(v))) - text / 2, plot.left() - 4, text);
        painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, Number(v));
    }
    const QRect times(plot.left(), plot.bottom() + 3, width, text);
    painter.drawText(times, Qt::AlignLeft, LocalTime(w.startMs, "HH:mm:ss"));
    painter.drawText(times, Qt::AlignRight, LocalTime(w.endMs, "HH:mm:ss"));

    // Where each pixel column's samples begin: a sample at t falls in column (t - start) * xScale.
    std::vector<std::size_t> edges(static_cast<std::size_t>(width) + 1);
    // Column x takes the samples from edges[x] up to edges[x + 1], which is why there is one edge
    // more than columns. The outer two are set to the window's own bounds, so no sample in sight
    // is lost to rounding.
    for (int x = 0; x <= width; ++x)
        edges[std::size_t(x)] =
            x == 0       ? w.first
            : x == width ? w.last
                         : std::max(w.first, samples_.LowerBound(w.startMs + std::int64_t(std::ceil(x / xScale))));
    std::vector<Column> columns(static_cast<std::size_t>(width));
    painter.setClipRect(plot);
    for (int s = 0; s < samples_.Series(); ++s) {
        bool gap = false;  // since the last value drawn
        for (int x = 0; x < width; ++x) {
            const std::size_t from = edges[std::size_t(x)], to = edges[std::size_t(x) + 1];
            const ChartSamples::Stretch st = samples_.Summary(s, from, to);
            // The line breaks before this column if a gap is pending or its first sample is one.
            // Reading that sample is allowed only after st.any, which proves the column is not
            // empty.
            columns[std::size_t(x)] = {st.low,   st.high,
                                       st.first, st.last,
                                       st.any,   gap || (st.any && ChartSamples::IsGap(samples_.Value(s, from)))};
            // What counts for the next column is how this one ends. A column with no value passes
            // a pending gap on, and one with no samples at all adds none, so a slow poll's line
            // runs on across empty columns.
            if (st.any)
                gap = ChartSamples::IsGap(samples_.Value(s, to - 1));
            else
                gap = gap || st.gap;
        }
        QPen pen(kColours[s], 1.5);
        painter.setPen(pen);
        QPainterPath path;
        bool open = false;
        for (int x = 0; x < width; ++x) {
            const Column& c = columns[std::size_t(x)];
            if (!c.any) continue;
            const double px = plot.left() + x;
            if (open && !c.gapBefore)
                path.lineTo(px, y(c.first));
            else
                path.moveTo(px, y(c.first));
            // The column's spread is an upright stroke from low to high. The pen then moves to the
            // last value, from which the line to the next column starts; with low equal to high it
            // is there already.
            if (c.high != c.low) {
                path.moveTo(px, y(c.low));
                path.lineTo(px, y(c.high));
                path.moveTo(px, y(c.last));
            }
            open = true;
        }
        painter.drawPath(path);
        // A lone sample between gaps would draw nothing: a dot shows it.
        if (w.last - w.first == 1) painter.drawPoint(QPointF(plot.left(), y(samples_.Value(s, w.first))));
    }
    painter.setClipping(false);

    // The names, and what the mouse points at.
    int x = plot.left();
    for (int s = 0; s < samples_.Series(); ++s) {
        painter.setPen(kColours[s]);
        const QString name = samples_.Name(s);
        painter.drawText(x, text, name);
        x += fontMetrics().horizontalAdvance(name) + 12;
    }
    if (mouseX_ >= plot.left() && mouseX_ <= plot.right()) {
        painter.setPen(QPen(colours.mid().color(), 1, Qt::DashLine));
        painter.drawLine(mouseX_, plot.top(), mouseX_, plot.bottom());
        painter.setPen(colours.text().color());
        painter.drawText(QRect(x, 0, width - x + plot.left(), text + 4), Qt::AlignRight | Qt::AlignVCenter,
                         HoverText());
    }
}

QString ChartView::HoverText() const
{
    const QRect plot = Plot();
    const Window w = InSight();
    if (mouseX_ < plot.left() || mouseX_ > plot.right() || w.last <= w.first || plot.width() < 2) return {};
    const std::int64_t at =
        w.startMs + std::int64_t(double(mouseX_ - plot.left()) * double(w.endMs - w.startMs) / (plot.width() - 1));
    std::size_t i = samples_.LowerBound(at);
    // Reached with a lone sample: its window ends 1 ms after it, so the right edge of the plot
    // lies past the last sample.
    if (i >= w.last) i = w.last - 1;
    // LowerBound gives the sample at or after the mouse, but the one before may be nearer. Between
    // samples at 1000 and 1100 ms, 1040 goes to the first; 1050, a tie, stays with the second.
    if (i > w.first && at - samples_.WallMs(i - 1) < samples_.WallMs(i) - at) --i;
    QString text = LocalTime(samples_.WallMs(i), "HH:mm:ss.zzz");
    for (int s = 0; s < samples_.Series(); ++s) {
        const float v = samples_.Value(s, i);
        text += QStringLiteral("   %1: %2")
                    .arg(samples_.Name(s), ChartSamples::IsGap(v) ? T(QT_TRANSLATE_NOOP("Chart", "none")) : Number(v));
    }
    return text;
}

void ChartView::mouseMoveEvent(QMouseEvent* event)
{
    mouseX_ = event->position().toPoint().x();
    update();
}

void ChartView::leaveEvent(QEvent* /*event*/)
{
    // -1 is left of any plot, so the dashed line and the text go away.
    mouseX_ = -1;
    update();
}

// Takes in all samples held, whatever the span or pause shows.
QByteArray ChartView::Csv() const
{
    QByteArray csv = "time";
    for (int s = 0; s < samples_.Series(); ++s) csv += ',' + samples_.Name(s).toUtf8();
    csv += '\n';
    // No sample's second equals this, so the first row always makes its text.
    std::int64_t second = INT64_MIN;
    QByteArray secondText;
    char millis[8];
    for (std::size_t i = 0; i < samples_.Count(); ++i) {
        // Samples share their seconds: the date and time are made once for each.
        const std::int64_t ms = samples_.WallMs(i);
        if (ms / 1000 != second) {
            second = ms / 1000;
            secondText = LocalTime(second * 1000, "yyyy-MM-ddTHH:mm:ss").toLatin1();
        }
        std::snprintf(millis, sizeof millis, ".%03d", int(ms % 1000));
        csv += secondText;
        csv += millis;
        for (int s = 0; s < samples_.Series(); ++s) {
            csv += ',';
            const float v = samples_.Value(s, i);
            // Nine significant digits bring a float back exactly when read again. A gap leaves its
            // field empty but keeps the comma, so the columns stay aligned.
            if (!ChartSamples::IsGap(v)) csv += QByteArray::number(double(v), 'g', 9);
        }
        csv += '\n';
    }
    return csv;
}
