// TBasePolice: what Portello needs from the police registration side, in
// interface mode 2: an adapter that collects guest registrations from the PMS and
// hands out the next waiting one. The base has no guests.
//
// An adapter has no lock of its own: callers hold the request lock around every
// operation.
#pragma once

#include <string>

namespace portello {

// One guest registration, as the adapter collected it. All texts.
class TPoliceGuest {
public:
    std::string RoomNo;
    std::string EnterTime;
    std::string IdCardTypeID;  // not sent: the police side always gets 11
    std::string IdCardNo;
    std::string Name;
    std::string Nationality;
    std::string GenderID;      // a decimal integer
    std::string SalutationID;  // not sent: the police side gets GenderID + 1
    std::string CountryCode;
    std::string ProvinceCode;
    std::string Address;
    std::string Birthday;
};

class TBasePolice {
public:
    virtual void ShowOptions() {}
    // The next waiting guest, owned by the adapter and valid until its next call;
    // nullptr when no guest is waiting. Whether a guest is handed out once or
    // again is the adapter's matter.
    virtual const TPoliceGuest* GetGuest() { return nullptr; }

    virtual ~TBasePolice() = default;
};

}  // namespace portello
