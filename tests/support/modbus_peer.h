#pragma once
// An independent Modbus RTU slave (libmodbus) on end B of a null-modem line; the component
// opens end A. It records every request it accepted and every one it dropped for its CRC.

#include "NullModem.h"

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

struct _modbus;
struct _modbus_mapping_t;

class ModbusPeer {
public:
    explicit ModbusPeer(int slave = 1, int baud = 115200);
    ~ModbusPeer();

    const std::string& TerminalPath() const { return line_.PathA(); }
    NullModem& Line() { return line_; }

    std::vector<QByteArray> Accepted() const;
    int BadCrc() const { return badCrc_; }
    // Waits until `count` requests have been accepted, with the event loop running: a click that
    // waits for a reply still arriving goes out meanwhile.
    bool WaitForAccepted(size_t count);

    // The virtual slave's data (SlaveData.h).
    std::uint16_t Holding(int address) const;

private:
    void Serve();

    NullModem line_;
    _modbus* ctx_ = nullptr;
    _modbus_mapping_t* map_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<QByteArray> accepted_;
    std::atomic<int> badCrc_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
