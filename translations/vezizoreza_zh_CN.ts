<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Capture</name>
    <message>
        <source>Cannot write the capture file %1: %2</source>
        <translation>不能写入捕获文件 %1: %2</translation>
    </message>
    <message>
        <source>The capture file %1 is a pipe that nobody reads yet: its rows are written once a reader opens it</source>
        <translation>捕获文件 %1 是一个还没有读者的管道: 有读者打开它后才写入各行</translation>
    </message>
    <message>
        <source>not a regular file or a pipe</source>
        <translation>不是普通文件或管道</translation>
    </message>
    <message>
        <source>no reader has opened the pipe</source>
        <translation>没有读者打开这个管道</translation>
    </message>
    <message>
        <source>its reader does not keep up</source>
        <translation>它的读者跟不上</translation>
    </message>
</context>
<context>
    <name>Chart</name>
    <message>
        <source>No samples yet</source>
        <translation>尚无采样</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
</context>
<context>
    <name>Poll</name>
    <message>
        <source>A scan is running: cancel it first!</source>
        <translation>扫描正在运行: 请先取消它!</translation>
    </message>
    <message>
        <source>hex</source>
        <translation>十六进制</translation>
    </message>
    <message>
        <source>unsigned 16</source>
        <translation>无符号16位</translation>
    </message>
    <message>
        <source>signed 16</source>
        <translation>有符号16位</translation>
    </message>
    <message>
        <source>unsigned 32 %1</source>
        <translation>无符号32位 %1</translation>
    </message>
    <message>
        <source>signed 32 %1</source>
        <translation>有符号32位 %1</translation>
    </message>
    <message>
        <source>float %1</source>
        <translation>浮点数 %1</translation>
    </message>
    <message>
        <source>bits</source>
        <translation>位</translation>
    </message>
    <message>
        <source>Request:</source>
        <translation>指令:</translation>
    </message>
    <message>
        <source>Interval (ms):</source>
        <translation>间隔(毫秒):</translation>
    </message>
    <message>
        <source>Count:</source>
        <translation>次数:</translation>
    </message>
    <message>
        <source>Until stopped</source>
        <translation>直到停止</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Copy statistics</source>
        <translation>复制统计</translation>
    </message>
    <message>
        <source>Values as:</source>
        <translation>数值格式:</translation>
    </message>
    <message>
        <source>%1 values as</source>
        <translation>%1 数值格式</translation>
    </message>
    <message>
        <source>Values</source>
        <translation>数值</translation>
    </message>
    <message>
        <source>Check up to 8 values to draw them on the chart</source>
        <translation>勾选最多8个数值以绘入曲线图</translation>
    </message>
    <message>
        <source>Chart</source>
        <translation>曲线图</translation>
    </message>
    <message>
        <source>1 minute</source>
        <translation>1分钟</translation>
    </message>
    <message>
        <source>10 minutes</source>
        <translation>10分钟</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1小时</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Time span</source>
        <translation>时间跨度</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Save as PNG...</source>
        <translation>另存为PNG...</translation>
    </message>
    <message>
        <source>Save as CSV...</source>
        <translation>另存为CSV...</translation>
    </message>
    <message>
        <source>Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   Exceptions: %5   Late replies: %6   Late cycles: %7   Not sent: %8</source>
        <translation>请求: %1   应答: %2   无应答: %3   CRC错误: %4   异常: %5   迟到应答: %6   延迟周期: %7   未发送: %8</translation>
    </message>
    <message>
        <source>Loss: %1 %   Reply ms: last %2   min %3   avg %4   max %5   p95 %6</source>
        <translation>丢失: %1 %   应答毫秒: 最近 %2   最小 %3   平均 %4   最大 %5   p95 %6</translation>
    </message>
    <message>
        <source>Exceptions by code: %1</source>
        <translation>各异常码: %1</translation>
    </message>
    <message>
        <source>Cycles: %1 of %2</source>
        <translation>周期: %1 / %2</translation>
    </message>
    <message>
        <source>Cycles: %1</source>
        <translation>周期: %1</translation>
    </message>
    <message>
        <source>Save the chart</source>
        <translation>保存曲线图</translation>
    </message>
    <message>
        <source>Save the chart&apos;s values</source>
        <translation>保存曲线图数值</translation>
    </message>
</context>
<context>
    <name>PortOptions</name>
    <message>
        <source>%1 options</source>
        <translation>%1 端口选项</translation>
    </message>
    <message>
        <source>not set</source>
        <translation>不设置</translation>
    </message>
    <message>
        <source>RS-485 mode (RS485)</source>
        <translation>RS-485 模式(RS485)</translation>
    </message>
    <message>
        <source>RTS while sending (RS485RtsOnSend)</source>
        <translation>发送时 RTS(RS485RtsOnSend)</translation>
    </message>
    <message>
        <source>RTS after sending (RS485RtsAfterSend)</source>
        <translation>发送后 RTS(RS485RtsAfterSend)</translation>
    </message>
    <message>
        <source>Delay before sending, ms (RS485DelayBefore)</source>
        <translation>发送前延时 ms(RS485DelayBefore)</translation>
    </message>
    <message>
        <source>Delay after sending, ms (RS485DelayAfter)</source>
        <translation>发送后延时 ms(RS485DelayAfter)</translation>
    </message>
    <message>
        <source>Receive while sending (RS485RxDuringTx)</source>
        <translation>发送时接收(RS485RxDuringTx)</translation>
    </message>
    <message>
        <source>Echo</source>
        <translation>回波(Echo)</translation>
    </message>
    <message>
        <source>Low latency (LowLatency)</source>
        <translation>低延迟(LowLatency)</translation>
    </message>
    <message>
        <source>Silence between frames, ms (Silence)</source>
        <translation>帧间静默 ms(Silence)</translation>
    </message>
    <message>
        <source>Frames cut by (Framing)</source>
        <translation>分帧方式(Framing)</translation>
    </message>
    <message>
        <source>A network port: only Echo, Silence and Framing take effect</source>
        <translation>网络端口: 只有回波(Echo)、帧间静默(Silence)和分帧(Framing)起作用</translation>
    </message>
    <message>
        <source>A silence of %1 ms is shorter than 3.5 characters at %2 baud: %3 ms is taken</source>
        <translation>帧间静默 %1 ms 短于 %2 波特率下的 3.5 个字符, 将按 %3 ms 计</translation>
    </message>
    <message>
        <source>The delay before sending must be a whole number from 0 to %1!</source>
        <translation>发送前延时必须是0到%1之间的整数!</translation>
    </message>
    <message>
        <source>The delay after sending must be a whole number from 0 to %1!</source>
        <translation>发送后延时必须是0到%1之间的整数!</translation>
    </message>
    <message>
        <source>In RS-485 mode the echo can be dropped only with RS485RxDuringTx at 1!</source>
        <translation>RS-485 模式下, 发送时接收(RS485RxDuringTx)为1才能丢弃回波!</translation>
    </message>
    <message>
        <source>In RS-485 mode the kernel drives RTS: choose &quot;%1&quot;!</source>
        <translation>RS-485 模式下 RTS 由内核控制, 请选择&quot;%1&quot;!</translation>
    </message>
    <message>
        <source>The silence must be a whole number from 1 to %1!</source>
        <translation>帧间静默必须是1到%1之间的整数!</translation>
    </message>
    <message>
        <source>The driver has: RS485RtsOnSend=%1 RS485RtsAfterSend=%2 RS485DelayBefore=%3 RS485DelayAfter=%4 RS485RxDuringTx=%5</source>
        <translation>驱动现为: RS485RtsOnSend=%1 RS485RtsAfterSend=%2 RS485DelayBefore=%3 RS485DelayAfter=%4 RS485RxDuringTx=%5</translation>
    </message>
    <message>
        <source>%1: set %2, the driver has %3</source>
        <translation>%1: 所设 %2, 驱动为 %3</translation>
    </message>
    <message>
        <source>%1: set %2 ms, the driver has %3 ms</source>
        <translation>%1: 所设 %2 ms, 驱动为 %3 ms</translation>
    </message>
    <message>
        <source>LowLatency: this port has no low-latency mode</source>
        <translation>LowLatency: 此串口没有低延迟模式</translation>
    </message>
    <message>
        <source>%1: set %2, the driver cannot set it</source>
        <translation>%1: 所设 %2, 驱动不能设</translation>
    </message>
    <message>
        <source>The port is open, but the driver did not take every option as set:</source>
        <translation>串口已打开, 但驱动没有全部照所设的选项:</translation>
    </message>
</context>
<context>
    <name>Scan</name>
    <message>
        <source>A poll is running: stop it first!</source>
        <translation>轮询正在运行: 请先停止它!</translation>
    </message>
    <message>
        <source>The port did not take %1 bit/s: %2</source>
        <translation>串口不接受 %1 bit/s: %2</translation>
    </message>
    <message>
        <source>The port took nothing of the probe: its output is full</source>
        <translation>串口没有接收探测帧: 输出缓冲区已满</translation>
    </message>
    <message>
        <source>The scan was cancelled</source>
        <translation>扫描已取消</translation>
    </message>
    <message>
        <source>%1 of %2 probes, %3 found</source>
        <translation>%1/%2 次探测, 找到 %3 个</translation>
    </message>
    <message>
        <source>%1 of %2 probes, about %3 s left</source>
        <translation>%1/%2 次探测, 约剩 %3 秒</translation>
    </message>
    <message>
        <source>A rate must be a whole number of bit/s!</source>
        <translation>波特率必须是整数 (bit/s)!</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>Addresses:</source>
        <translation>地址:</translation>
    </message>
    <message>
        <source>Answer</source>
        <translation>应答</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Cancel the scan</source>
        <translation>取消扫描</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Copy the devices found</source>
        <translation>复制找到的设备</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>找到的设备</translation>
    </message>
    <message>
        <source>Last address</source>
        <translation>最后地址</translation>
    </message>
    <message>
        <source>Probe:</source>
        <translation>探测:</translation>
    </message>
    <message>
        <source>Rate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Rates</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Rates:</source>
        <translation>波特率:</translation>
    </message>
    <message>
        <source>Reply ms</source>
        <translation>应答 ms</translation>
    </message>
    <message>
        <source>Retries:</source>
        <translation>重试:</translation>
    </message>
    <message>
        <source>Save as CSV...</source>
        <translation>另存为CSV...</translation>
    </message>
    <message>
        <source>Save the devices found</source>
        <translation>保存找到的设备</translation>
    </message>
    <message>
        <source>Save the devices found as CSV</source>
        <translation>把找到的设备保存为CSV</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Start the scan</source>
        <translation>开始扫描</translation>
    </message>
    <message>
        <source>The addresses must run from 1 to 247, the first no greater than the last!</source>
        <translation>地址必须在1到247之间, 起始地址不能大于结束地址!</translation>
    </message>
    <message>
        <source>The probe must be a read: 01H, 02H, 03H or 04H!</source>
        <translation>探测必须是读指令: 01H, 02H, 03H 或 04H!</translation>
    </message>
    <message>
        <source>The probe&apos;s quantity must be from 1 to %1, within the 65536 addresses!</source>
        <translation>探测的个数必须在1到%1之间, 且不超出65536个地址!</translation>
    </message>
    <message>
        <source>The retries must be from 0 to 3!</source>
        <translation>重试次数必须在0到3之间!</translation>
    </message>
    <message>
        <source>The time the longest reply takes on the line, plus 50 ms</source>
        <translation>最长应答在线路上所需的时间, 再加 50 ms</translation>
    </message>
    <message>
        <source>The timeout must be from 10 to 5000 ms!</source>
        <translation>超时必须在10到5000 ms之间!</translation>
    </message>
    <message>
        <source>Timeout (ms):</source>
        <translation>超时 (ms):</translation>
    </message>
    <message>
        <source>at</source>
        <translation>起始</translation>
    </message>
    <message>
        <source>quantity</source>
        <translation>个数</translation>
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
        <translation>串口参数设置</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>奇校验</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>偶校验</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>标记(Mark)</translation>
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
        <translation>串口</translation>
    </message>
    <message>
        <source>Baud rate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>校验位</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>数据位</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>停止位</translation>
    </message>
    <message>
        <source>Flow control</source>
        <translation>流控制</translation>
    </message>
    <message>
        <source>Auto answer (0-255)</source>
        <translation>自动应答(0-255)</translation>
    </message>
    <message>
        <source>Input buffer (bytes)</source>
        <translation>输入缓冲区(字节)</translation>
    </message>
    <message>
        <source>Output buffer (bytes)</source>
        <translation>输出缓冲区(字节)</translation>
    </message>
    <message>
        <source>Port options...</source>
        <translation>端口选项...</translation>
    </message>
    <message>
        <source>Choose a port!</source>
        <translation>请选择串口!</translation>
    </message>
    <message>
        <source>Enter a baud rate!</source>
        <translation>请输入波特率!</translation>
    </message>
    <message>
        <source>The baud rate must be a positive whole number!</source>
        <translation>波特率必须是正整数!</translation>
    </message>
    <message>
        <source>Choose the data bits!</source>
        <translation>请选择数据位!</translation>
    </message>
    <message>
        <source>Choose the parity!</source>
        <translation>请选择校验位!</translation>
    </message>
    <message>
        <source>Choose the stop bits!</source>
        <translation>请选择停止位!</translation>
    </message>
    <message>
        <source>Choose the flow control!</source>
        <translation>请选择流控制!</translation>
    </message>
    <message>
        <source>The auto answer must be a whole number from 0 to 255!</source>
        <translation>自动应答必须是0到255之间的整数!</translation>
    </message>
    <message>
        <source>The input buffer must be a whole number of at least 4096!</source>
        <translation>输入缓冲区必须是不小于4096的整数!</translation>
    </message>
    <message>
        <source>The output buffer must be a whole number of at least 4096!</source>
        <translation>输出缓冲区必须是不小于4096的整数!</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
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
        <translation>读线圈</translation>
    </message>
    <message>
        <source>read discrete inputs</source>
        <translation>读离散输入</translation>
    </message>
    <message>
        <source>read holding registers</source>
        <translation>读保持寄存器</translation>
    </message>
    <message>
        <source>read input registers</source>
        <translation>读输入寄存器</translation>
    </message>
    <message>
        <source>write single coil</source>
        <translation>写单个线圈</translation>
    </message>
    <message>
        <source>write single register</source>
        <translation>写单个寄存器</translation>
    </message>
    <message>
        <source>read exception status</source>
        <translation>读异常状态</translation>
    </message>
    <message>
        <source>diagnostics</source>
        <translation>诊断</translation>
    </message>
    <message>
        <source>get comm event counter</source>
        <translation>读通信事件计数</translation>
    </message>
    <message>
        <source>get comm event log</source>
        <translation>读通信事件记录</translation>
    </message>
    <message>
        <source>write multiple coils</source>
        <translation>写多个线圈</translation>
    </message>
    <message>
        <source>write multiple registers</source>
        <translation>写多个寄存器</translation>
    </message>
    <message>
        <source>report slave ID</source>
        <translation>报告从站ID</translation>
    </message>
    <message>
        <source>read file record</source>
        <translation>读文件记录</translation>
    </message>
    <message>
        <source>write file record</source>
        <translation>写文件记录</translation>
    </message>
    <message>
        <source>mask write register</source>
        <translation>屏蔽写寄存器</translation>
    </message>
    <message>
        <source>read/write multiple registers</source>
        <translation>读/写多个寄存器</translation>
    </message>
    <message>
        <source>read FIFO queue</source>
        <translation>读FIFO队列</translation>
    </message>
    <message>
        <source>encapsulated interface transport</source>
        <translation>封装接口传输</translation>
    </message>
    <message>
        <source>illegal function</source>
        <translation>非法功能</translation>
    </message>
    <message>
        <source>illegal data address</source>
        <translation>非法数据地址</translation>
    </message>
    <message>
        <source>illegal data value</source>
        <translation>非法数据值</translation>
    </message>
    <message>
        <source>slave device failure</source>
        <translation>从站设备故障</translation>
    </message>
    <message>
        <source>acknowledge</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>slave device busy</source>
        <translation>从站设备忙</translation>
    </message>
    <message>
        <source>memory parity error</source>
        <translation>存储奇偶性差错</translation>
    </message>
    <message>
        <source>gateway path unavailable</source>
        <translation>网关路径不可用</translation>
    </message>
    <message>
        <source>gateway target device failed to respond</source>
        <translation>网关目标设备响应失败</translation>
    </message>
    <message>
        <source>no reply before the next request</source>
        <translation>下一个请求之前无应答</translation>
    </message>
    <message>
        <source>no reply within %1 ms</source>
        <translation>%1 ms 内无应答</translation>
    </message>
    <message>
        <source>broadcast</source>
        <translation>广播</translation>
    </message>
    <message>
        <source>slave %1</source>
        <translation>从站 %1</translation>
    </message>
    <message>
        <source>function %1</source>
        <translation>功能码 %1</translation>
    </message>
    <message>
        <source>exception (%1)</source>
        <translation>异常 (%1)</translation>
    </message>
    <message>
        <source>code %1</source>
        <translation>代码 %1</translation>
    </message>
    <message>
        <source>exception %1 (%2)</source>
        <translation>异常 %1 (%2)</translation>
    </message>
    <message>
        <source>CRC bad</source>
        <translation>CRC错误</translation>
    </message>
    <message>
        <source>not the count asked</source>
        <translation>数量与请求不符</translation>
    </message>
    <message>
        <source>late reply: %1</source>
        <translation>迟到应答: %1</translation>
    </message>
    <message>
        <source>request to %1</source>
        <translation>请求 %1</translation>
    </message>
</context>
<context>
    <name>TrafficView</name>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Dir</source>
        <translation>方向</translation>
    </message>
    <message>
        <source>Bytes</source>
        <translation>数据</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>长度</translation>
    </message>
    <message>
        <source>Gap ms</source>
        <translation>间隔 ms</translation>
    </message>
    <message>
        <source>Reply ms</source>
        <translation>应答 ms</translation>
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
        <translation>通信监视</translation>
    </message>
    <message>
        <source>Frames</source>
        <translation>帧</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Reset counts</source>
        <translation>计数清零</translation>
    </message>
    <message>
        <source>Reply timeout (ms):</source>
        <translation>应答超时(ms):</translation>
    </message>
    <message>
        <source>Save as CSV...</source>
        <translation>另存为CSV...</translation>
    </message>
    <message>
        <source>Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   Exceptions: %5   Late replies: %6</source>
        <translation>请求: %1   应答: %2   无应答: %3   CRC错误: %4   异常: %5   迟到应答: %6</translation>
    </message>
    <message>
        <source>%1: connection lost, retrying</source>
        <translation>%1: 连接断开, 正在重试</translation>
    </message>
    <message>
        <source>Cannot save %1: %2</source>
        <translation>不能保存 %1: %2</translation>
    </message>
    <message>
        <source>Save the traffic</source>
        <translation>保存通信记录</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>扫描</translation>
    </message>
    <message>
        <source>Poll</source>
        <translation>轮询</translation>
    </message>
    <message>
        <source>   Another master: requests %1, replies %2, no reply %3</source>
        <translation>   另一主站: 请求 %1, 应答 %2, 无应答 %3</translation>
    </message>
</context>
<context>
    <name>ValueField</name>
    <message>
        <source>The CRC of this reply is wrong: its values are not to be trusted</source>
        <translation>此应答的 CRC 错误: 其数值不可信</translation>
    </message>
    <message>
        <source>The byte count of this reply does not match the request: its values are not to be trusted</source>
        <translation>此应答的字节数与请求不符: 其数值不可信</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>Traffic view</source>
        <translation>通信监视</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>另存为...</translation>
    </message>
    <message>
        <source>Save the log</source>
        <translation>保存缓冲区</translation>
    </message>
</context>
</TS>
