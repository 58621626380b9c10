// The encoder and the card failing under a PMS request: the encoder unplugged in
// the middle of writing the guest record, the card taken off after one block of
// it, a bit flipped on every read of the record. The PMS gets the failure
// response, the issue record says the failure (card number 0), the log names
// it, the encoder's port is released, and the next request, the fault gone, is
// served correctly. What the card holds afterwards is checked as the library
// sees it: a half-written card never reads as a valid guest card.
#include "PortelloOnWorkstation.h"
#include "simulated/mifare/encoder_claim.h"

namespace portello::test {
namespace {

// The guest record lies in sector 1 (Zarimo.ini), blocks 4 to 6. Before an issue
// the adapter erases the card, which writes those three blocks; the fourth write
// is the first block of the guest record.
constexpr int kRecordBlock = 4;
constexpr int kErasingWrites = 3;

struct CardFault {
    const char* name;
    std::function<void(vt::dev::MifareFaults&)> arm;
    std::function<void(vt::dev::MifareEncoderState&)> end;  // the fault gone
    vt_result failure;       // what MakeGuestCard answers
    vt_result cardAfterward;  // ReadCard of the card left on the encoder
};

class CardFaultTest : public PortelloOnWorkstation {
protected:
    std::string FailureLine(vt_result code) { return "发卡失败：" + core_->Doorlock.GetResultText(code); }
};

TEST_F(CardFaultTest, AFailedWriteIsReportedRecordedAndTheNextRequestServed) {
    const CardFault faults[] = {
        {"encoder unplugged after one block of the record",
         [](auto& f) { f.writesBeforeUnplug = kErasingWrites + 1; },
         [](auto& s) { s.faults.unreachable = false; }, VT_READ_WRITE_ERROR, VT_CARD_USE_FOR_SYS},
        {"card taken off after one block of the record",
         [](auto& f) { f.writesBeforeRemoval = kErasingWrites + 1; },
         [](auto& s) { s.placeCard(s.removedCard->chip); }, VT_READ_WRITE_ERROR, VT_CARD_USE_FOR_SYS},
        // The record reads damaged, so the card counts as not empty-and-ours: it
        // is not written at all.
        {"bit flipped on reading the record",
         [](auto& f) { f.flipBit = vt::dev::MifareFaults::BitFlip{kRecordBlock, 0}; },
         [](auto& s) { s.faults.flipBit.reset(); }, VT_CARD_USE_FOR_SYS, VT_OK},
    };
    StartCore();
    const int64_t cardNo = kCardIdentity + 8;
    for (const CardFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        Sql("delete from T_Room; delete from T_IssueCardRecord");
        PlaceCard();
        PrepareCard();
        Encoder([&](vt::dev::MifareEncoderState& s) { fault.arm(s.faults); });

        std::size_t before = Logged().size();
        EXPECT_EQ(Issue(), kIssueFailedResponse);
        std::vector<std::string> lines = LoggedSince(before);
        EXPECT_EQ(Count(lines, FailureLine(fault.failure)), 1) << ::testing::PrintToString(lines);
        EXPECT_EQ(Count(lines, "房间(08)发卡失败"), 1);
        EXPECT_EQ(lines.back(), "完成一次操作");
        EXPECT_EQ(IssueRecords(), (Rows{{"0", "000308", "0"}}));
        EXPECT_TRUE(Sql("select * from T_Room").empty()) << "a failed new card stores no check-in";
        EXPECT_FALSE(vt::dev::MifareEncoderHolder(vt::dev::DeviceFolder())) << "the encoder's port is released";

        Encoder(fault.end);
        CardOnEncoder card = ReadBackCard();
        EXPECT_EQ(card.result, fault.cardAfterward);
        if (card.result == VT_OK) {
            EXPECT_EQ(card.kind, 20) << "an empty card: nothing was written";
        }
        EXPECT_EQ(Send(pms::ReadCardRequest()).Response, card.result == VT_OK
                                                            ? DoorResponse("200", "读卡成功", kCardIdentity)
                                                            : DoorResponse("500", "读卡失败", 0));

        // The next issue: on the same card when it is still usable, else on a
        // freshly prepared one (a half-written card is neither readable nor
        // erasable by the library; see the test below).
        if (card.result != VT_OK) {
            PlaceCard();
            PrepareCard();
        }
        EXPECT_EQ(Issue(), IssuedResponse(cardNo));
        EXPECT_EQ(ReadBackCard().kind, 4);
        EXPECT_EQ(Send(pms::ReadCardRequest()).Response, DoorResponse("200", "读卡成功", cardNo));
        EXPECT_EQ(IssueRecords(), (Rows{{"0", "000308", "0"}, {std::to_string(cardNo), "000308", "0"}}));
        EXPECT_EQ(Sql("select RoomNo from T_Room"), (Rows{{"000308"}}));
    }
}

// A flipped bit in any byte of a guest card's protected record (bytes 0 to 27:
// times, rooms, kind, password and check) makes the read fail; it never yields
// another room or card number.
TEST_F(CardFaultTest, AFlippedBitOnReadingAGuestCardIsAFailedReadNotAWrongCard) {
    StartWithPreparedCard();
    const int64_t cardNo = kCardIdentity + 8;
    ASSERT_EQ(Issue(), IssuedResponse(cardNo));
    for (int bit : {0, 7, 45, 64, 127, 128, 200, 223}) {
        SCOPED_TRACE(bit);
        int block = kRecordBlock + bit / 128;
        Encoder([&](auto& s) { s.faults.flipBit = vt::dev::MifareFaults::BitFlip{block, bit % 128}; });
        std::size_t before = Logged().size();
        EXPECT_EQ(Send(pms::ReadCardRequest()).Response, DoorResponse("500", "读卡失败", 0));
        EXPECT_EQ(Count(LoggedSince(before), "读卡失败"), 1);
        Encoder([](auto& s) { s.faults.flipBit.reset(); });
        EXPECT_EQ(Send(pms::ReadCardRequest()).Response, DoorResponse("200", "读卡成功", cardNo));
    }
}

// What a card interrupted in the middle of its record is, afterwards: the
// library refuses to read it (the record check fails), and refuses to erase or
// overwrite it for the same reason. It is not lost: given back its factory key
// and prepared again, it takes a guest card like any other.
TEST_F(CardFaultTest, AHalfWrittenCardIsRefusedNotTakenForAGuestCardUntilPreparedAgain) {
    StartWithPreparedCard();
    ASSERT_EQ(Send(pms::EraseCardRequest()).Response, DoorResponse("200", "注销卡成功 ", 0));
    auto erased = EncoderState().card->chip.memory();
    Encoder([](auto& s) { s.faults.writesBeforeRemoval = kErasingWrites + 1; });
    ASSERT_EQ(Issue(), kIssueFailedResponse);
    Encoder([](auto& s) { s.placeCard(s.removedCard->chip); });
    auto memory = EncoderState().card->chip.memory();
    EXPECT_NE(memory[kRecordBlock], erased[kRecordBlock]) << "the record's first block is written";
    EXPECT_EQ(memory[kRecordBlock + 1], erased[kRecordBlock + 1]) << "the rest is still the empty image";
    EXPECT_EQ(memory[kRecordBlock + 2], erased[kRecordBlock + 2]);
    EXPECT_EQ(ReadBackCard().result, VT_CARD_USE_FOR_SYS);
    int16_t cardId[8] = {};
    EXPECT_EQ(::ClearCardData(cardId), VT_CARD_USE_FOR_SYS);
    EXPECT_EQ(Issue(), kIssueFailedResponse);
    EXPECT_TRUE(Logged().back() == "完成一次操作");
    EXPECT_EQ(Count(Logged(), FailureLine(VT_CARD_USE_FOR_SYS)), 1);

    int16_t prepare[11] = {1, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(M1EncryptCard_fx(prepare), VT_ALREADY_ENCRYPTED) << "its sector still answers our key";
    ASSERT_EQ(M1RestoreCard_fx(prepare), VT_OK);
    ASSERT_EQ(M1EncryptCard_fx(prepare), VT_OK);
    EXPECT_EQ(Issue(), IssuedResponse(kCardIdentity + 8));
    EXPECT_EQ(ReadBackCard().kind, 4);
}

// A block torn by the card leaving the field while the block is programmed: its
// first bytes new, the rest as before. Torn before its first byte, the card is
// as it was; torn later, the record check fails whatever the mix, so the library
// and Portello refuse the card (read, erase, issue) instead of taking it for
// another — and the card is recovered as a half-written one is.
TEST_F(CardFaultTest, ATornRecordBlockIsRefusedUntilTheCardIsPreparedAgain) {
    struct Case {
        const char* what;
        bool tornErase;  // the erase of a guest card, else the issue's first record block
        int bytes;       // bytes of the block that take their new value
        vt_result read;  // ReadCard afterwards
    };
    const Case cases[] = {
        {"issue torn before the block's first byte", false, 0, VT_OK},
        {"issue torn in the middle of the block", false, 8, VT_CARD_USE_FOR_SYS},
        {"issue torn before the block's last byte", false, 15, VT_CARD_USE_FOR_SYS},
        {"erase of a guest card torn in the middle of the block", true, 8, VT_CARD_USE_FOR_SYS},
    };
    StartCore();
    const int64_t cardNo = kCardIdentity + 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceCard();
        PrepareCard();
        ASSERT_EQ(Send(pms::EraseCardRequest()).Response, DoorResponse("200", "注销卡成功 ", 0));
        const vt::dev::MifareBlock empty = EncoderState().card->chip.memory()[kRecordBlock];
        if (c.tornErase) {
            ASSERT_EQ(Issue(), IssuedResponse(cardNo));
        }
        const vt::dev::MifareBlock before = EncoderState().card->chip.memory()[kRecordBlock];

        // An erase writes the record's first block first; an issue erases (three
        // writes) and then writes it.
        Encoder([&](auto& s) { s.faults.tear = vt::dev::MifareFaults::Tear{c.tornErase ? 0 : kErasingWrites, c.bytes}; });
        if (c.tornErase)
            EXPECT_EQ(Send(pms::EraseCardRequest()).Response, DoorResponse("500", "注销卡失败 ", 0));
        else
            EXPECT_EQ(Issue(), kIssueFailedResponse);
        Encoder([](auto& s) { s.placeCard(s.removedCard->chip); });

        const vt::dev::MifareBlock torn = EncoderState().card->chip.memory()[kRecordBlock];
        for (int i = 0; i < vt::dev::kMifareBlockSize; ++i) {
            if (i >= c.bytes) {
                EXPECT_EQ(torn[i], before[i]) << "byte " << i << " keeps its old value";
            } else if (c.tornErase) {
                EXPECT_EQ(torn[i], empty[i]) << "byte " << i << " is erased";
            }
        }
        EXPECT_EQ(ReadBackCard().result, c.read);
        if (c.read == VT_OK) {
            EXPECT_EQ(ReadBackCard().kind, 20) << "still the empty card";
            EXPECT_EQ(Issue(), IssuedResponse(cardNo));
            continue;
        }
        EXPECT_EQ(Send(pms::ReadCardRequest()).Response, DoorResponse("500", "读卡失败", 0));
        EXPECT_EQ(Send(pms::EraseCardRequest()).Response, DoorResponse("500", "注销卡失败 ", 0));
        EXPECT_EQ(Issue(), kIssueFailedResponse);

        int16_t prepare[11] = {1, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(M1EncryptCard_fx(prepare), VT_ALREADY_ENCRYPTED);
        ASSERT_EQ(M1RestoreCard_fx(prepare), VT_OK);
        ASSERT_EQ(M1EncryptCard_fx(prepare), VT_OK);
        EXPECT_EQ(Issue(), IssuedResponse(cardNo));
        EXPECT_EQ(ReadBackCard().kind, 4);
    }
}

}  // namespace
}  // namespace portello::test
