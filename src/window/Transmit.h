#pragma once
// Every byte the program sends leaves through here.

#include <cstdint>

// Queues the frame with the port and adds its hex line to the send log, one entry per call,
// also for 0 bytes. With the port closed it does nothing at all.
void SendFrame(const std::uint8_t* data, std::uint8_t count);

// How many frames SendFrame has queued with an open port, whatever the port took of them.
std::uint64_t SendsTried();
