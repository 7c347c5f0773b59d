#pragma once
// This test process keeps its ports' lock files in a folder of its own. Test processes that run
// side by side get the same pseudo-terminal numbers one after another, and the lock of one that
// is just closing its terminal would refuse the next one's open of the same number.

#include "comm/CommSeams.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

class PrivateLockFolder : public ::testing::Environment {
public:
    void SetUp() override { Seams().lockFolder = folder_.path(); }
    void TearDown() override { Seams().lockFolder.clear(); }

private:
    QTemporaryDir folder_;
};
