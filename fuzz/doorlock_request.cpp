// The door-lock interface's request text (IssueCard, ReadCard, EraseCard) as the
// PMS sends it: framing, UTF-8 decoding, the handler, the encoder library on the
// simulated workstation and the record store.
#include <cstdint>
#include <string>

#include "request_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vt::fuzz::RequestHarness harness(portello::DoorlockInterface);
    const std::string received = harness.Serve({reinterpret_cast<const char*>(data), size});
    pugi::xml_node root = harness.CheckResponse(received, "DoorResponse");
    if (root) {
        const std::string code = root.child("ResultCode").text().as_string();
        vt::fuzz::Require(code == "200" || code == "500", "a result code other than 200 and 500");
        vt::fuzz::Require(code == "200" || root.child("CardNo").text().as_llong(-1) == 0,
                          "a failed request reports a card number");
    }
    return 0;
}
