// TBaseDoorlock: what Portello needs from a door-lock system. One implementation
// talks to the encoder library (TPortello); the base answers false to everything,
// so an adapter that lacks an operation reports it as failed.
//
// An adapter has no lock of its own: callers hold the request lock around every
// operation, since the encoder library must not be entered twice at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "values/LocalDateTime.h"

namespace portello {

// Whether a card can carry the date-time: a card keeps the year as year - 2000 in
// one byte, so 2000 to 2255. Any other year would come back as another one.
inline bool CardCanHold(TDateTime value) {
    const int year = DecodeDateTime(value).Year;
    return year >= 2000 && year <= 2255;
}

// What a read found on the card besides its number: the card kind code (20 for
// an empty card), the first room, the copy flag and the start and end times as
// the library gives them (year, month, day, hour, minute).
struct TCardContents {
    int Kind = 0;
    int Room = 0;
    bool IsCopy = false;
    std::array<int16_t, 5> Start{}, End{};
};

class TBaseDoorlock {
public:
    virtual ~TBaseDoorlock() = default;

    virtual void ShowOptions() {}
    virtual bool OpenPort() { return false; }
    // Sounds the encoder's buzzer after a successful card operation, where there is one.
    virtual void Beep() {}
    virtual bool ClosePort() { return false; }
    // Issues a guest card valid from StartTime to EndTime. CardNo is written only
    // on success.
    virtual bool IssueCard(const std::string& RegisterId, const std::string& BuildingCode,
                           const std::string& FloorCode, const std::string& RoomNo, const std::string& GuestName,
                           TDateTime StartTime, TDateTime EndTime, bool IsCopy, int64_t& CardNo) {
        (void)RegisterId, (void)BuildingCode, (void)FloorCode, (void)RoomNo, (void)GuestName;
        (void)StartTime, (void)EndTime, (void)IsCopy, (void)CardNo;
        return false;
    }
    // Reads the card on the encoder; CardNo is written only on success.
    virtual bool ReadCard(int64_t& CardNo) {
        (void)CardNo;
        return false;
    }
    // ReadCard that also tells what the card holds (the same one library call).
    // An adapter that knows no more than the number leaves Contents as it is.
    virtual bool ReadCardContents(int64_t& CardNo, TCardContents& Contents) {
        (void)Contents;
        return ReadCard(CardNo);
    }
    virtual bool EraseCard() { return false; }
    // The library's result code of the last card operation that failed, for
    // callers that tell failures apart (no card, card not empty, encoder
    // unreachable); 0 when the adapter cannot say.
    virtual int32_t LastFailure() const { return 0; }
};

}  // namespace portello
