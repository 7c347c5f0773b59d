/*
 * Turns the text of --poll into a PollPlan, field by field from the left, and gives a group's key
 * back from the same table, so that both directions agree. The text 03:500:10 becomes Read03 every
 * 500 ms, ten times.
 */
#include "window/PollPlan.h"

#include "window/PollLoop.h"

#include <QStringList>

namespace {

// In the order of PollGroup, whose values are the indexes here: a new group takes the same place
// in both.
const char* const kKeys[kPollGroupCount] = {"01", "02", "03", "04", "05", "06", "10", "free", "freecrc"};

}  // namespace

const char* PollGroupKey(PollGroup group)
{
    return kKeys[int(group)];
}

bool ParsePollPlan(const String& text, PollPlan& plan, String& error)
{
    const QStringList parts = text.split(u':');
    // Fields left out keep these defaults; what the caller had in the plan is gone even when
    // parsing fails.
    plan = PollPlan();
    bool known = false;
    for (int g = 0; g < kPollGroupCount; ++g) {
        if (parts[0].compare(QLatin1String(kKeys[g]), Qt::CaseInsensitive) == 0) {
            plan.group = PollGroup(g);
            known = true;
        }
    }
    if (!known || parts.size() > 3) {
        error = QStringLiteral("--poll takes GROUP[:INTERVAL_MS[:COUNT]] with GROUP one of 01, 02, 03, 04, 05, 06, 10, "
                               "free, freecrc, not \"%1\"")
                    .arg(text);
        return false;
    }
    if (parts.size() > 1) {
        bool ok = false;
        const qlonglong ms = parts[1].toLongLong(&ok, 10);
        if (!ok || ms < PollLoop::kMinIntervalMs || ms > PollLoop::kMaxIntervalMs) {
            error = QStringLiteral("--poll takes an interval of %1 to %2 ms, not \"%3\"")
                        .arg(PollLoop::kMinIntervalMs)
                        .arg(PollLoop::kMaxIntervalMs)
                        .arg(parts[1]);
            return false;
        }
        plan.intervalMs = ms;
    }
    if (parts.size() > 2) {
        bool ok = false;
        const qulonglong count = parts[2].toULongLong(&ok, 10);
        // A written 0 is refused: polling until stopped is asked for by leaving the count out.
        if (!ok || count < 1 || count > PollLoop::kMaxCount) {
            error =
                QStringLiteral("--poll takes a count of 1 to %1, not \"%2\"").arg(PollLoop::kMaxCount).arg(parts[2]);
            return false;
        }
        plan.count = count;
    }
    return true;
}
