// The police interface's request text: framing, UTF-8 decoding and the handler,
// which logs the request and answers the next waiting guest registration (the
// test police adapter holds one).
#include <cstdint>
#include <string>

#include "request_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vt::fuzz::RequestHarness harness(portello::PoliceInterface);
    const std::string received = harness.Serve({reinterpret_cast<const char*>(data), size});
    pugi::xml_node root = harness.CheckResponse(received, "PoliceResponse");
    if (root)
        vt::fuzz::Require(std::string(root.child("Guest").child("Name").text().as_string()) == "张三",
                          "the guest's name did not come back as it was");
    return 0;
}
