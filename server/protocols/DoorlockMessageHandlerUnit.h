// TDoorlockMessageHandler: the door-lock protocol between the PMS and Portello.
// One XML request per connection asks to issue a guest card ("IssueCard"), to read
// the card on the encoder ("ReadCard") or to erase it ("EraseCard"); the handler
// reads it and has it carried out by the door-lock operations it shares with the
// JSON API (DoorlockOperationsUnit.h: the lock adapter, the room and issue
// records, the log lines) and answers with one DoorResponse:
//
//   <DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>
//   <ResultMessage>发卡成功</ResultMessage><CardNo>78571413</CardNo></DoorResponse>
//
// (one line, UTF-8, followed by a zero byte). A request that cannot be carried out
// gets no response at all; the PMS sees the connection close.
#pragma once

#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "protocols/RequestHandlerUnit.h"
#include "protocols/ServerContextUnit.h"

namespace portello {

class TResponse {
public:
    std::string RequestID;  // always empty
    std::string ResultCode;  // "200" or "500"
    std::string ResultMessage;
    int64_t CardNo = 0;  // 0 unless a card number was obtained

    // The response document, without the zero byte.
    std::string Document() const;
};

class TDoorlockMessageHandler : public TRequestHandler {
public:
    explicit TDoorlockMessageHandler(TServerContext& context) : context_(context) {}

    void HandleMessage(TConnection& connection, const std::string& text) override;

    // The "IssueCard" steps: reads the request's children by position and has the
    // card issued (TDoorlockOperations::IssueCard). Throws TRequestError for a
    // missing position or an unreadable date-time, before the card or the store
    // is touched.
    bool IssueFromRequest(const pugi::xml_node& root, int64_t& CardNo);

    // Writes the response document in UTF-8 and a zero byte; a peer that has gone
    // is ignored.
    static void SendResponse(TConnection& connection, const TResponse& response);

private:
    TServerContext& context_;
};

}  // namespace portello
