// GUI tests run without a display: Qt's offscreen platform, one application for the process.
#include "private_locks.h"
#include "qstring_print.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // What the windows keep for their next start, and the marks of the windows open, stay with
    // the tests: a window of the user's own, or another test's, moves none of theirs.
    QTemporaryDir cache, run;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run.path()));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PrivateLockFolder);
    Application->Initialize();
    // A box that no test expected fails that test instead of waiting for a click.
    SetMessageSink(
        [](const TMessageBox& box) { ADD_FAILURE() << "unexpected message box: " << box.text.toStdString(); });
    return RUN_ALL_TESTS();
}
