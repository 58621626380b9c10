// Serial port numbers and Linux device nodes.
//
// The library numbers serial ports as the desktop platform does (1 = COM1) and
// keeps them in one unsigned byte. On Linux a number stands for a device node by
// this one mapping, used wherever a port is opened or discovered:
//
//   0          no port
//   1 .. 99    /dev/ttyS0   .. /dev/ttyS98     built-in and add-on serial ports
//   100 .. 199 /dev/ttyUSB0 .. /dev/ttyUSB99   USB serial bridges
//   200 .. 255 /dev/ttyACM0 .. /dev/ttyACM55   USB modem-class serial devices
//
// So COM1 is /dev/ttyS0, and the first USB bridge is port 100.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::dev {

// "/dev/ttyUSB0" for 100; nothing for 0 and numbers outside 1..255.
std::optional<std::string> DeviceNodeOfPort(int port);

// The port number of a device node, given as "/dev/ttyUSB0" or as the bare name
// "ttyUSB0"; nothing for a node outside the mapping.
std::optional<int> PortOfDeviceNode(std::string_view node);

}  // namespace vt::dev
