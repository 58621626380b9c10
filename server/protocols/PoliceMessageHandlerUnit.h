// TPoliceMessageHandler: the police protocol (interface mode 2). Any request
// text asks for the next waiting guest registration; the answer is
//
//   <PoliceResponse><Guest><RoomNo>..</RoomNo>...<Birthday>..</Birthday></Guest></PoliceResponse>
//
// or "<PoliceResponse></PoliceResponse>" when no guest is waiting (one line,
// UTF-8, followed by a zero byte). Values are inserted with the XML special
// characters escaped, since they come from the PMS's guest records.
#pragma once

#include <string>

#include "protocols/RequestHandlerUnit.h"
#include "protocols/ServerContextUnit.h"

namespace portello {

class TPoliceGuest;

// The guest's registration as the police side reads it: IdCardTypeID always 11,
// SalutationID the GenderID plus one. Throws TRequestError when GenderID is not a
// decimal integer.
std::string PoliceGuestText(const TPoliceGuest& guest);

class TPoliceMessageHandler : public TRequestHandler {
public:
    explicit TPoliceMessageHandler(TServerContext& context) : context_(context) {}

    // The request's content is not examined. Throws TRequestError, before anything
    // is written, for a guest whose GenderID is not a decimal integer.
    void HandleMessage(TConnection& connection, const std::string& text) override;

    // Builds the response for the guest (or none), logs it ("返回结果: ") and
    // writes it in UTF-8 and a zero byte; a peer that has gone is ignored.
    void SendResponse(TConnection& connection, const TPoliceGuest* guest);

private:
    TServerContext& context_;
};

}  // namespace portello
