// TPortello: the lock adapter over the encoder library (libvantrel), the only
// place where Portello talks to the card encoder. It turns the library's result
// codes into texts from Db/EncodeMsg.ini and writes one log line for every card
// operation. It counts the cards issued and the card operations that failed
// today, keeps the last result the library gave (for the service's status), and
// tells CardFailureReport, when set, of every failed card operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "adapters/BaseDoorlockUnit.h"
#include "values/DailyCountUnit.h"
#include "vantrel.h"

namespace portello {

class TOption;
class TLogFile;

// The five library functions the adapter calls. They are linked, not loaded on
// demand (Portello does not start without the library); tests replace them to
// reach every result.
struct TVantrelExports {
    vt_result (*EncodeInit)(char* buffer) = ::EncodeInit;
    vt_result (*EncodeExit)() = ::EncodeExit;
    vt_result (*MakeGuestCard)(int16_t* cardId, void* reserved, int32_t areaNo, const int16_t* areaList1,
                               const int16_t* areaList2, const int16_t* rooms, int32_t copyFlag,
                               const int16_t* cardInfo, const int16_t* auxList, int16_t* startTime,
                               int16_t* endTime) = ::MakeGuestCard;
    vt_result (*ReadCard)(int16_t* cardId, void* reserved, int16_t* areaNo, int16_t* areaList1, int16_t* areaList2,
                          int16_t* rooms, int16_t* copyFlag, int16_t* cardKind, void* auxList, int16_t* startTime,
                          int16_t* endTime) = ::ReadCard;
    vt_result (*ClearCardData)(int16_t* cardId) = ::ClearCardData;
};

// The card number Portello reports: identity words 3, 2, 1, 0 of cardId weighted
// 1000000, 10000, 100 and 1, plus the room number; each word signed 16-bit, the
// sum in signed 32-bit arithmetic (wrapping), then widened.
int64_t CardNumber(const int16_t cardId[4], int16_t room);

// A room number as the card holds it: the decimal text kept in 16 bits (40000
// becomes -25536); a text that is not a decimal number gives 0.
int16_t RoomWord(const std::string& roomNo);

class TPortello : public TBaseDoorlock {
public:
    // option supplies ConfigFilePath at each OpenPort; encodeMsgIni is the
    // program's Db/EncodeMsg.ini.
    TPortello(const TOption& option, TLogFile& log, std::filesystem::path encodeMsgIni,
              TVantrelExports exports = {});

    void ShowOptions() override;
    bool OpenPort() override;
    void Beep() override {}
    bool ClosePort() override;
    bool IssueCard(const std::string& RegisterId, const std::string& BuildingCode, const std::string& FloorCode,
                   const std::string& RoomNo, const std::string& GuestName, TDateTime StartTime, TDateTime EndTime,
                   bool IsCopy, int64_t& CardNo) override;
    bool ReadCard(int64_t& CardNo) override;
    bool ReadCardContents(int64_t& CardNo, TCardContents& Contents) override;
    bool EraseCard() override;
    int32_t LastFailure() const override { return lastFailure_; }

    // The text of a library result (its low 16 bits, signed) from Db/EncodeMsg.ini.
    std::string GetResultText(int32_t code) const;
    // The text and the key: "<text> (rlCardPlace)".
    std::string DescribeResult(int32_t code) const;

    // Whether the encoder answers: reads the card on it (a read changes nothing;
    // no card is an answer too). Call after OpenPort. Not logged; the result
    // becomes LastResult.
    bool ProbeEncoder();
    // Whether a result says the encoder itself was not there (rather than the card).
    static bool EncoderMissing(int32_t code);

    TDailyCount CardsIssued;
    TDailyCount CardFailures;  // issues, reads and erases that failed
    // What the encoder answered last: the result of the last card operation or
    // probe; 0 before any.
    std::atomic<int32_t> LastResult{0};
    // What the last OpenPort's EncodeInit answered (it reads Zarimo.ini and
    // opens no device); 0 before any.
    std::atomic<int32_t> OpenResult{0};
    // Told "IssueCard for room 101 failed: <text> (<key>)" for every failed card
    // operation; set before the first one (the service writes it to the journal).
    std::function<void(const std::string&)> CardFailureReport;

    // The option dialog, set by the window layer; ShowOptions runs it when set.
    std::function<void()> OptionsDialog;

private:
    // Counts the failure and tells CardFailureReport.
    void Failed(const std::string& operation, int32_t result);

    const TOption& option_;
    TLogFile& log_;
    std::filesystem::path encodeMsgIni_;
    TVantrelExports exports_;
    int32_t lastFailure_ = 0;  // callers hold the request lock, as for every operation
};

}  // namespace portello
