// Preparing and restoring Mifare cards, and reading a card's serial. These use
// the Mifare encoder whatever the session's card technology.
#include "drivers/mifare_preparation.h"
#include "session/export_guard.h"
#include "vantrel.h"

vt_result M1EncryptCard_fx(int16_t *args) {
    return vt::Guarded(VT_ENCODER_CONN, [&] { return vt::PrepareMifareCard(args); });
}

vt_result M1RestoreCard_fx(int16_t *args) {
    return vt::Guarded(VT_ENCODER_CONN, [&] { return vt::RestoreMifareCard(args); });
}

vt_result M1_ReadSn(int16_t *io) {
    return vt::Guarded(VT_ENCODER_CONN, [&] { return vt::ReadMifareSerial(io[0], io); });
}
