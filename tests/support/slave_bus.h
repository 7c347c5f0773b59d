#pragma once
// A bus with several slaves behind one line, at the far end of a pseudo-terminal: each request of
// 01H to 06H to one of `addresses` is answered by libmodbus from that slave's data, the others
// go unanswered. A slave set to answer with an exception has no registers or bits at all, so
// every read gets exception 02 (illegal data address) from libmodbus itself.

#include "SlaveData.h"
#include "reference_crc.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <modbus/modbus.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

class SlaveBus {
public:
    // `fd`: the far end of the line, which this reads and writes. `addresses`: each slave, and
    // whether it answers with an exception.
    SlaveBus(int fd, std::map<int, bool> addresses) : fd_(fd), addresses_(std::move(addresses))
    {
        ctx_ = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
        modbus_set_socket(ctx_, fd_);
        data_ = NewSlaveData();
        none_ = modbus_mapping_new(0, 0, 0, 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~SlaveBus()
    {
        stop_ = true;
        thread_.join();
        modbus_set_socket(ctx_, -1);  // the line is the test's, not closed here
        modbus_free(ctx_);
        modbus_mapping_free(data_);
        modbus_mapping_free(none_);
    }
    SlaveBus(const SlaveBus&) = delete;
    SlaveBus& operator=(const SlaveBus&) = delete;

    int Requests() const { return requests_.load(); }
    int Answered() const { return answered_.load(); }

private:
    void Serve()
    {
        std::vector<std::uint8_t> pending;
        std::uint8_t chunk[256];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) continue;
            pending.insert(pending.end(), chunk, chunk + n);
            // Requests of 01H to 06H are 8 bytes; a frame whose CRC is wrong loses its first byte.
            while (pending.size() >= 8) {
                const std::uint16_t crc = ReferenceCrc16(pending.data(), 6);
                if (pending[6] != (crc & 0xFF) || pending[7] != (crc >> 8)) {
                    pending.erase(pending.begin());
                    continue;
                }
                ++requests_;
                const auto slave = addresses_.find(pending[0]);
                if (slave != addresses_.end()) {
                    modbus_reply(ctx_, pending.data(), 8, slave->second ? none_ : data_);
                    ++answered_;
                }
                pending.erase(pending.begin(), pending.begin() + 8);
            }
        }
    }
    int fd_;
    std::map<int, bool> addresses_;
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* data_ = nullptr;
    modbus_mapping_t* none_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0}, answered_{0};
    std::thread thread_;
};
