#pragma once
// The real main window, created as the entry point creates it, offscreen.

#include "Unit1.h"
#include "support.h"

#include <gtest/gtest.h>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application->CreateForm(Form1);
        ASSERT_NE(Form1, nullptr);
    }
    void TearDown() override
    {
        Application->DestroyForms();
        Form1 = nullptr;
    }
};
