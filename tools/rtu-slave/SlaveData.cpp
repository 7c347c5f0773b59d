/*
 * Builds the slave's libmodbus tables, each value computed from its index, and hands the mapping
 * to the caller, who releases it with modbus_mapping_free.
 */
#include "SlaveData.h"

#include <cstdint>

modbus_mapping_t* NewSlaveData()
{
    modbus_mapping_t* map = modbus_mapping_new(kSlaveEntries, kSlaveEntries, kSlaveEntries, kSlaveEntries);
    if (!map) return nullptr;
    for (int n = 0; n < kSlaveEntries; ++n) {
        map->tab_registers[n] = static_cast<std::uint16_t>(n);
        map->tab_input_registers[n] = static_cast<std::uint16_t>(1000 + n);
        map->tab_bits[n] = n % 3 == 0;
        map->tab_input_bits[n] = n % 2 == 0;
    }
    return map;
}
