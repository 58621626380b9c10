/*
 * vantrel.h - the C interface of libvantrel, the hotel lock-card encoder
 * library: it writes, reads and erases the key cards of the door locks
 * (Mifare Classic, SLE4442 contact and T5557 low-frequency cards), loads the
 * locks' opening logs and programs the hand-held collector.
 *
 * Conventions that hold for every function below:
 *  - Plain C linkage and the platform's default calling convention.
 *  - Every function returns a result code (vt_result). Callers compare only
 *    the low 16 bits. 1 is success; the failures are the negative VT_* codes
 *    below. Each function lists the codes it returns.
 *  - Card data crosses as arrays of signed 16-bit words owned by the caller;
 *    a word that stands for a card byte carries it in its low 8 bits. Card
 *    bytes come back as words 0..255. Arrays are not checked beyond what a
 *    function says: they must have the sizes given.
 *  - The library fills output arrays during the call, keeps no pointer
 *    afterwards and never allocates memory for the caller.
 *  - Not thread-safe: the encoder session is library-wide; callers make one
 *    call at a time.
 *  - Every device opened by a call is closed before the call returns.
 *  - A failure inside the library that has no code of its own (memory
 *    exhausted, say) answers -2, the code of an unreachable encoder (-12
 *    for the collector's functions, -8 for EncodeInit and Des2).
 *
 * The card technology is the session's, set by EncodeInit from [Config]
 * LockType of Zarimo.ini. The results of the functions that depend on it are
 * listed per technology:
 *   SLE4442   LockType 1: SLE4442 contact card in the contact reader
 *   T5557     LockType 2: T5557 card on the TEMIC encoder
 *   Mifare    LockType 4: Mifare Classic card on the Mifare encoder
 *   0, 3      LockType 0 and 3: known, without a card driver here
 *   none      no EncodeInit yet, or a LockType outside 0..4
 * Where a T5557 or data card result is "the device library's value", the
 * library hands on what the TEMIC encoder's device library answered: -2 when
 * no such encoder is attached.
 */
#ifndef VANTREL_H
#define VANTREL_H

#include <stdint.h>

#include "vantrel_version.h"

#if defined(_WIN32)
#define VT_API __declspec(dllexport)
#else
#define VT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t vt_result;

/* Result codes. The key in quotes is the one under which callers look up the
 * code's text in Db/EncodeMsg.ini, section "2052"; any other code is
 * "rlUnKnown". */
enum {
    VT_OK                  = 1,   /* "rlOK" */
    VT_CARD_PLACE          = -1,  /* "rlCardPlace": no card answers on the encoder */
    VT_ENCODER_CONN        = -2,  /* "rlMakeCardMachineConn": encoder unreachable */
    VT_CARD_USE_FOR_SYS    = -3,  /* "rlCardUseForSys": no valid record of this system / wrong kind */
    VT_CARD_TYPE_ERROR     = -4,  /* "rlCardTypeError": card cannot be selected / kind refused */
    VT_READ_WRITE_ERROR    = -5,  /* "rlReadWriteError": reading or writing the card failed */
    VT_COM_PORT_OPEN_ERROR = -6,  /* "rlComProtOpenError": contact card reader not open */
    VT_DATA_CARD_READ_OVER = -7,  /* "rlDataCardReadOver": no further open-door record */
    VT_PARAMETER_INVALID   = -8,  /* "rlParameterInvalid" */
    VT_NOT_SUPPORTED       = -9,  /* "rlNonSupportDoing": not available for the card technology */
    VT_OTHER_ERROR         = -10, /* "rlOtherError" (not returned by the library) */
    VT_PORT_USING_ERROR    = -11, /* "rlPortUseingError" (not returned by the library) */
    VT_CORRESPONDENCE      = -12, /* "rlCorrespondenceError": collector absent or not acknowledging */
    VT_CARD_NOT_EMPTY      = -13, /* "rlCardNotEmpty": clear the card before writing it */
    VT_PASS_ERROR          = -14, /* "rlPassError": key or password refused */
    VT_OPERATION_FAILURE   = -15, /* "rlOperationFailure" (not returned by the library) */
    VT_ALREADY_ENCRYPTED   = -16, /* "rlTheCardHasBeenEncrypt": card already prepared */
    VT_NEW_CARD            = -17  /* "rlThisIsNewCard": card still has its factory key */
};

/* ---------------------------------------------------------------- version --
 * VANTREL_VERSION_MAJOR, _MINOR and _PATCH (vantrel_version.h) give the
 * version of these headers.
 */

/* version: 3 words out: the major, minor and patch version of the library the
 * program runs with, to compare with the headers' VANTREL_VERSION_* or show.
 * Results: 1; -8 a null version */
VT_API vt_result VantrelVersion(int16_t *version);

/* ---------------------------------------------------------------- session --
 * The encoder session is configuration only: no device is opened by these
 * functions, and an unreachable encoder shows at the first card operation.
 */

/* buffer: the full path of Zarimo.ini, NUL-terminated within its first 255
 * bytes (at most 255 bytes are read). Reads [Config] CommProt, LockType,
 * Sector and [SystemInfo] Pass (a missing file or key gives the default) and
 * runs USB bridge discovery: an attached Mifare or TEMIC lock device's port
 * replaces CommProt. On return byte 1 of the buffer holds the session port
 * (1 = COM1) whatever the result, so the buffer no longer holds the path.
 * Results:
 *   1   the session is set (LockType 0..4)
 *   -8  LockType outside 0..4: the session keeps the invalid technology and
 *       later card operations answer -9; or a null buffer */
VT_API vt_result EncodeInit(char *buffer);

/* As EncodeInit, but only for the technologies with a card driver.
 * Results:
 *   1   LockType 1, 2 or 4
 *   -8  LockType 0 or 3, LockType outside 0..4 (kept as with EncodeInit), or
 *       a null buffer */
VT_API vt_result EncodeInit_M1(char *buffer);

/* Releases the contact card reader if it is open. The session stays as it is:
 * card operations keep working after it.
 * Results by card technology:
 *   SLE4442   1 when the reader was open (it is released), -6 when not (every
 *             card operation releases it before it returns)
 *   T5557     1
 *   Mifare    1
 *   0, 3      -8
 *   none      -9 */
VT_API vt_result EncodeExit(void);

/* Reads the system card on the encoder and makes its password the session's.
 * out: 5 words; out[0..3] the four password bytes in card order, out[4] word
 * 14 of the card's record. The password is unchanged on every failure.
 * Results: 1; -3 the card is not a system card; -8 a null out; and by card
 * technology:
 *   SLE4442   -2 no reader or it does not answer, -1 card memory unreadable,
 *             -3 the record check fails
 *   T5557     the device library's value when the encoder cannot be opened
 *             or stays silent on the discovered port, -2 no lock device
 *             found, -1 a block unreadable, -3 the record check fails
 *   Mifare    read from sector 15 whatever the session's sector: -2 no
 *             encoder, -1 no card, -4 the card cannot be selected, -14 the
 *             sector key is refused, -5 a read failed, -3 the record does
 *             not verify
 *   0, 3      -9
 *   none      -9 */
VT_API vt_result ReadSystemPas(int16_t *out);

/* --------------------------------------------------------------- builders --
 * Every builder takes the same eleven slots and reads only those its card kind
 * needs (unread slots may be null):
 *   cardId     8 words out: card identity of the card written
 *   reserved   never read
 *   areaNo     word in (low 16 bits of the slot)
 *   areaList1  4 words in
 *   areaList2  4 words in
 *   rooms      12 words in: 0-3 room numbers, 4-7 extension words, 8-11
 *              extension bytes (kept on Mifare cards only)
 *   copyFlag   word in: 1 = additional copy
 *   cardInfo   2 words in: [0] lost-card selector, [1] option word
 *   auxList    4 words in
 *   startTime  5 words (6 for MakeTimeCard) in/out: year, month, day, hour,
 *              minute
 *   endTime    5 words in/out
 * The card-making functions list these slots as VT_BUILDER_ARGS.
 */
#define VT_BUILDER_ARGS                                                              \
    int16_t *cardId, void *reserved, int32_t areaNo, const int16_t *areaList1,       \
        const int16_t *areaList2, const int16_t *rooms, int32_t copyFlag,            \
        const int16_t *cardInfo, const int16_t *auxList, int16_t *startTime,         \
        int16_t *endTime

/* Each builder writes the card kind given beside it (ReadCard reports it in
 * cardKind) and reads the slots named there besides copyFlag, startTime and
 * endTime.
 *
 * Element 0 of startTime and endTime is reduced by 2000 in place by every
 * builder except MakeSealCard, even when the result is a failure. A card must
 * be empty (cleared) before a builder writes it. The card identity reported in
 * cardId: SLE4442 the contact card identity and its check byte (words 0-3);
 * T5557 image bytes 25 and 26 (words 0-1, then zeros); Mifare the serial,
 * least significant byte first (words 0-3, then zeros).
 *
 * Results of every builder: 1; and by card technology:
 *   SLE4442   -2 no reader or it does not answer, -1 card memory
 *             unreadable, -3 the card identity's check byte is wrong, -13
 *             the card is not empty, -14 the card refused its PSC, -5 the
 *             write failed
 *   T5557     the device library's value when the encoder cannot be opened
 *             or stays silent on the discovered port, -2 no lock device
 *             found, -1 a block unreadable, -3 the record check fails (the
 *             card was never prepared, or is damaged), -14 a card of another
 *             system, -13 the card is not empty, -5 a block not written or
 *             the read-back differs
 *   Mifare    -2 no encoder, -1 no card, -4 the card cannot be selected, -3
 *             the sector holds no record of this system, -14 the sector key
 *             is refused (a card not prepared for this system), -13 the card
 *             is not empty (nothing written), -5 a read or write failed
 *             (blocks written before it stay written)
 *   0, 3      -9, no device touched
 *   none      -9, no device touched
 */
VT_API vt_result MakeGuestCard(VT_BUILDER_ARGS);         /* kind 4: rooms 0-11, cardInfo[1] */
VT_API vt_result MakeGuestLeaveCard(VT_BUILDER_ARGS);    /* kind 15 */
VT_API vt_result MakeChiefCard(VT_BUILDER_ARGS);         /* kind 10 */
VT_API vt_result MakeBuildingCard(VT_BUILDER_ARGS);      /* kind 8: areaList1, rooms 4-11, auxList */
VT_API vt_result MakeFloorCard(VT_BUILDER_ARGS);         /* kind 5: areaNo, areaList1, rooms 8-11, cardInfo[1], auxList */
VT_API vt_result MakeCleanDistrictCard(VT_BUILDER_ARGS); /* kind 6: areaList2, rooms 8-11, auxList */
VT_API vt_result MakeEmergentCard(VT_BUILDER_ARGS);      /* kind 3 */
VT_API vt_result MakeLongOpenCard(VT_BUILDER_ARGS);      /* kind 9: rooms 8-11 */
VT_API vt_result MakeInstallCard(VT_BUILDER_ARGS);       /* kind 11: areaNo, areaList1/2[0], rooms 0, 8-11, cardInfo[1] */
VT_API vt_result MakeLostCard(VT_BUILDER_ARGS);          /* kind 12: cardInfo[0], rooms 0-4 */
VT_API vt_result MakeTimeCard(VT_BUILDER_ARGS);          /* kind 2: six startTime words */
VT_API vt_result MakeDataCard(VT_BUILDER_ARGS);          /* kind 14 */

/* Reads no argument, touches no device.
 * Results: -9 */
VT_API vt_result MakeSealCard(VT_BUILDER_ARGS);

/* Reads no argument, touches no device.
 * Results: 1 */
VT_API vt_result PMSifEncodeGuestCardData(void *a1, void *a2, void *a3, void *a4,
                                          void *a5, void *a6);

/* ------------------------------------------------------ reading and erasing --
 */

/* Decodes the card on the encoder into the builders' slots, with the card
 * kind code (20 = empty card) in slot 8. Sizes in words: cardId 8, areaNo 1,
 * areaList1 4, areaList2 4, rooms 12, copyFlag 1, cardKind 1, startTime and
 * endTime 6 each (5 suffice unless the card may be a time card); auxList is
 * never written. An empty card reports kind 20, rooms 8-11 zero and leaves
 * the other outputs alone; cardId is filled on every successful read (on
 * Mifare cards as soon as the card is selected).
 * Results: 1 (also for an empty card); -3 for kind codes 7, 13 and outside
 * 1..15, with the kind, dates and rooms 8-11 written; and by card technology:
 *   SLE4442   -2 no reader or it does not answer, -1 card memory unreadable,
 *             -3 the record check fails
 *   T5557     the device library's value when the encoder cannot be opened
 *             or stays silent on the discovered port, -2 no lock device
 *             found, -1 a block unreadable, -3 the record check fails
 *   Mifare    -2 no encoder, -1 no card, -4 the card cannot be selected, -14
 *             the sector key is refused (a card of another system), -5 a read
 *             failed, -3 the record does not verify
 *   0, 3      -9
 *   none      -9 */
VT_API vt_result ReadCard(int16_t *cardId, void *reserved, int16_t *areaNo,
                          int16_t *areaList1, int16_t *areaList2, int16_t *rooms,
                          int16_t *copyFlag, int16_t *cardKind, void *auxList,
                          int16_t *startTime, int16_t *endTime);

/* Writes the empty card image, so that the card can be written again.
 * cardId: 8 words out, the card identity where the technology reports it.
 * Results: 1; and by card technology:
 *   SLE4442   -2 no reader or it does not answer, -6 the card identity is
 *             unreadable or its check byte wrong, -14 the card refused its
 *             PSC (or could not be read for it), -5 a read or the write
 *             failed
 *   T5557     (cardId not written; no port discovery) the device library's
 *             value when the encoder cannot be opened or does not answer, -1
 *             a block unreadable, -3 the record check fails or the card is a
 *             system card (never cleared), -5 a block not written
 *   Mifare    -2 no encoder, -1 no card, -4 the card cannot be selected or
 *             is a system card (never cleared), -14 the sector key is
 *             refused, -3 the record does not verify, -5 a read or the write
 *             failed
 *   0, 3      -8, nothing touched
 *   none      -9, nothing touched */
VT_API vt_result ClearCardData(int16_t *cardId);

/* -------------------------------------------------------------------- DES --
 */

/* Encrypts (mode 0) or decrypts (any other mode) the low bytes of the first
 * length & 0xFF words of data in place with the library's fixed key.
 * Results: 1 (also for a null data or a length of 0); -8 when the library
 * cannot load its site constants (the data stays as it was) */
VT_API vt_result Des2(int16_t *data, int32_t length, int32_t mode);

/* ------------------------------------------------------------- touch memory --
 */

/* data: 8 words; in data[0] the 1-Wire adapter port, out the 8-byte ROM number
 * of the touch-memory key held to it (family code, six serial bytes, CRC-8).
 * Tries ten times. Whatever the card technology.
 * Results: 1; -5 no valid ROM number in ten tries (no adapter, no key, or
 * every reading damaged) */
VT_API vt_result TM_ReadSn(int16_t *data);

/* -------------------------------------------------------------- lock logs --
 */

/* Loads a lock's open-door log into the library, from the hand-held collector
 * when one is attached behind a USB bridge and delivers, else from the data
 * card of the session's card technology. Rewinds ReadOneOpenDoorRecord to the
 * log's first record. The argument is not read.
 * Results: 1 (the collector delivered, whatever the technology, also before
 * any EncodeInit); otherwise by card technology:
 *   SLE4442   a 24C64 memory card in the contact reader: -2 no reader or it
 *             does not answer, -3 not a 24C64 card or the read failed
 *   T5557     an AT88RF256 data card on the TEMIC encoder: the device
 *             library's value when the read fails
 *   Mifare    a Mifare data card through the Mifare lock device: the device
 *             library's value when the read fails
 *   0, 3      -8
 *   none      -9 */
VT_API vt_result ReadDataCard(void *unused);

/* Hands out the next valid open-door record of the loaded log: header (1
 * word), three unused slots (may be null), headerPair (6 words), kind (1 word:
 * the card kind that opened the door, 2..10), when (5 words: year, month, day,
 * hour, minute), lockBytes (4 words). Damaged and empty slots are skipped.
 * Results: 1; -7 no record left (until the next ReadDataCard); -8 a null
 * output */
VT_API vt_result ReadOneOpenDoorRecord(int16_t *header, void *unused2, void *unused3,
                                       void *unused4, int16_t *headerPair,
                                       int16_t *kind, int16_t *when,
                                       int16_t *lockBytes);

/* Sets the hand-held collector's clock: 6 words (full year 2000..2099, month,
 * day, hour, minute, second); word 0 is replaced by year - 2000 once the
 * collector is found. Whatever the card technology.
 * Results: 1; -2 no USB bridge device attached; -12 the first device found is
 * not the collector, or it never acknowledges; the device library's value when
 * a byte cannot be sent; -8 a null dateTime */
VT_API vt_result PDA_SetTime(int16_t *dateTime);

/* Sends ten room bytes (the low byte of each of 10 words) to the hand-held
 * collector. Whatever the card technology.
 * Results: as PDA_SetTime; -8 a null room */
VT_API vt_result PDA_SetRoomNumber(int16_t *room);

/* -------------------------------------------------- Mifare keys and serials --
 * These use the Mifare encoder on the session port whatever the session's card
 * technology.
 */

/* Prepares a factory Mifare card for this system: locks the sector with the
 * sector key of its serial and card password and writes the empty image.
 * args: 11 words: [0] sector (becomes the session's Mifare sector whatever
 * the result), [1..2] card password bytes 0-1, [5..10] six data bytes for
 * block 2 of the sector.
 * Results: 1; -2 no encoder; -1 no card; -4 the card cannot be selected; -14
 * the card opens neither with the factory key nor with its sector key; -16
 * the card is already prepared; -5 a write failed */
VT_API vt_result M1EncryptCard_fx(int16_t *args);

/* Gives a prepared card back its factory key (args as M1EncryptCard_fx).
 * Results: 1; -2 no encoder; -1 no card; -4 the card cannot be selected; -14
 * the sector key is refused; -17 the card still has its factory key; -5 a
 * write failed */
VT_API vt_result M1RestoreCard_fx(int16_t *args);

/* io: 8 words; in io[0] the encoder's port (1 = COM1), out the card serial
 * (least significant byte first, then four zero words). The session is not
 * used.
 * Results: 1; -5 no encoder or no card answered */
VT_API vt_result M1_ReadSn(int16_t *io);

/* Erases 1,792 bytes of the Mifare lock device's EEPROM on the session port.
 * Results: 1 all erased; otherwise the device library's value of the write that
 * failed three times (-2 when no lock device answers) */
VT_API vt_result MF_EraseA1208Eep(void);

#undef VT_BUILDER_ARGS

#ifdef __cplusplus
}
#endif

#endif /* VANTREL_H */
