// TMemberMessageHandler: the member-card protocol (interface mode 3). One XML
// request per connection asks to write a member card ("WriteMemberCard") or to
// read one ("ReadMemberCard") through the member adapter; the answer is one
// DoorResponse with the card's fields:
//
//   <DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>
//   <ResultMessage>读卡成功</ResultMessage><CardNo>1234AB</CardNo>
//   <ExpireDate>..</ExpireDate><GuestName>..</GuestName><Score>..</Score>
//   <Password>..</Password></DoorResponse>
//
// (one line, UTF-8, followed by a zero byte). Values are inserted with the XML
// special characters escaped, since they come from the request and the adapter.
// A request that cannot be carried out gets no response at all.
#pragma once

#include <string>
#include <string_view>

#include "protocols/RequestHandlerUnit.h"
#include "protocols/ServerContextUnit.h"

namespace portello {

class TMemberMessageHandler : public TRequestHandler {
public:
    // The member interface's own response: all texts, all empty at first.
    class TResponse {
    public:
        std::string RequestID;  // never filled
        std::string ResultCode;
        std::string ResultMessage;
        std::string CardNo;
        std::string Password;
        std::string ExpireDate;
        std::string GuestName;
        std::string Score;

        // The response document, without the zero byte.
        std::string Document() const;
    };

    explicit TMemberMessageHandler(TServerContext& context) : context_(context) {}

    // Throws TRequestError for text that is not XML, a missing element (0 to 4 of
    // a write, 0 and 1 of a read) or a read flag that is not an integer; the
    // request then ends without a response.
    void HandleMessage(TConnection& connection, const std::string& text) override;

    // Writes the response document in UTF-8 and a zero byte; a peer that has gone
    // is ignored.
    static void SendResponse(TConnection& connection, const TResponse& response);

private:
    TServerContext& context_;
};

// The card number as the PMS gets it: only the characters 0-9, A-Z and a-z, in
// order.
std::string MemberCardNumber(std::string_view readNumber);

}  // namespace portello
