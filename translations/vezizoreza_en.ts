<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Capture</name>
    <message>
        <source>Cannot write the capture file %1: %2</source>
        <translation>Cannot write the capture file %1: %2</translation>
    </message>
    <message>
        <source>The capture file %1 is a pipe that nobody reads yet: its rows are written once a reader opens it</source>
        <translation>The capture file %1 is a pipe that nobody reads yet: its rows are written once a reader opens it</translation>
    </message>
    <message>
        <source>not a regular file or a pipe</source>
        <translation>not a regular file or a pipe</translation>
    </message>
    <message>
        <source>no reader has opened the pipe</source>
        <translation>no reader has opened the pipe</translation>
    </message>
    <message>
        <source>its reader does not keep up</source>
        <translation>its reader does not keep up</translation>
    </message>
</context>
<context>
    <name>Chart</name>
    <message>
        <source>No samples yet</source>
        <translation>No samples yet</translation>
    </message>
    <message>
        <source>none</source>
        <translation>none</translation>
    </message>
</context>
<context>
    <name>Poll</name>
    <message>
        <source>A scan is running: cancel it first!</source>
        <translation>A scan is running: cancel it first!</translation>
    </message>
    <message>
        <source>hex</source>
        <translation>hex</translation>
    </message>
    <message>
        <source>unsigned 16</source>
        <translation>unsigned 16</translation>
    </message>
    <message>
        <source>signed 16</source>
        <translation>signed 16</translation>
    </message>
    <message>
        <source>unsigned 32 %1</source>
        <translation>unsigned 32 %1</translation>
    </message>
    <message>
        <source>signed 32 %1</source>
        <translation>signed 32 %1</translation>
    </message>
    <message>
        <source>float %1</source>
        <translation>float %1</translation>
    </message>
    <message>
        <source>bits</source>
        <translation>bits</translation>
    </message>
    <message>
        <source>Request:</source>
        <translation>Request:</translation>
    </message>
    <message>
        <source>Interval (ms):</source>
        <translation>Interval (ms):</translation>
    </message>
    <message>
        <source>Count:</source>
        <translation>Count:</translation>
    </message>
    <message>
        <source>Until stopped</source>
        <translation>Until stopped</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Copy statistics</source>
        <translation>Copy statistics</translation>
    </message>
    <message>
        <source>Values as:</source>
        <translation>Values as:</translation>
    </message>
    <message>
        <source>%1 values as</source>
        <translation>%1 values as</translation>
    </message>
    <message>
        <source>Values</source>
        <translation>Values</translation>
    </message>
    <message>
        <source>Check up to 8 values to draw them on the chart</source>
        <translation>Check up to 8 values to draw them on the chart</translation>
    </message>
    <message>
        <source>Chart</source>
        <translation>Chart</translation>
    </message>
    <message>
        <source>1 minute</source>
        <translation>1 minute</translation>
    </message>
    <message>
        <source>10 minutes</source>
        <translation>10 minutes</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Time span</source>
        <translation>Time span</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Save as PNG...</source>
        <translation>Save as PNG...</translation>
    </message>
    <message>
        <source>Save as CSV...</source>
        <translation>Save as CSV...</translation>
    </message>
    <message>
        <source>Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   Exceptions: %5   Late replies: %6   Late cycles: %7   Not sent: %8</source>
        <translation>Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   Exceptions: %5   Late replies: %6   Late cycles: %7   Not sent: %8</translation>
    </message>
    <message>
        <source>Loss: %1 %   Reply ms: last %2   min %3   avg %4   max %5   p95 %6</source>
        <translation>Loss: %1 %   Reply ms: last %2   min %3   avg %4   max %5   p95 %6</translation>
    </message>
    <message>
        <source>Exceptions by code: %1</source>
        <translation>Exceptions by code: %1</translation>
    </message>
    <message>
        <source>Cycles: %1 of %2</source>
        <translation>Cycles: %1 of %2</translation>
    </message>
    <message>
        <source>Cycles: %1</source>
        <translation>Cycles: %1</translation>
    </message>
    <message>
        <source>Save the chart</source>
        <translation>Save the chart</translation>
    </message>
    <message>
        <source>Save the chart&apos;s values</source>
        <translation>Save the chart&apos;s values</translation>
    </message>
</context>
<context>
    <name>PortOptions</name>
    <message>
        <source>%1 options</source>
        <translation>%1 options</translation>
    </message>
    <message>
        <source>not set</source>
        <translation>not set</translation>
    </message>
    <message>
        <source>RS-485 mode (RS485)</source>
        <translation>RS-485 mode (RS485)</translation>
    </message>
    <message>
        <source>RTS while sending (RS485RtsOnSend)</source>
        <translation>RTS while sending (RS485RtsOnSend)</translation>
    </message>
    <message>
        <source>RTS after sending (RS485RtsAfterSend)</source>
        <translation>RTS after sending (RS485RtsAfterSend)</translation>
    </message>
    <message>
        <source>Delay before sending, ms (RS485DelayBefore)</source>
        <translation>Delay before sending, ms (RS485DelayBefore)</translation>
    </message>
    <message>
        <source>Delay after sending, ms (RS485DelayAfter)</source>
        <translation>Delay after sending, ms (RS485DelayAfter)</translation>
    </message>
    <message>
        <source>Receive while sending (RS485RxDuringTx)</source>
        <translation>Receive while sending (RS485RxDuringTx)</translation>
    </message>
    <message>
        <source>Echo</source>
        <translation>Echo</translation>
    </message>
    <message>
        <source>Low latency (LowLatency)</source>
        <translation>Low latency (LowLatency)</translation>
    </message>
    <message>
        <source>Silence between frames, ms (Silence)</source>
        <translation>Silence between frames, ms (Silence)</translation>
    </message>
    <message>
        <source>Frames cut by (Framing)</source>
        <translation>Frames cut by (Framing)</translation>
    </message>
    <message>
        <source>A network port: only Echo, Silence and Framing take effect</source>
        <translation>A network port: only Echo, Silence and Framing take effect</translation>
    </message>
    <message>
        <source>A silence of %1 ms is shorter than 3.5 characters at %2 baud: %3 ms is taken</source>
        <translation>A silence of %1 ms is shorter than 3.5 characters at %2 baud: %3 ms is taken</translation>
    </message>
    <message>
        <source>The delay before sending must be a whole number from 0 to %1!</source>
        <translation>The delay before sending must be a whole number from 0 to %1!</translation>
    </message>
    <message>
        <source>The delay after sending must be a whole number from 0 to %1!</source>
        <translation>The delay after sending must be a whole number from 0 to %1!</translation>
    </message>
    <message>
        <source>In RS-485 mode the echo can be dropped only with RS485RxDuringTx at 1!</source>
        <translation>In RS-485 mode the echo can be dropped only with RS485RxDuringTx at 1!</translation>
    </message>
    <message>
        <source>In RS-485 mode the kernel drives RTS: choose &quot;%1&quot;!</source>
        <translation>In RS-485 mode the kernel drives RTS: choose &quot;%1&quot;!</translation>
    </message>
    <message>
        <source>The silence must be a whole number from 1 to %1!</source>
        <translation>The silence must be a whole number from 1 to %1!</translation>
    </message>
    <message>
        <source>The driver has: RS485RtsOnSend=%1 RS485RtsAfterSend=%2 RS485DelayBefore=%3 RS485DelayAfter=%4 RS485RxDuringTx=%5</source>
        <translation>The driver has: RS485RtsOnSend=%1 RS485RtsAfterSend=%2 RS485DelayBefore=%3 RS485DelayAfter=%4 RS485RxDuringTx=%5</translation>
    </message>
    <message>
        <source>%1: set %2, the driver has %3</source>
        <translation>%1: set %2, the driver has %3</translation>
    </message>
    <message>
        <source>%1: set %2 ms, the driver has %3 ms</source>
        <translation>%1: set %2 ms, the driver has %3 ms</translation>
    </message>
    <message>
        <source>LowLatency: this port has no low-latency mode</source>
        <translation>LowLatency: this port has no low-latency mode</translation>
    </message>
    <message>
        <source>%1: set %2, the driver cannot set it</source>
        <translation>%1: set %2, the driver cannot set it</translation>
    </message>
    <message>
        <source>The port is open, but the driver did not take every option as set:</source>
        <translation>The port is open, but the driver did not take every option as set:</translation>
    </message>
</context>
<context>
    <name>Scan</name>
    <message>
        <source>A poll is running: stop it first!</source>
        <translation>A poll is running: stop it first!</translation>
    </message>
    <message>
        <source>The port did not take %1 bit/s: %2</source>
        <translation>The port did not take %1 bit/s: %2</translation>
    </message>
    <message>
        <source>The port took nothing of the probe: its output is full</source>
        <translation>The port took nothing of the probe: its output is full</translation>
    </message>
    <message>
        <source>The scan was cancelled</source>
        <translation>The scan was cancelled</translation>
    </message>
    <message>
        <source>%1 of %2 probes, %3 found</source>
        <translation>%1 of %2 probes, %3 found</translation>
    </message>
    <message>
        <source>%1 of %2 probes, about %3 s left</source>
        <translation>%1 of %2 probes, about %3 s left</translation>
    </message>
    <message>
        <source>A rate must be a whole number of bit/s!</source>
        <translation>A rate must be a whole number of bit/s!</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Addresses:</source>
        <translation>Addresses:</translation>
    </message>
    <message>
        <source>Answer</source>
        <translation>Answer</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Cancel the scan</source>
        <translation>Cancel the scan</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Copy the devices found</source>
        <translation>Copy the devices found</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>Devices found</translation>
    </message>
    <message>
        <source>Last address</source>
        <translation>Last address</translation>
    </message>
    <message>
        <source>Probe:</source>
        <translation>Probe:</translation>
    </message>
    <message>
        <source>Rate</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>Rates</source>
        <translation>Rates</translation>
    </message>
    <message>
        <source>Rates:</source>
        <translation>Rates:</translation>
    </message>
    <message>
        <source>Reply ms</source>
        <translation>Reply ms</translation>
    </message>
    <message>
        <source>Retries:</source>
        <translation>Retries:</translation>
    </message>
    <message>
        <source>Save as CSV...</source>
        <translation>Save as CSV...</translation>
    </message>
    <message>
        <source>Save the devices found</source>
        <translation>Save the devices found</translation>
    </message>
    <message>
        <source>Save the devices found as CSV</source>
        <translation>Save the devices found as CSV</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Start the scan</source>
        <translation>Start the scan</translation>
    </message>
    <message>
        <source>The addresses must run from 1 to 247, the first no greater than the last!</source>
        <translation>The addresses must run from 1 to 247, the first no greater than the last!</translation>
    </message>
    <message>
        <source>The probe must be a read: 01H, 02H, 03H or 04H!</source>
        <translation>The probe must be a read: 01H, 02H, 03H or 04H!</translation>
    </message>
    <message>
        <source>The probe&apos;s quantity must be from 1 to %1, within the 65536 addresses!</source>
        <translation>The probe&apos;s quantity must be from 1 to %1, within the 65536 addresses!</translation>
    </message>
    <message>
        <source>The retries must be from 0 to 3!</source>
        <translation>The retries must be from 0 to 3!</translation>
    </message>
    <message>
        <source>The time the longest reply takes on the line, plus 50 ms</source>
        <translation>The time the longest reply takes on the line, plus 50 ms</translation>
    </message>
    <message>
        <source>The timeout must be from 10 to 5000 ms!</source>
        <translation>The timeout must be from 10 to 5000 ms!</translation>
    </message>
    <message>
        <source>Timeout (ms):</source>
        <translation>Timeout (ms):</translation>
    </message>
    <message>
        <source>at</source>
        <translation>at</translation>
    </message>
    <message>
        <source>quantity</source>
        <translation>quantity</translation>
    </message>
    <message>
        <source>to</source>
        <translation>to</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Serial port settings</source>
        <translation>Serial port settings</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>RTS/CTS and Xon/Xoff</source>
        <translation>RTS/CTS and Xon/Xoff</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Baud rate</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>Flow control</source>
        <translation>Flow control</translation>
    </message>
    <message>
        <source>Auto answer (0-255)</source>
        <translation>Auto answer (0-255)</translation>
    </message>
    <message>
        <source>Input buffer (bytes)</source>
        <translation>Input buffer (bytes)</translation>
    </message>
    <message>
        <source>Output buffer (bytes)</source>
        <translation>Output buffer (bytes)</translation>
    </message>
    <message>
        <source>Port options...</source>
        <translation>Port options...</translation>
    </message>
    <message>
        <source>Choose a port!</source>
        <translation>Choose a port!</translation>
    </message>
    <message>
        <source>Enter a baud rate!</source>
        <translation>Enter a baud rate!</translation>
    </message>
    <message>
        <source>The baud rate must be a positive whole number!</source>
        <translation>The baud rate must be a positive whole number!</translation>
    </message>
    <message>
        <source>Choose the data bits!</source>
        <translation>Choose the data bits!</translation>
    </message>
    <message>
        <source>Choose the parity!</source>
        <translation>Choose the parity!</translation>
    </message>
    <message>
        <source>Choose the stop bits!</source>
        <translation>Choose the stop bits!</translation>
    </message>
    <message>
        <source>Choose the flow control!</source>
        <translation>Choose the flow control!</translation>
    </message>
    <message>
        <source>The auto answer must be a whole number from 0 to 255!</source>
        <translation>The auto answer must be a whole number from 0 to 255!</translation>
    </message>
    <message>
        <source>The input buffer must be a whole number of at least 4096!</source>
        <translation>The input buffer must be a whole number of at least 4096!</translation>
    </message>
    <message>
        <source>The output buffer must be a whole number of at least 4096!</source>
        <translation>The output buffer must be a whole number of at least 4096!</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Traffic</name>
    <message>
        <source>read coils</source>
        <translation>read coils</translation>
    </message>
    <message>
        <source>read discrete inputs</source>
        <translation>read discrete inputs</translation>
    </message>
    <message>
        <source>read holding registers</source>
        <translation>read holding registers</translation>
    </message>
    <message>
        <source>read input registers</source>
        <translation>read input registers</translation>
    </message>
    <message>
        <source>write single coil</source>
        <translation>write single coil</translation>
    </message>
    <message>
        <source>write single register</source>
        <translation>write single register</translation>
    </message>
    <message>
        <source>read exception status</source>
        <translation>read exception status</translation>
    </message>
    <message>
        <source>diagnostics</source>
        <translation>diagnostics</translation>
    </message>
    <message>
        <source>get comm event counter</source>
        <translation>get comm event counter</translation>
    </message>
    <message>
        <source>get comm event log</source>
        <translation>get comm event log</translation>
    </message>
    <message>
        <source>write multiple coils</source>
        <translation>write multiple coils</translation>
    </message>
    <message>
        <source>write multiple registers</source>
        <translation>write multiple registers</translation>
    </message>
    <message>
        <source>report slave ID</source>
        <translation>report slave ID</translation>
    </message>
    <message>
        <source>read file record</source>
        <translation>read file record</translation>
    </message>
    <message>
        <source>write file record</source>
        <translation>write file record</translation>
    </message>
    <message>
        <source>mask write register</source>
        <translation>mask write register</translation>
    </message>
    <message>
        <source>read/write multiple registers</source>
        <translation>read/write multiple registers</translation>
    </message>
    <message>
        <source>read FIFO queue</source>
        <translation>read FIFO queue</translation>
    </message>
    <message>
        <source>encapsulated interface transport</source>
        <translation>encapsulated interface transport</translation>
    </message>
    <message>
        <source>illegal function</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>illegal data address</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>illegal data value</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>slave device failure</source>
        <translation>slave device failure</translation>
    </message>
    <message>
        <source>acknowledge</source>
        <translation>acknowledge</translation>
    </message>
    <message>
        <source>slave device busy</source>
        <translation>slave device busy</translation>
    </message>
    <message>
        <source>memory parity error</source>
        <translation>memory parity error</translation>
    </message>
    <message>
        <source>gateway path unavailable</source>
        <translation>gateway path unavailable</translation>
    </message>
    <message>
        <source>gateway target device failed to respond</source>
        <translation>gateway target device failed to respond</translation>
    </message>
    <message>
        <source>no reply before the next request</source>
        <translation>no reply before the next request</translation>
    </message>
    <message>
        <source>no reply within %1 ms</source>
        <translation>no reply within %1 ms</translation>
    </message>
    <message>
        <source>broadcast</source>
        <translation>broadcast</translation>
    </message>
    <message>
        <source>slave %1</source>
        <translation>slave %1</translation>
    </message>
    <message>
        <source>function %1</source>
        <translation>function %1</translation>
    </message>
    <message>
        <source>exception (%1)</source>
        <translation>exception (%1)</translation>
    </message>
    <message>
        <source>code %1</source>
        <translation>code %1</translation>
    </message>
    <message>
        <source>exception %1 (%2)</source>
        <translation>exception %1 (%2)</translation>
    </message>
    <message>
        <source>CRC bad</source>
        <translation>CRC bad</translation>
    </message>
    <message>
        <source>not the count asked</source>
        <translation>not the count asked</translation>
    </message>
    <message>
        <source>late reply: %1</source>
        <translation>late reply: %1</translation>
    </message>
    <message>
        <source>request to %1</source>
        <translation>request to %1</translation>
    </message>
</context>
<context>
    <name>TrafficView</name>
    <message>
        <source>Time</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Dir</source>
        <translation>Dir</translation>
    </message>
    <message>
        <source>Bytes</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>Gap ms</source>
        <translation>Gap ms</translation>
    </message>
    <message>
        <source>Reply ms</source>
        <translation>Reply ms</translation>
    </message>
    <message>
        <source>CRC</source>
        <translation>CRC</translation>
    </message>
    <message>
        <source>Decoded</source>
        <translation>Decoded</translation>
    </message>
    <message>
        <source>Traffic</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>Frames</source>
        <translation>Frames</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Reset counts</source>
        <translation>Reset counts</translation>
    </message>
    <message>
        <source>Reply timeout (ms):</source>
        <translation>Reply timeout (ms):</translation>
    </message>
    <message>
        <source>Save as CSV...</source>
        <translation>Save as CSV...</translation>
    </message>
    <message>
        <source>Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   Exceptions: %5   Late replies: %6</source>
        <translation>Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   Exceptions: %5   Late replies: %6</translation>
    </message>
    <message>
        <source>%1: connection lost, retrying</source>
        <translation>%1: connection lost, retrying</translation>
    </message>
    <message>
        <source>Cannot save %1: %2</source>
        <translation>Cannot save %1: %2</translation>
    </message>
    <message>
        <source>Save the traffic</source>
        <translation>Save the traffic</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>Poll</source>
        <translation>Poll</translation>
    </message>
    <message>
        <source>   Another master: requests %1, replies %2, no reply %3</source>
        <translation>   Another master: requests %1, replies %2, no reply %3</translation>
    </message>
</context>
<context>
    <name>ValueField</name>
    <message>
        <source>The CRC of this reply is wrong: its values are not to be trusted</source>
        <translation>The CRC of this reply is wrong: its values are not to be trusted</translation>
    </message>
    <message>
        <source>The byte count of this reply does not match the request: its values are not to be trusted</source>
        <translation>The byte count of this reply does not match the request: its values are not to be trusted</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>Traffic view</source>
        <translation>Traffic view</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>Save as...</translation>
    </message>
    <message>
        <source>Save the log</source>
        <translation>Save the log</translation>
    </message>
</context>
</TS>
