#pragma once
// The real main window, created as the entry point creates it, offscreen, with the program
// standing in a scratch folder of its own (its settings file and port map live there), and a
// scratch configuration folder, so no test ever touches the user's own.

#include "forms.h"
#include "hooks.h"
#include "wait.h"
#include "window/Unit1.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        hooks_->executablePath = folder_.filePath(QStringLiteral("vezizoreza"));
        configHome_.emplace("XDG_CONFIG_HOME",
                            QFile::encodeName(folder_.filePath(QStringLiteral("config"))).constData());
        cacheHome_.emplace("XDG_CACHE_HOME", QFile::encodeName(folder_.filePath(QStringLiteral("cache"))).constData());
        CreateWindow();
    }
    void TearDown() override { DestroyWindow(); }

    QString SettingsFile() const { return folder_.filePath(QStringLiteral("modbus_cfg.ini")); }
    void WriteSettings(const QByteArray& content) { PutFile(SettingsFile(), content); }
    QByteArray ReadSettings() const { return FileContent(SettingsFile()); }

    void CreateWindow()
    {
        Application->CreateForm(Form1);
        ASSERT_NE(Form1, nullptr);
    }
    void DestroyWindow()
    {
        Application->DestroyForms();
        Form1 = nullptr;
    }
    // A new start of the program with the settings file as it stands.
    void Restart()
    {
        DestroyWindow();
        CreateWindow();
    }

    // A new start with COMn mapped to `device` and chosen, the window shown.
    void StartWithPort(int portNo, const QByteArray& device, const QByteArray& moreMain = {})
    {
        const QByteArray n = QByteArray::number(portNo);
        WriteSettings("[Main]\nPortNo=" + n + "\n" + moreMain + "[Ports]\nCOM" + n + "=" + device + "\n");
        Restart();
        Form1->Show();
    }
    // 打开串口, which must work.
    void OpenPort()
    {
        Form1->Button4->Click();
        // A network port opens once its connection is made, from the event loop.
        ASSERT_TRUE(WaitFor([] { return Form1->ZuCommDevice1->State() != PortState::Opening; },
                            std::chrono::milliseconds(5000)));
        ASSERT_TRUE(Form1->ZuCommDevice1->Active());
    }

    // Lets `count` ticks of Timer1 run on the event loop, with their own handler; false when
    // they do not come within the deadline (a tick that hangs, a timer that stopped).
    bool WaitForTicks(int count, int deadlineMs = 3000)
    {
        const TNotifyEvent tick = Form1->Timer1->OnTimer;
        int ticks = 0;
        Form1->Timer1->OnTimer = [&](TObject* sender) {
            ++ticks;
            tick(sender);
        };
        const bool came = WaitFor([&] { return ticks >= count; }, std::chrono::milliseconds(deadlineMs));
        Form1->Timer1->OnTimer = tick;
        return came;
    }

    QTemporaryDir folder_;
    std::optional<EnvVar> configHome_;
    std::optional<EnvVar> cacheHome_;  // where the window keeps its choice of faces
    HookGuard hooks_;                  // declared after the folder: the program leaves it before it goes
};
