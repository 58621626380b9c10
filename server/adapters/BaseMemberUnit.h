// TBaseMember: what Portello needs from a member-card device or service, in
// interface mode 3. The PMS writes and reads hotel member cards and alliance
// cards through it; the member test dialog drives it by hand. The base answers
// false to everything, so an adapter that lacks an operation reports it failed.
//
// An adapter has no lock of its own: callers hold the request lock around every
// operation.
#pragma once

#include <cstdint>
#include <string>

namespace portello {

// The kind of member card an operation addresses; a request may carry any other
// number, which goes to the adapter as it is.
enum : int32_t { HotelMemberCardChannel = -1, AllianceCardChannel = 11 };

class TBaseMember {
public:
    // The operations keep the order of the adapter's interface: options, port
    // open and close, a slot of the adapter's own, beep, write, read.
    virtual void ShowOptions() {}
    virtual bool OpenPort() { return false; }
    virtual bool ClosePort() { return false; }
    // Belongs to the adapter; the server never calls it.
    virtual void Reserved() {}
    virtual bool Beep() { return false; }
    // Writes a member card. An empty text stands for no value.
    virtual bool WriteMemberCard(const std::string& CardNo, const std::string& Value2, const std::string& Value3,
                                 const std::string& Value4, int32_t Channel) {
        (void)CardNo, (void)Value2, (void)Value3, (void)Value4, (void)Channel;
        return false;
    }
    // Reads the member card on the device into the out texts, which the caller
    // passes in empty; an adapter that fails may leave them so.
    virtual bool ReadMemberCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                                std::string& GuestName, std::string& Score, int32_t Channel) {
        (void)Flag, (void)CardNo, (void)Password, (void)ExpireDate, (void)GuestName, (void)Score, (void)Channel;
        return false;
    }

    virtual ~TBaseMember() = default;
};

}  // namespace portello
