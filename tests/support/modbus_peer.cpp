/*
 * Runs a libmodbus slave on a thread of its own, while the test's thread asks what it has
 * received. Serve takes a request, records it and then answers it from map_. The mutex guards
 * accepted_ and map_, which both threads use; badCrc_ and stop_ are atomic instead.
 */
#include "modbus_peer.h"

#include "SlaveData.h"
#include "pty_pair.h"
#include "wait.h"

#include <QCoreApplication>
#include <cerrno>
#include <modbus/modbus.h>
#include <stdexcept>

ModbusPeer::ModbusPeer(int slave, int baud)
{
    ctx_ = modbus_new_rtu(line_.PathB().c_str(), baud, 'N', 8, 1);
    if (!ctx_) throw std::runtime_error("modbus_new_rtu failed");
    modbus_set_slave(ctx_, slave);
    if (modbus_connect(ctx_) != 0) throw std::runtime_error("modbus_connect failed");
    modbus_set_indication_timeout(ctx_, 0, 50000);  // so that the loop sees stop_
    map_ = NewSlaveData();
    // Started last, because Serve uses the context and the map at once.
    thread_ = std::thread([this] { Serve(); });
}

ModbusPeer::~ModbusPeer()
{
    // Serve sees this after at most about one indication timeout, 50 ms on an idle line. The join
    // must come before the frees, as the thread still uses both objects.
    stop_ = true;
    thread_.join();
    modbus_close(ctx_);
    modbus_free(ctx_);
    modbus_mapping_free(map_);
}

void ModbusPeer::Serve()
{
    std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stop_) {
        const int rc = modbus_receive(ctx_, query);
        if (rc > 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                accepted_.emplace_back(reinterpret_cast<const char*>(query), rc);
            }
            // The request is recorded before the reply goes out, so a client that has its answer
            // already finds it in Accepted. The lock covers the reply because a write request
            // changes map_.
            std::lock_guard<std::mutex> lock(mutex_);
            modbus_reply(ctx_, query, rc, map_);
        } else if (rc < 0 && errno == EMBBADCRC) {
            ++badCrc_;
        }
    }
}

std::vector<QByteArray> ModbusPeer::Accepted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

bool ModbusPeer::WaitForAccepted(size_t count)
{
    return WaitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return Accepted().size() >= count;
    });
}

std::uint16_t ModbusPeer::Holding(int address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return map_->tab_registers[address];
}
