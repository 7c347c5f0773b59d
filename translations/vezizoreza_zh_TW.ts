<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>Capture</name>
    <message>
        <source>Cannot write the capture file %1: %2</source>
        <translation>不能寫入擷取檔 %1: %2</translation>
    </message>
    <message>
        <source>The capture file %1 is a pipe that nobody reads yet: its rows are written once a reader opens it</source>
        <translation>擷取檔 %1 是一個還沒有讀者的管道: 有讀者開啟它後才寫入各列</translation>
    </message>
    <message>
        <source>not a regular file or a pipe</source>
        <translation>不是一般檔案或管道</translation>
    </message>
    <message>
        <source>no reader has opened the pipe</source>
        <translation>沒有讀者開啟這個管道</translation>
    </message>
    <message>
        <source>its reader does not keep up</source>
        <translation>它的讀者跟不上</translation>
    </message>
</context>
<context>
    <name>Chart</name>
    <message>
        <source>No samples yet</source>
        <translation>尚無取樣</translation>
    </message>
    <message>
        <source>none</source>
        <translation>無</translation>
    </message>
</context>
<context>
    <name>Poll</name>
    <message>
        <source>A scan is running: cancel it first!</source>
        <translation>掃描正在執行: 請先取消它!</translation>
    </message>
    <message>
        <source>hex</source>
        <translation>十六進位</translation>
    </message>
    <message>
        <source>unsigned 16</source>
        <translation>無號16位元</translation>
    </message>
    <message>
        <source>signed 16</source>
        <translation>有號16位元</translation>
    </message>
    <message>
        <source>unsigned 32 %1</source>
        <translation>無號32位元 %1</translation>
    </message>
    <message>
        <source>signed 32 %1</source>
        <translation>有號32位元 %1</translation>
    </message>
    <message>
        <source>float %1</source>
        <translation>浮點數 %1</translation>
    </message>
    <message>
        <source>bits</source>
        <translation>位元</translation>
    </message>
    <message>
        <source>Request:</source>
        <translation>指令:</translation>
    </message>
    <message>
        <source>Interval (ms):</source>
        <translation>間隔(毫秒):</translation>
    </message>
    <message>
        <source>Count:</source>
        <translation>次數:</translation>
    </message>
    <message>
        <source>Until stopped</source>
        <translation>直到停止</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Copy statistics</source>
        <translation>複製統計</translation>
    </message>
    <message>
        <source>Values as:</source>
        <translation>數值格式:</translation>
    </message>
    <message>
        <source>%1 values as</source>
        <translation>%1 數值格式</translation>
    </message>
    <message>
        <source>Values</source>
        <translation>數值</translation>
    </message>
    <message>
        <source>Check up to 8 values to draw them on the chart</source>
        <translation>勾選最多8個數值以繪入曲線圖</translation>
    </message>
    <message>
        <source>Chart</source>
        <translation>曲線圖</translation>
    </message>
    <message>
        <source>1 minute</source>
        <translation>1分鐘</translation>
    </message>
    <message>
        <source>10 minutes</source>
        <translation>10分鐘</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1小時</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Time span</source>
        <translation>時間跨度</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暫停</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>繼續</translation>
    </message>
    <message>
        <source>Save as PNG...</source>
        <translation>另存為PNG...</translation>
    </message>
    <message>
        <source>Save as CSV...</source>
        <translation>另存為CSV...</translation>
    </message>
    <message>
        <source>Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   Exceptions: %5   Late replies: %6   Late cycles: %7   Not sent: %8</source>
        <translation>請求: %1   回應: %2   無回應: %3   CRC錯誤: %4   異常: %5   遲到回應: %6   延遲週期: %7   未發送: %8</translation>
    </message>
    <message>
        <source>Loss: %1 %   Reply ms: last %2   min %3   avg %4   max %5   p95 %6</source>
        <translation>遺失: %1 %   回應毫秒: 最近 %2   最小 %3   平均 %4   最大 %5   p95 %6</translation>
    </message>
    <message>
        <source>Exceptions by code: %1</source>
        <translation>各異常碼: %1</translation>
    </message>
    <message>
        <source>Cycles: %1 of %2</source>
        <translation>週期: %1 / %2</translation>
    </message>
    <message>
        <source>Cycles: %1</source>
        <translation>週期: %1</translation>
    </message>
    <message>
        <source>Save the chart</source>
        <translation>儲存曲線圖</translation>
    </message>
    <message>
        <source>Save the chart&apos;s values</source>
        <translation>儲存曲線圖數值</translation>
    </message>
</context>
<context>
    <name>PortOptions</name>
    <message>
        <source>%1 options</source>
        <translation>%1 連接埠選項</translation>
    </message>
    <message>
        <source>not set</source>
        <translation>不設定</translation>
    </message>
    <message>
        <source>RS-485 mode (RS485)</source>
        <translation>RS-485 模式(RS485)</translation>
    </message>
    <message>
        <source>RTS while sending (RS485RtsOnSend)</source>
        <translation>傳送時 RTS(RS485RtsOnSend)</translation>
    </message>
    <message>
        <source>RTS after sending (RS485RtsAfterSend)</source>
        <translation>傳送後 RTS(RS485RtsAfterSend)</translation>
    </message>
    <message>
        <source>Delay before sending, ms (RS485DelayBefore)</source>
        <translation>傳送前延遲 ms(RS485DelayBefore)</translation>
    </message>
    <message>
        <source>Delay after sending, ms (RS485DelayAfter)</source>
        <translation>傳送後延遲 ms(RS485DelayAfter)</translation>
    </message>
    <message>
        <source>Receive while sending (RS485RxDuringTx)</source>
        <translation>傳送時接收(RS485RxDuringTx)</translation>
    </message>
    <message>
        <source>Echo</source>
        <translation>回波(Echo)</translation>
    </message>
    <message>
        <source>Low latency (LowLatency)</source>
        <translation>低延遲(LowLatency)</translation>
    </message>
    <message>
        <source>Silence between frames, ms (Silence)</source>
        <translation>訊框間靜默 ms(Silence)</translation>
    </message>
    <message>
        <source>Frames cut by (Framing)</source>
        <translation>分框方式(Framing)</translation>
    </message>
    <message>
        <source>A network port: only Echo, Silence and Framing take effect</source>
        <translation>網路埠: 只有回波(Echo)、訊框間靜默(Silence)和分框(Framing)起作用</translation>
    </message>
    <message>
        <source>A silence of %1 ms is shorter than 3.5 characters at %2 baud: %3 ms is taken</source>
        <translation>訊框間靜默 %1 ms 短於 %2 鮑率下的 3.5 個字元, 將按 %3 ms 計</translation>
    </message>
    <message>
        <source>The delay before sending must be a whole number from 0 to %1!</source>
        <translation>傳送前延遲必須是0到%1之間的整數!</translation>
    </message>
    <message>
        <source>The delay after sending must be a whole number from 0 to %1!</source>
        <translation>傳送後延遲必須是0到%1之間的整數!</translation>
    </message>
    <message>
        <source>In RS-485 mode the echo can be dropped only with RS485RxDuringTx at 1!</source>
        <translation>RS-485 模式下, 傳送時接收(RS485RxDuringTx)為1才能丟棄回波!</translation>
    </message>
    <message>
        <source>In RS-485 mode the kernel drives RTS: choose &quot;%1&quot;!</source>
        <translation>RS-485 模式下 RTS 由核心控制, 請選擇&quot;%1&quot;!</translation>
    </message>
    <message>
        <source>The silence must be a whole number from 1 to %1!</source>
        <translation>訊框間靜默必須是1到%1之間的整數!</translation>
    </message>
    <message>
        <source>The driver has: RS485RtsOnSend=%1 RS485RtsAfterSend=%2 RS485DelayBefore=%3 RS485DelayAfter=%4 RS485RxDuringTx=%5</source>
        <translation>驅動程式現為: RS485RtsOnSend=%1 RS485RtsAfterSend=%2 RS485DelayBefore=%3 RS485DelayAfter=%4 RS485RxDuringTx=%5</translation>
    </message>
    <message>
        <source>%1: set %2, the driver has %3</source>
        <translation>%1: 所設 %2, 驅動程式為 %3</translation>
    </message>
    <message>
        <source>%1: set %2 ms, the driver has %3 ms</source>
        <translation>%1: 所設 %2 ms, 驅動程式為 %3 ms</translation>
    </message>
    <message>
        <source>LowLatency: this port has no low-latency mode</source>
        <translation>LowLatency: 此序列埠沒有低延遲模式</translation>
    </message>
    <message>
        <source>%1: set %2, the driver cannot set it</source>
        <translation>%1: 所設 %2, 驅動程式不能設</translation>
    </message>
    <message>
        <source>The port is open, but the driver did not take every option as set:</source>
        <translation>序列埠已開啟, 但驅動程式沒有全部照所設的選項:</translation>
    </message>
</context>
<context>
    <name>Scan</name>
    <message>
        <source>A poll is running: stop it first!</source>
        <translation>輪詢正在執行: 請先停止它!</translation>
    </message>
    <message>
        <source>The port did not take %1 bit/s: %2</source>
        <translation>序列埠不接受 %1 bit/s: %2</translation>
    </message>
    <message>
        <source>The port took nothing of the probe: its output is full</source>
        <translation>序列埠沒有接收探測框: 輸出緩衝區已滿</translation>
    </message>
    <message>
        <source>The scan was cancelled</source>
        <translation>掃描已取消</translation>
    </message>
    <message>
        <source>%1 of %2 probes, %3 found</source>
        <translation>%1/%2 次探測, 找到 %3 個</translation>
    </message>
    <message>
        <source>%1 of %2 probes, about %3 s left</source>
        <translation>%1/%2 次探測, 約剩 %3 秒</translation>
    </message>
    <message>
        <source>A rate must be a whole number of bit/s!</source>
        <translation>鮑率必須是整數 (bit/s)!</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>位址</translation>
    </message>
    <message>
        <source>Addresses:</source>
        <translation>位址:</translation>
    </message>
    <message>
        <source>Answer</source>
        <translation>回應</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>自動</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Cancel the scan</source>
        <translation>取消掃描</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>複製</translation>
    </message>
    <message>
        <source>Copy the devices found</source>
        <translation>複製找到的裝置</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>找到的裝置</translation>
    </message>
    <message>
        <source>Last address</source>
        <translation>最後位址</translation>
    </message>
    <message>
        <source>Probe:</source>
        <translation>探測:</translation>
    </message>
    <message>
        <source>Rate</source>
        <translation>鮑率</translation>
    </message>
    <message>
        <source>Rates</source>
        <translation>鮑率</translation>
    </message>
    <message>
        <source>Rates:</source>
        <translation>鮑率:</translation>
    </message>
    <message>
        <source>Reply ms</source>
        <translation>回應 ms</translation>
    </message>
    <message>
        <source>Retries:</source>
        <translation>重試:</translation>
    </message>
    <message>
        <source>Save as CSV...</source>
        <translation>另存為CSV...</translation>
    </message>
    <message>
        <source>Save the devices found</source>
        <translation>儲存找到的裝置</translation>
    </message>
    <message>
        <source>Save the devices found as CSV</source>
        <translation>把找到的裝置儲存為CSV</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Start the scan</source>
        <translation>開始掃描</translation>
    </message>
    <message>
        <source>The addresses must run from 1 to 247, the first no greater than the last!</source>
        <translation>位址必須在1到247之間, 起始位址不能大於結束位址!</translation>
    </message>
    <message>
        <source>The probe must be a read: 01H, 02H, 03H or 04H!</source>
        <translation>探測必須是讀指令: 01H, 02H, 03H 或 04H!</translation>
    </message>
    <message>
        <source>The probe&apos;s quantity must be from 1 to %1, within the 65536 addresses!</source>
        <translation>探測的個數必須在1到%1之間, 且不超出65536個位址!</translation>
    </message>
    <message>
        <source>The retries must be from 0 to 3!</source>
        <translation>重試次數必須在0到3之間!</translation>
    </message>
    <message>
        <source>The time the longest reply takes on the line, plus 50 ms</source>
        <translation>最長回應在線路上所需的時間, 再加 50 ms</translation>
    </message>
    <message>
        <source>The timeout must be from 10 to 5000 ms!</source>
        <translation>逾時必須在10到5000 ms之間!</translation>
    </message>
    <message>
        <source>Timeout (ms):</source>
        <translation>逾時 (ms):</translation>
    </message>
    <message>
        <source>at</source>
        <translation>起始</translation>
    </message>
    <message>
        <source>quantity</source>
        <translation>個數</translation>
    </message>
    <message>
        <source>to</source>
        <translation>到</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Serial port settings</source>
        <translation>序列埠參數設定</translation>
    </message>
    <message>
        <source>None</source>
        <translation>無</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>奇同位</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>偶同位</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>標記(Mark)</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>空格(Space)</translation>
    </message>
    <message>
        <source>RTS/CTS and Xon/Xoff</source>
        <translation>RTS/CTS 和 Xon/Xoff</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>序列埠</translation>
    </message>
    <message>
        <source>Baud rate</source>
        <translation>鮑率</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>同位</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>資料位元</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>停止位元</translation>
    </message>
    <message>
        <source>Flow control</source>
        <translation>流量控制</translation>
    </message>
    <message>
        <source>Auto answer (0-255)</source>
        <translation>自動應答(0-255)</translation>
    </message>
    <message>
        <source>Input buffer (bytes)</source>
        <translation>輸入緩衝區(位元組)</translation>
    </message>
    <message>
        <source>Output buffer (bytes)</source>
        <translation>輸出緩衝區(位元組)</translation>
    </message>
    <message>
        <source>Port options...</source>
        <translation>連接埠選項...</translation>
    </message>
    <message>
        <source>Choose a port!</source>
        <translation>請選擇序列埠!</translation>
    </message>
    <message>
        <source>Enter a baud rate!</source>
        <translation>請輸入鮑率!</translation>
    </message>
    <message>
        <source>The baud rate must be a positive whole number!</source>
        <translation>鮑率必須是正整數!</translation>
    </message>
    <message>
        <source>Choose the data bits!</source>
        <translation>請選擇資料位元!</translation>
    </message>
    <message>
        <source>Choose the parity!</source>
        <translation>請選擇同位!</translation>
    </message>
    <message>
        <source>Choose the stop bits!</source>
        <translation>請選擇停止位元!</translation>
    </message>
    <message>
        <source>Choose the flow control!</source>
        <translation>請選擇流量控制!</translation>
    </message>
    <message>
        <source>The auto answer must be a whole number from 0 to 255!</source>
        <translation>自動應答必須是0到255之間的整數!</translation>
    </message>
    <message>
        <source>The input buffer must be a whole number of at least 4096!</source>
        <translation>輸入緩衝區必須是不小於4096的整數!</translation>
    </message>
    <message>
        <source>The output buffer must be a whole number of at least 4096!</source>
        <translation>輸出緩衝區必須是不小於4096的整數!</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>Traffic</name>
    <message>
        <source>read coils</source>
        <translation>讀線圈</translation>
    </message>
    <message>
        <source>read discrete inputs</source>
        <translation>讀離散輸入</translation>
    </message>
    <message>
        <source>read holding registers</source>
        <translation>讀保持暫存器</translation>
    </message>
    <message>
        <source>read input registers</source>
        <translation>讀輸入暫存器</translation>
    </message>
    <message>
        <source>write single coil</source>
        <translation>寫單個線圈</translation>
    </message>
    <message>
        <source>write single register</source>
        <translation>寫單個暫存器</translation>
    </message>
    <message>
        <source>read exception status</source>
        <translation>讀異常狀態</translation>
    </message>
    <message>
        <source>diagnostics</source>
        <translation>診斷</translation>
    </message>
    <message>
        <source>get comm event counter</source>
        <translation>讀通訊事件計數</translation>
    </message>
    <message>
        <source>get comm event log</source>
        <translation>讀通訊事件記錄</translation>
    </message>
    <message>
        <source>write multiple coils</source>
        <translation>寫多個線圈</translation>
    </message>
    <message>
        <source>write multiple registers</source>
        <translation>寫多個暫存器</translation>
    </message>
    <message>
        <source>report slave ID</source>
        <translation>報告從站ID</translation>
    </message>
    <message>
        <source>read file record</source>
        <translation>讀檔案記錄</translation>
    </message>
    <message>
        <source>write file record</source>
        <translation>寫檔案記錄</translation>
    </message>
    <message>
        <source>mask write register</source>
        <translation>遮罩寫暫存器</translation>
    </message>
    <message>
        <source>read/write multiple registers</source>
        <translation>讀/寫多個暫存器</translation>
    </message>
    <message>
        <source>read FIFO queue</source>
        <translation>讀FIFO佇列</translation>
    </message>
    <message>
        <source>encapsulated interface transport</source>
        <translation>封裝介面傳輸</translation>
    </message>
    <message>
        <source>illegal function</source>
        <translation>非法功能</translation>
    </message>
    <message>
        <source>illegal data address</source>
        <translation>非法資料位址</translation>
    </message>
    <message>
        <source>illegal data value</source>
        <translation>非法資料值</translation>
    </message>
    <message>
        <source>slave device failure</source>
        <translation>從站設備故障</translation>
    </message>
    <message>
        <source>acknowledge</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>slave device busy</source>
        <translation>從站設備忙</translation>
    </message>
    <message>
        <source>memory parity error</source>
        <translation>記憶體同位錯誤</translation>
    </message>
    <message>
        <source>gateway path unavailable</source>
        <translation>閘道路徑不可用</translation>
    </message>
    <message>
        <source>gateway target device failed to respond</source>
        <translation>閘道目標設備回應失敗</translation>
    </message>
    <message>
        <source>no reply before the next request</source>
        <translation>下一個請求之前無回應</translation>
    </message>
    <message>
        <source>no reply within %1 ms</source>
        <translation>%1 ms 內無回應</translation>
    </message>
    <message>
        <source>broadcast</source>
        <translation>廣播</translation>
    </message>
    <message>
        <source>slave %1</source>
        <translation>從站 %1</translation>
    </message>
    <message>
        <source>function %1</source>
        <translation>功能碼 %1</translation>
    </message>
    <message>
        <source>exception (%1)</source>
        <translation>異常 (%1)</translation>
    </message>
    <message>
        <source>code %1</source>
        <translation>代碼 %1</translation>
    </message>
    <message>
        <source>exception %1 (%2)</source>
        <translation>異常 %1 (%2)</translation>
    </message>
    <message>
        <source>CRC bad</source>
        <translation>CRC錯誤</translation>
    </message>
    <message>
        <source>not the count asked</source>
        <translation>數量與請求不符</translation>
    </message>
    <message>
        <source>late reply: %1</source>
        <translation>遲到回應: %1</translation>
    </message>
    <message>
        <source>request to %1</source>
        <translation>請求 %1</translation>
    </message>
</context>
<context>
    <name>TrafficView</name>
    <message>
        <source>Time</source>
        <translation>時間</translation>
    </message>
    <message>
        <source>Dir</source>
        <translation>方向</translation>
    </message>
    <message>
        <source>Bytes</source>
        <translation>資料</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>長度</translation>
    </message>
    <message>
        <source>Gap ms</source>
        <translation>間隔 ms</translation>
    </message>
    <message>
        <source>Reply ms</source>
        <translation>回應 ms</translation>
    </message>
    <message>
        <source>CRC</source>
        <translation>CRC</translation>
    </message>
    <message>
        <source>Decoded</source>
        <translation>解析</translation>
    </message>
    <message>
        <source>Traffic</source>
        <translation>通訊監視</translation>
    </message>
    <message>
        <source>Frames</source>
        <translation>框</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>複製</translation>
    </message>
    <message>
        <source>Reset counts</source>
        <translation>計數歸零</translation>
    </message>
    <message>
        <source>Reply timeout (ms):</source>
        <translation>回應逾時(ms):</translation>
    </message>
    <message>
        <source>Save as CSV...</source>
        <translation>另存為CSV...</translation>
    </message>
    <message>
        <source>Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   Exceptions: %5   Late replies: %6</source>
        <translation>請求: %1   回應: %2   無回應: %3   CRC錯誤: %4   異常: %5   遲到回應: %6</translation>
    </message>
    <message>
        <source>%1: connection lost, retrying</source>
        <translation>%1: 連線中斷, 正在重試</translation>
    </message>
    <message>
        <source>Cannot save %1: %2</source>
        <translation>不能儲存 %1: %2</translation>
    </message>
    <message>
        <source>Save the traffic</source>
        <translation>儲存通訊記錄</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>掃描</translation>
    </message>
    <message>
        <source>Poll</source>
        <translation>輪詢</translation>
    </message>
    <message>
        <source>   Another master: requests %1, replies %2, no reply %3</source>
        <translation>   另一主站: 請求 %1, 回應 %2, 無回應 %3</translation>
    </message>
</context>
<context>
    <name>ValueField</name>
    <message>
        <source>The CRC of this reply is wrong: its values are not to be trusted</source>
        <translation>此回應的 CRC 錯誤: 其數值不可信</translation>
    </message>
    <message>
        <source>The byte count of this reply does not match the request: its values are not to be trusted</source>
        <translation>此回應的位元組數與請求不符: 其數值不可信</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>Traffic view</source>
        <translation>通訊監視</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>另存為...</translation>
    </message>
    <message>
        <source>Save the log</source>
        <translation>儲存緩衝區</translation>
    </message>
</context>
</TS>
