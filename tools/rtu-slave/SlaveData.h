#pragma once
// The virtual slave's data, recognisable at a glance: 1000 entries of each kind, holding
// register n holds n, input register n holds 1000 + n, coil n is on when n is a multiple of 3,
// discrete input n when n is even. Register 100 is the one that counts up.

#include <modbus/modbus.h>

constexpr int kSlaveEntries = 1000;
constexpr int kCountingRegister = 100;

// Returns nullptr when libmodbus has no memory for it.
modbus_mapping_t* NewSlaveData();
