#pragma once
// The chart of a poll's values over time, drawn with QPainter from the compact samples: each
// pixel column draws the least and greatest of its samples, so a day of fast polling costs no
// more to draw than a minute once it fills the width. Auto-scaled, a span of time to show, a
// pause that holds the picture while samples still come, a gap where a reply was missing or
// bad, and the time and values under the mouse.

#include <QWidget>
#include <cstdint>

class ChartSamples;

class ChartView : public QWidget {
public:
    enum class Span { Minute, TenMinutes, Hour, All };

    ChartView(const ChartSamples& samples, QWidget* parent);

    void SetSpan(Span span);
    Span CurrentSpan() const { return span_; }
    // Holds the picture at its last sample; resume follows the newest again.
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    // Samples have come (or the series were made anew): drawn with the next paint.
    void SamplesChanged();

    // The samples as CSV: a header of "time" and the values' names, then one row per sample,
    // the local time to the millisecond, a gap empty.
    QByteArray Csv() const;
    // What the mouse points at, as shown: empty when it is outside the samples.
    QString HoverText() const;

    QSize sizeHint() const override { return {480, 220}; }
    QSize minimumSizeHint() const override { return {200, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The samples in sight, [first, last), and the times the width spans.
    struct Window {
        std::size_t first = 0, last = 0;
        std::int64_t startMs = 0, endMs = 0;
    };
    Window InSight() const;
    QRect Plot() const;

    const ChartSamples& samples_;
    Span span_ = Span::TenMinutes;
    bool paused_ = false;
    std::int64_t pausedEndMs_ = 0;
    int mouseX_ = -1;
};
