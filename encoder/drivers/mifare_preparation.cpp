#include "drivers/mifare_preparation.h"

#include <algorithm>

#include "cards/site_constants.h"
#include "drivers/mifare_card_io.h"
#include "interfaces/mifare_format.h"
#include "session/session.h"
#include "vantrel.h"

namespace vt {
namespace {

enum class Direction { Prepare, Restore };

int16_t changeSectorKey(const int16_t* args, Direction direction) {
    const uint8_t sector = static_cast<uint8_t>(args[0]);
    Session().mifareSector = sector;
    const std::array<uint8_t, 4> cardPassword =
        PreparationPassword(static_cast<uint8_t>(args[1]), static_cast<uint8_t>(args[2]));
    std::array<uint8_t, 6> data{};
    for (int i = 0; i < 6; ++i) data[i] = static_cast<uint8_t>(args[5 + i]);
    const MifareKey transport = dev::kTransportKey;
    const bool preparing = direction == Direction::Prepare;

    MifareCardSession session(Session().port);
    if (session.configureWithRecovery() != VT_OK) return VT_ENCODER_CONN;
    MifareUid serial;
    if (int16_t r = session.selectCard(serial); r != VT_OK) return r;

    // The trailer decides which key opens the sector. The key this run writes
    // with is tried first, as it opens every card the run is for; only when it is
    // refused does the key the run would leave tell a card done before (-16, -17)
    // from a card of another system (-14).
    const MifareKey derived = DeriveSectorKey(serial, cardPassword);
    const MifareKey& opening = preparing ? transport : derived;
    const MifareKey& leaving = preparing ? derived : transport;
    if (int16_t r = session.authenticate(sector, opening); r != VT_OK) {
        if (r != VT_PASS_ERROR) return r;
        // The refused key left the card idle: wake it and select it again.
        if (int16_t s = session.reselect(serial); s != VT_OK) return s;
        int16_t done = session.authenticate(sector, leaving);
        if (done == VT_OK) return preparing ? VT_ALREADY_ENCRYPTED : VT_NEW_CARD;
        return done;
    }

    const SectorBlocks blocks = PreparedSectorBlocks(serial, cardPassword, data, !preparing);
    // Data blocks first, the trailer last: a failure on the way leaves the old
    // key in force, so running the same export again behaves as the first time.
    for (int k = 0; k < 4; ++k)
        if (!session.writeBlock(SectorBlock(sector, k), blocks[k].data())) return VT_READ_WRITE_ERROR;

    session.signalSuccess();
    return VT_OK;
}

}  // namespace

std::array<uint8_t, 4> PreparationPassword(uint8_t byte0, uint8_t byte1) {
    const SiteConstants& site = Site();
    return {byte0, byte1, site.cardPassword[0], site.cardPassword[1]};
}

SectorBlocks PreparedSectorBlocks(const MifareUid& serial, const std::array<uint8_t, 4>& cardPassword,
                                  const std::array<uint8_t, 6>& data, bool factoryKeys) {
    SectorBlocks blocks{};
    CardImage image = MifarePreparedImage(serial[0], cardPassword, data);
    for (int k = 0; k < 3; ++k) std::copy(image.begin() + 16 * k, image.begin() + 16 * (k + 1), blocks[k].begin());
    const MifareKey key = factoryKeys ? dev::kTransportKey : DeriveSectorKey(serial, cardPassword);
    std::array<uint8_t, 16>& trailer = blocks[3];
    for (int i = 0; i < 6; ++i) trailer[i] = trailer[10 + i] = key[i];
    for (int i = 0; i < 4; ++i) trailer[6 + i] = dev::kTransportAccessBytes[i];
    return blocks;
}

int16_t PrepareMifareCard(const int16_t* args) { return changeSectorKey(args, Direction::Prepare); }

int16_t RestoreMifareCard(const int16_t* args) { return changeSectorKey(args, Direction::Restore); }

int16_t ReadMifareSerial(int port, int16_t* io) {
    MifareCardSession session(port);
    session.configure();  // not examined: without a reader the request fails
    MifareUid serial;
    if (session.selectCard(serial) != VT_OK) return VT_READ_WRITE_ERROR;
    StoreSerial(io, serial);
    return VT_OK;
}

}  // namespace vt
