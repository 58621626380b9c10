// The member-card interface's request text (WriteMemberCard, ReadMemberCard):
// framing, UTF-8 decoding and the handler, with the test member adapter behind
// it. The values the request carries come back XML-escaped in the response.
#include <cstdint>
#include <string>

#include "request_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vt::fuzz::RequestHarness harness(portello::MemberInterface);
    harness.Member().Writes.clear();
    const std::string received = harness.Serve({reinterpret_cast<const char*>(data), size});
    pugi::xml_node root = harness.CheckResponse(received, "DoorResponse");
    if (root && !harness.Member().Writes.empty()) {
        // A written card reports the card number the request gave, unchanged.
        vt::fuzz::Require(harness.Member().Writes.back().CardNo == root.child("CardNo").text().as_string(),
                          "the response's card number differs from the request's");
    }
    return 0;
}
