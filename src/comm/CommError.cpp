/*
 * Turns error codes and open refusals into text in Simplified Chinese, Traditional Chinese or
 * English. Each language is one table of templates, and a locale id picks the table. EComm32Error
 * builds its message here from the code, the port name and the current locale id, while
 * RefusalLine fills in the templates that explain a refused open. The tables are indexed by number
 * alone, so their order must follow the enums in the header.
 */
#include "comm/CommError.h"

namespace {

// The array sizes catch an entry too many at compile time but not one too few: the last pointer
// would then be null, and the texts after the gap would move up to the wrong code.
struct MessageSet {
    const char16_t* prefix;  // %1 stands for the port name
    const char16_t* fallback;
    const char16_t* texts[kCommErrorCodeCount];   // code n at n - 1
    const char16_t* refusals[kOpenRefusalCount];  // in the order of OpenRefusal
};

// The group refusal uses %2 twice, and QString::arg replaces both; $USER is left for the user's
// shell to expand. The second refusal is bare words without brackets, because it stands in for a
// program's name rather than being a whole line.
const MessageSet kSimplified = {
    u"串行口:“%1”- ",
    u"未知错误",
    {u"内存不够", u"不能初始化读缓存", u"不能初始化写缓存", u"不能打开串行口", u"不能设置串行口事件MASK",
     u"不能设置串行口缓存", u"不能得到串行口参数", u"不能设置串行口参数", u"不能创建串行口异步读事件",
     u"不能创建串行口异步写事件", u"不能创建串行口读线程", u"不能创建串行口写线程", u"不能关闭串行口读线程",
     u"不能关闭串行口写线程"},
    {u"(被 %1 占用, 进程号 %2)",
     u"另一个程序",
     u"(%1 不是锁文件)",
     u"(无法创建锁文件 %1: %2)",
     u"(无法删除过期的锁文件 %1: %2)",
     u"(锁文件 %1 正被另一个程序替换)",
     u"(没有权限打开 %1)",
     u"(没有权限打开 %1: 它属于 %2 组, 请运行 sudo usermod -aG %2 $USER, 然后重新登录)",
     u"(没有这个设备: %1)",
     u"(%1 不是串行口)",
     u"(不是有效的网络地址: %1)",
     u"(没有这个主机: %1)",
     u"(连接被拒绝: %1)",
     u"(没有到 %1 的路由)",
     u"(%1 在 3 秒内没有应答)",
     u"(无法连接 %1: %2)",
     u"(%1 不支持 RFC 2217)",
     u"(%1 没有确认串行口参数)",
     u"(这个串行口没有 RS-485 模式: %1)",
     u"(无法打开 %1: %2)",
     u"(仍被本程序占用: 上次关闭没有完成)",
     u"(被另一个程序占用)",
     u"(%1 只发送不接收, 连接已断开)"},
};

// Entries must stay at the same positions as in the other two tables. A reordering here alone
// would give wrong texts in this language only.
const MessageSet kTraditional = {
    u"序列埠:『%1』- ",
    u"未知錯誤",
    {u"記憶體不夠", u"不能初始化讀緩存", u"不能初始化寫緩存", u"不能打開序列埠", u"不能設置序列埠事件MASK",
     u"不能設置序列埠緩存", u"不能得到序列埠參數", u"不能設置序列埠參數", u"不能創建序列埠非同步讀事件",
     u"不能創建序列埠非同步寫事件", u"不能創建序列埠讀執行緒", u"不能創建序列埠寫執行緒", u"不能關閉序列埠讀執行緒",
     u"不能關閉序列埠寫執行緒"},
    {u"(被 %1 佔用, 行程 %2)",
     u"另一個程式",
     u"(%1 不是鎖定檔)",
     u"(無法建立鎖定檔 %1: %2)",
     u"(無法刪除過期的鎖定檔 %1: %2)",
     u"(鎖定檔 %1 正被另一個程式取代)",
     u"(沒有權限開啟 %1)",
     u"(沒有權限開啟 %1: 它屬於 %2 群組, 請執行 sudo usermod -aG %2 $USER, 然後重新登入)",
     u"(沒有這個裝置: %1)",
     u"(%1 不是序列埠)",
     u"(不是有效的網路位址: %1)",
     u"(沒有這個主機: %1)",
     u"(連線被拒絕: %1)",
     u"(沒有到 %1 的路由)",
     u"(%1 在 3 秒內沒有回應)",
     u"(無法連線 %1: %2)",
     u"(%1 不支援 RFC 2217)",
     u"(%1 沒有確認序列埠參數)",
     u"(這個序列埠沒有 RS-485 模式: %1)",
     u"(無法開啟 %1: %2)",
     u"(仍被本程式佔用: 上次關閉沒有完成)",
     u"(被另一個程式佔用)",
     u"(%1 只傳送不接收, 連線已中斷)"},
};

// Also serves every locale id that is not one of the two Chinese ones. The 3 seconds of the
// no-answer line are written into the text of all three tables, so a new deadline means changing
// each of them.
const MessageSet kEnglish = {
    u"Serial port: \"%1\" - ",
    u"Unknown error",
    {u"Out of memory", u"Cannot initialize read buffer", u"Cannot initialize write buffer", u"Cannot open COM port",
     u"Cannot set comm-mask", u"Cannot set COM port buffer size", u"Cannot read COM port parameters",
     u"Cannot set COM port parameters", u"Cannot create COM port asynchronize read event",
     u"Cannot create COM port asynchronize write event", u"Cannot create COM port read thread",
     u"Cannot create COM port write thread", u"Cannot close COM port read thread",
     u"Cannot close COM port write thread"},
    {u"(held by %1, pid %2)",
     u"another program",
     u"(%1 is not a lock file)",
     u"(cannot make the lock file %1: %2)",
     u"(cannot remove the stale lock file %1: %2)",
     u"(%1 is being replaced by another program)",
     u"(permission denied: %1)",
     u"(permission denied: %1 belongs to the group %2; join it with sudo usermod -aG %2 $USER, then log in again)",
     u"(no such device: %1)",
     u"(%1 is not a serial port)",
     u"(not a network address: %1)",
     u"(no such host: %1)",
     u"(connection refused: %1)",
     u"(no route to %1)",
     u"(no answer from %1 within 3 s)",
     u"(cannot connect to %1: %2)",
     u"(%1 does not speak RFC 2217)",
     u"(%1 did not confirm the port's settings)",
     u"(this port has no RS-485 mode: %1)",
     u"(cannot open %1: %2)",
     u"(still held by this program: its last close did not finish)",
     u"(held by another program)",
     u"(%1 sends and takes nothing: the connection is dropped)"},
};

const MessageSet& SetOf(int localeId)
{
    return localeId == kLocaleSimplifiedChinese    ? kSimplified
           : localeId == kLocaleTraditionalChinese ? kTraditional
                                                   : kEnglish;
}

}  // namespace

// The names are compared whole, so zh_HK, for example, gets English.
int MessageLocaleId()
{
    const String locale = MessageLocaleName();
    if (locale == QLatin1String("zh_CN")) return kLocaleSimplifiedChinese;
    if (locale == QLatin1String("zh_TW")) return kLocaleTraditionalChinese;
    return kLocaleEnglish;
}

// Code 4 on COM1 in English gives: Serial port: "COM1" - Cannot open COM port. With an empty port
// name the prefix is left out altogether.
String CommErrorMessage(int code, const String& portName, int localeId)
{
    const MessageSet& set = SetOf(localeId);
    String message;
    if (!portName.isEmpty()) message = QString::fromUtf16(set.prefix).arg(portName);
    // Codes start at 1 and the array at 0, hence code - 1 below. The range check keeps 0 or 15
    // from reading outside the array; both get the fallback.
    const bool known = code >= ceOutOfMemory && code <= kCommErrorCodeCount;
    message += QString::fromUtf16(known ? set.texts[code - 1] : set.fallback);
    return message;
}

// The value of what is used as an index unchecked, so it must be one of the named refusals.
String RefusalLine(OpenRefusal what, const QStringList& args, int localeId)
{
    const String line = QString::fromUtf16(SetOf(localeId).refusals[int(what)]);
    // In one pass: a path that holds "%2" itself stays as it is.
    if (args.size() >= 2) return line.arg(args[0], args[1]);
    // Without args the template is returned as it stands, including any %1 in it, so the caller
    // must pass as many args as the refusal's line has places.
    return args.isEmpty() ? line : line.arg(args[0]);
}
