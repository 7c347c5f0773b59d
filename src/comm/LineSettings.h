#pragma once
// The line settings of a serial port.

enum TParity { ptNoParity, ptOddParity, ptEvenParity, ptMarkParity, ptSpaceParity };
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TFlowControl { fcNone, fcRtsCts, fcXonXoff, fcRtsCtsXonXoff };

struct LineSettings {
    int baud = 115200;
    int dataBits = 8;  // 5 to 8
    TParity parity = ptNoParity;
    TStopBits stopBits = sbOneStopBit;
    TFlowControl flow = fcNone;

    bool operator==(const LineSettings& o) const
    {
        return baud == o.baud && dataBits == o.dataBits && parity == o.parity && stopBits == o.stopBits &&
               flow == o.flow;
    }
};

// How long one character is on the line, in bits: start, data, parity and stop bits.
constexpr double BitsPerCharacter(int dataBits, TParity parity, TStopBits stopBits) noexcept
{
    const double stop = stopBits == sbOneStopBit ? 1.0 : stopBits == sbOne5StopBits ? 1.5 : 2.0;
    return 1 + dataBits + (parity == ptNoParity ? 0 : 1) + stop;
}
