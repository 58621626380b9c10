// Stand-ins for the member-card and police adapters, which this program does not
// have: they answer as told and remember what they were asked. Also a connection
// that collects what a handler writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "adapters/BaseMemberUnit.h"
#include "adapters/BasePoliceUnit.h"
#include "protocols/RequestHandlerUnit.h"

namespace portello::test {

class BufferConnection : public TConnection {
public:
    bool Write(std::string_view bytes) override {
        written.append(bytes);
        ++writes;
        return true;
    }
    std::string written;
    int writes = 0;
};

class FakeMember : public TBaseMember {
public:
    struct Write {
        std::string CardNo, Value2, Value3, Value4;
        int32_t Channel;
        bool operator==(const Write&) const = default;
    };
    struct Read {
        bool Flag;
        int32_t Channel;
        bool operator==(const Read&) const = default;
    };
    // What a read hands back (also on failure, to show that it is not passed on).
    struct Card {
        std::string CardNo, Password, ExpireDate, GuestName, Score;
    };

    bool Succeed = true;
    Card OnCard{"12 34-AB", "654321", "2009-12-31", "李四", "1200"};
    std::vector<Write> Writes;
    std::vector<Read> Reads;
    int Opens = 0, Closes = 0, Beeps = 0;

    bool OpenPort() override { return ++Opens, Succeed; }
    bool ClosePort() override { return ++Closes, Succeed; }
    bool Beep() override { return ++Beeps, Succeed; }
    bool WriteMemberCard(const std::string& CardNo, const std::string& Value2, const std::string& Value3,
                         const std::string& Value4, int32_t Channel) override {
        Writes.push_back({CardNo, Value2, Value3, Value4, Channel});
        return Succeed;
    }
    bool ReadMemberCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                        std::string& GuestName, std::string& Score, int32_t Channel) override {
        Reads.push_back({Flag, Channel});
        CardNo = OnCard.CardNo, Password = OnCard.Password, ExpireDate = OnCard.ExpireDate;
        GuestName = OnCard.GuestName, Score = OnCard.Score;
        return Succeed;
    }
};

class FakePolice : public TBasePolice {
public:
    // The guests waiting, handed out once each in order.
    std::vector<TPoliceGuest> Waiting;
    int Asked = 0;

    const TPoliceGuest* GetGuest() override {
        ++Asked;
        if (Waiting.empty()) return nullptr;
        current_ = Waiting.front();
        Waiting.erase(Waiting.begin());
        return &current_;
    }

private:
    TPoliceGuest current_;
};

inline TPoliceGuest SampleGuest() {
    TPoliceGuest guest;
    guest.RoomNo = "000308";
    guest.EnterTime = "2008-03-15 14:00:00";
    guest.IdCardTypeID = "99";
    guest.IdCardNo = "110101198001010011";
    guest.Name = "张三";
    guest.Nationality = "汉";
    guest.GenderID = "1";
    guest.SalutationID = "7";
    guest.CountryCode = "CHN";
    guest.ProvinceCode = "11";
    guest.Address = "北京市东城区1号";
    guest.Birthday = "1980-01-01";
    return guest;
}

}  // namespace portello::test
