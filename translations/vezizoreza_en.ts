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
    <name>PortOptions</name>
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
        <source>Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   Exceptions: %5</source>
        <translation>Requests: %1   Replies: %2   No reply: %3   CRC errors: %4   Exceptions: %5</translation>
    </message>
    <message>
        <source>Cannot save %1: %2</source>
        <translation>Cannot save %1: %2</translation>
    </message>
    <message>
        <source>Save the traffic</source>
        <translation>Save the traffic</translation>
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
