#ifndef NAXO_MACADDRESS_H
#define NAXO_MACADDRESS_H

#include <string>

#include "HostFacts.h"

// In: *count is the room in records (0 with none); out: the number of
// interfaces seen. 0, -11 when the room was too small, or the failed
// request's error.
int listHardwareInterfaces(int* count, HardwareRecord* records);

// The chosen record's address as "xx:xx:xx:xx:xx:xx": "wlan0", else "eth0",
// else "eth1", else the first that is no loopback; "" when none qualifies.
std::string chooseMacAddress(const HardwareRecord* records, int count);

// The MAC looked up once per process and cached; null while none is found
// (the next call looks again).
const char* getMacAddress();

#endif
