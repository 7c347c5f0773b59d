// The component's error texts in each message locale, and how the locale is chosen.
#include "comm/CommError.h"
#include "comm/PortNames.h"
#include "comm/ZuCommDevice.h"
#include "support/comm_errors.h"
#include "support/env_var.h"
#include "support/port_source.h"
#include "support/pty_pair.h"
#include "support/seams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// Compares CommErrorMessage with literal texts in three locales, then sets environment variables
// to see which locale MessageLocaleId picks, and ends with an EComm32Error that has to combine the
// two. A TextCase row holds what one locale says for a failed open of COM9, for lack of memory and
// for a code it does not know.
struct TextCase {
    int locale;
    const char16_t* open9;
    const char16_t* memory;
    const char16_t* unknown;
};

TEST(CommErrorText, EachLocaleHasItsPrefixTextsAndFallback)
{
    const TextCase cases[] = {
        {kLocaleSimplifiedChinese, u"串行口:“COM9”- 不能打开串行口", u"内存不够", u"串行口:“COM9”- 未知错误"},
        {kLocaleTraditionalChinese, u"序列埠:『COM9』- 不能打開序列埠", u"記憶體不夠", u"序列埠:『COM9』- 未知錯誤"},
        {kLocaleEnglish, u"Serial port: \"COM9\" - Cannot open COM port", u"Out of memory",
         u"Serial port: \"COM9\" - Unknown error"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(CommErrorMessage(ceOpen, QStringLiteral("COM9"), c.locale), QString::fromUtf16(c.open9));
        // Lack of memory belongs to no port, so its text has no prefix and the name passed is
        // empty.
        EXPECT_EQ(CommErrorMessage(ceOutOfMemory, QString(), c.locale), QString::fromUtf16(c.memory));
        EXPECT_EQ(CommErrorMessage(99, QStringLiteral("COM9"), c.locale), QString::fromUtf16(c.unknown));
        // Code 0 is no success text: like 99 it falls back to the unknown error, with the port
        // prefix.
        EXPECT_EQ(CommErrorMessage(0, QStringLiteral("COM9"), c.locale), QString::fromUtf16(c.unknown));
    }
    EXPECT_EQ(CommErrorMessage(ceCloseWriteThread, QStringLiteral("COM3"), kLocaleSimplifiedChinese),
              QStringLiteral("串行口:“COM3”- 不能关闭串行口写线程"));
    EXPECT_EQ(CommErrorMessage(ceReadEvent, QStringLiteral("COM3"), kLocaleTraditionalChinese),
              QStringLiteral("序列埠:『COM3』- 不能創建序列埠非同步讀事件"));
    EXPECT_EQ(CommErrorMessage(ceCommMask, QStringLiteral("COM3"), kLocaleEnglish),
              QStringLiteral("Serial port: \"COM3\" - Cannot set comm-mask"));
}

TEST(CommErrorText, TheLocaleComesFromLcAllThenLcMessagesThenLang)
{
    // A value that is set and not empty decides alone: "C" in LC_ALL gives English although
    // LC_MESSAGES says zh_CN. An empty LC_ALL is passed over, so zh_TW in the next variable
    // counts.
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int id;
    } cases[] = {
        {"zh_CN.UTF-8", nullptr, nullptr, kLocaleSimplifiedChinese},
        {"zh_TW.Big5", nullptr, nullptr, kLocaleTraditionalChinese},
        {"zh_HK.UTF-8", nullptr, nullptr, kLocaleEnglish},
        {"zh_SG", nullptr, nullptr, kLocaleEnglish},
        {"zh", nullptr, nullptr, kLocaleEnglish},
        {"C", "zh_CN.UTF-8", nullptr, kLocaleEnglish},
        {"", "zh_TW", "en_US.UTF-8", kLocaleTraditionalChinese},
        {nullptr, nullptr, "zh_CN.GB2312", kLocaleSimplifiedChinese},
        {nullptr, nullptr, "POSIX", kLocaleEnglish},
        {nullptr, nullptr, nullptr, kLocaleEnglish},
        {"zh_CN@pinyin", nullptr, nullptr, kLocaleSimplifiedChinese},
        {"zh_CNX", nullptr, nullptr, kLocaleEnglish},
    };
    // The name has to be zh_CN or zh_TW, followed by nothing, a dot or an at sign: zh_CN@pinyin
    // matches, zh_CNX and plain zh do not.
    for (const auto& c : cases) {
        const EnvVar all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang);
        EXPECT_EQ(MessageLocaleId(), c.id) << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
    }
    // The exception is given no locale, so its text shows that it asks the environment itself.
    const EnvVar chinese("LC_ALL", "zh_CN.UTF-8");
    EXPECT_EQ(EComm32Error(ceOpen, QStringLiteral("COM9")).Message(), QStringLiteral("串行口:“COM9”- 不能打开串行口"));
}

}  // namespace
