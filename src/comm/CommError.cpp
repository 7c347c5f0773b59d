#include "comm/CommError.h"

namespace {

struct MessageSet {
    const char16_t* prefix;  // %1 stands for the port name
    const char16_t* fallback;
    const char16_t* texts[kCommErrorCodeCount];  // code n at n - 1
};

const MessageSet kSimplified = {
    u"串行口:“%1”- ",
    u"未知错误",
    {u"内存不够", u"不能初始化读缓存", u"不能初始化写缓存", u"不能打开串行口", u"不能设置串行口事件MASK",
     u"不能设置串行口缓存", u"不能得到串行口参数", u"不能设置串行口参数", u"不能创建串行口异步读事件",
     u"不能创建串行口异步写事件", u"不能创建串行口读线程", u"不能创建串行口写线程", u"不能关闭串行口读线程",
     u"不能关闭串行口写线程"},
};

const MessageSet kTraditional = {
    u"序列埠:『%1』- ",
    u"未知錯誤",
    {u"記憶體不夠", u"不能初始化讀緩存", u"不能初始化寫緩存", u"不能打開序列埠", u"不能設置序列埠事件MASK",
     u"不能設置序列埠緩存", u"不能得到序列埠參數", u"不能設置序列埠參數", u"不能創建序列埠非同步讀事件",
     u"不能創建序列埠非同步寫事件", u"不能創建序列埠讀執行緒", u"不能創建序列埠寫執行緒", u"不能關閉序列埠讀執行緒",
     u"不能關閉序列埠寫執行緒"},
};

const MessageSet kEnglish = {
    u"Serial port: \"%1\" - ",
    u"Unknown error",
    {u"Out of memory", u"Cannot initialize read buffer", u"Cannot initialize write buffer", u"Cannot open COM port",
     u"Cannot set comm-mask", u"Cannot set COM port buffer size", u"Cannot read COM port parameters",
     u"Cannot set COM port parameters", u"Cannot create COM port asynchronize read event",
     u"Cannot create COM port asynchronize write event", u"Cannot create COM port read thread",
     u"Cannot create COM port write thread", u"Cannot close COM port read thread",
     u"Cannot close COM port write thread"},
};

}  // namespace

int MessageLocaleId()
{
    const String locale = MessageLocaleName();
    if (locale == QLatin1String("zh_CN")) return kLocaleSimplifiedChinese;
    if (locale == QLatin1String("zh_TW")) return kLocaleTraditionalChinese;
    return kLocaleEnglish;
}

String CommErrorMessage(int code, const String& portName, int localeId)
{
    const MessageSet& set = localeId == kLocaleSimplifiedChinese    ? kSimplified
                            : localeId == kLocaleTraditionalChinese ? kTraditional
                                                                    : kEnglish;
    String message;
    if (!portName.isEmpty()) message = QString::fromUtf16(set.prefix).arg(portName);
    const bool known = code >= ceOutOfMemory && code <= kCommErrorCodeCount;
    message += QString::fromUtf16(known ? set.texts[code - 1] : set.fallback);
    return message;
}

String ErrorBoxLines(const Exception& error)
{
    const auto* comm = dynamic_cast<const EComm32Error*>(&error);
    if (!comm || comm->Detail().isEmpty()) return error.Message();
    return error.Message() + u'\n' + comm->Detail();
}
