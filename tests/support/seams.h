#pragma once
// The serial-port component's seams set for one scope only: its folders, its threads' exits,
// its queues, its reads.

#include "comm/CommSeams.h"
#include "hooks.h"

using SeamGuard = ScopedHooks<CommSeams, Seams>;
