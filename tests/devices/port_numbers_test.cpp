#include "interfaces/port_numbers.h"

#include <gtest/gtest.h>

namespace {

using vt::dev::DeviceNodeOfPort;
using vt::dev::PortOfDeviceNode;

TEST(PortNumbers, MapBothWaysAtTheRangeBorders) {
    struct Case {
        int port;
        const char* node;
    };
    const Case cases[] = {
        {1, "/dev/ttyS0"},     {99, "/dev/ttyS98"},    {100, "/dev/ttyUSB0"},
        {199, "/dev/ttyUSB99"}, {200, "/dev/ttyACM0"}, {255, "/dev/ttyACM55"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceNodeOfPort(c.port), c.node);
        EXPECT_EQ(PortOfDeviceNode(c.node), c.port);
        EXPECT_EQ(PortOfDeviceNode(std::string(c.node).substr(5)), c.port);  // bare name
    }
}

TEST(PortNumbers, NumbersAndNodesOutsideTheMappingHaveNoCounterpart) {
    for (int port : {-1, 0, 256, 1000}) EXPECT_FALSE(DeviceNodeOfPort(port)) << port;
    for (const char* node : {"/dev/ttyS99", "/dev/ttyUSB100", "/dev/ttyACM56", "/dev/ttyS", "/dev/ttyS01",
                             "/dev/ttyS-1", "/dev/ttyS1x", "/dev/ttySAC0", "/dev/pts/3", "/dev/tty0", ""})
        EXPECT_FALSE(PortOfDeviceNode(node)) << node;
}

}  // namespace
