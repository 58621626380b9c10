/*
 * vantrel.h — the public interface of libvantrel, the hotel lock-card encoder library.
 *
 * Conventions that hold for every function below:
 *  - Plain C linkage and the platform's default calling convention.
 *  - Every function returns a result code (vt_result). Callers compare only the
 *    low 16 bits. 1 is success; the failures are the negative VT_* codes below.
 *  - Card data crosses as arrays of signed 16-bit words owned by the caller; a word
 *    that stands for a card byte carries it in its low 8 bits. Card bytes come back
 *    as words 0..255.
 *  - The library fills output arrays during the call, keeps no pointer afterwards
 *    and never allocates memory for the caller.
 *  - Not thread-safe: the encoder session is library-wide; callers make one call
 *    at a time.
 *  - Every device opened by a call is closed before the call returns.
 *
 * Each section names the group of the library that implements its functions.
 */
#ifndef VANTREL_H
#define VANTREL_H

#include <stdint.h>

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
 * code's text in Db/EncodeMsg.ini, section "2052"; any other code is "rlUnKnown". */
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

/* ---------------------------------------------------------------- session --
 * The encoder session is configuration only: no device is opened by these
 * functions, and an unreachable encoder shows at the first card operation.
 *
 * EncodeInit: buffer holds the full path of Zarimo.ini, NUL-terminated within its
 * first 255 bytes (at most 255 bytes are read). Reads [Config] CommProt, LockType,
 * Sector and [SystemInfo] Pass (a missing file or key gives the default) and runs
 * USB bridge discovery: an attached Mifare or TEMIC lock device's port replaces
 * CommProt. On return byte 1 of the buffer holds the session port (1 = COM1)
 * whatever the result, so the buffer no longer holds the path.
 * Result 1; -8 for a LockType outside 0..4 (the session then keeps the invalid
 * technology and later card operations answer -9); -8 for a null buffer. */
VT_API vt_result EncodeInit(char *buffer);
/* As EncodeInit, but answers -8 also for LockType 0 and 3 (technologies without a
 * card driver in this library). */
VT_API vt_result EncodeInit_M1(char *buffer);
/* Closes the contact card reader if it is open. Result by the session's card
 * technology: SLE4442 1 when a reader was open, else -6; T5557 and Mifare 1;
 * LockType 0 and 3 -8; no valid EncodeInit yet -9. The session stays as it is. */
VT_API vt_result EncodeExit(void);
/* Reads the system card on the encoder and makes its password the session's.
 * out: 5 words; out[0..3] the four password bytes in card order, out[4] word 14 of
 * the card's record. Result 1; -3 when the card is not a system card; the card
 * reader's failure; -9 for a technology without a reader; -8 for a null out.
 * The password is unchanged on every failure. */
VT_API vt_result ReadSystemPas(int16_t *out);

/* --------------------------------------------------------------- builders --
 * Every builder takes the same eleven slots and reads only those its card kind
 * needs (unread slots may be null):
 *   cardId     8 words out: card identity of the card written
 *   reserved   never read
 *   areaNo     word in (low 16 bits of the slot)
 *   areaList1  4 words in      areaList2  4 words in
 *   rooms      12 words in: 0-3 room numbers, 4-7 extension words, 8-11 extension bytes
 *   copyFlag   word in: 1 = additional copy
 *   cardInfo   2 words in: [0] lost-card selector, [1] option word
 *   auxList    4 words in
 *   startTime  5 words (6 for MakeTimeCard) in/out: year, month, day, hour, minute
 *   endTime    5 words in/out
 * Element 0 of startTime and endTime is reduced by 2000 in place by every builder
 * except MakeSealCard, even when the result is a failure. */
#define VT_BUILDER_ARGS                                                              \
    int16_t *cardId, void *reserved, int32_t areaNo, const int16_t *areaList1,       \
        const int16_t *areaList2, const int16_t *rooms, int32_t copyFlag,            \
        const int16_t *cardInfo, const int16_t *auxList, int16_t *startTime,         \
        int16_t *endTime

VT_API vt_result MakeGuestCard(VT_BUILDER_ARGS);         /* kind 4 */
VT_API vt_result MakeGuestLeaveCard(VT_BUILDER_ARGS);    /* kind 15 */
VT_API vt_result MakeChiefCard(VT_BUILDER_ARGS);         /* kind 10 */
VT_API vt_result MakeBuildingCard(VT_BUILDER_ARGS);      /* kind 8 */
VT_API vt_result MakeFloorCard(VT_BUILDER_ARGS);         /* kind 5 */
VT_API vt_result MakeCleanDistrictCard(VT_BUILDER_ARGS); /* kind 6 */
VT_API vt_result MakeEmergentCard(VT_BUILDER_ARGS);      /* kind 3 */
VT_API vt_result MakeLongOpenCard(VT_BUILDER_ARGS);      /* kind 9 */
VT_API vt_result MakeInstallCard(VT_BUILDER_ARGS);       /* kind 11 */
VT_API vt_result MakeLostCard(VT_BUILDER_ARGS);          /* kind 12 */
VT_API vt_result MakeTimeCard(VT_BUILDER_ARGS);          /* kind 2 */
VT_API vt_result MakeDataCard(VT_BUILDER_ARGS);          /* kind 14 */
/* Reads no argument and returns -9. */
VT_API vt_result MakeSealCard(VT_BUILDER_ARGS);
/* Reads no argument, touches no device and returns 1. */
VT_API vt_result PMSifEncodeGuestCardData(void *a1, void *a2, void *a3, void *a4,
                                          void *a5, void *a6);

/* ------------------------------------------------------ reading and erasing --
 * ReadCard decodes the card on the encoder into the builders' slots, with the card
 * kind code (20 = empty card) in slot 8. Sizes in words: cardId 8, areaNo 1,
 * areaList1 4, areaList2 4, rooms 12, copyFlag 1, cardKind 1, startTime and
 * endTime 6 each (5 suffice unless the card may be a time card). */
VT_API vt_result ReadCard(int16_t *cardId, void *reserved, int16_t *areaNo,
                          int16_t *areaList1, int16_t *areaList2, int16_t *rooms,
                          int16_t *copyFlag, int16_t *cardKind, void *auxList,
                          int16_t *startTime, int16_t *endTime);
/* Writes the empty card image. cardId: 8 words out (card identity). */
VT_API vt_result ClearCardData(int16_t *cardId);

/* -------------------------------------------------------------------- DES --
 * Encrypts (mode 0) or decrypts (any other mode) the low bytes of the first
 * length & 0xFF words of data in place with the library's fixed key. Always 1. */
VT_API vt_result Des2(int16_t *data, int32_t length, int32_t mode);

/* ------------------------------------------------------------- touch memory --
 * data: 8 words; in data[0] the 1-Wire adapter port, out the 8-byte ROM number. */
VT_API vt_result TM_ReadSn(int16_t *data);

/* ------------------------------------------------------------- lock logs --
 * Loads a lock's open-door log from the hand-held collector or a data card. The
 * argument is not read. */
VT_API vt_result ReadDataCard(void *unused);
/* Hands out the next valid open-door record: header (1 word), three unused
 * slots, headerPair (6 words), kind (1 word), when (5 words: year, month, day,
 * hour, minute), lockBytes (4 words). -7 when no record is left. */
VT_API vt_result ReadOneOpenDoorRecord(int16_t *header, void *unused2, void *unused3,
                                       void *unused4, int16_t *headerPair,
                                       int16_t *kind, int16_t *when,
                                       int16_t *lockBytes);
/* Sets the hand-held collector's clock: 6 words (full year, month, day, hour,
 * minute, second); word 0 is replaced by year - 2000. */
VT_API vt_result PDA_SetTime(int16_t *dateTime);
/* Sends ten room bytes (low byte of each word) to the hand-held collector. */
VT_API vt_result PDA_SetRoomNumber(int16_t *room);

/* -------------------------------------------------- Mifare keys and serials --
 * args: 11 words: [0] sector (becomes the session's Mifare sector), [1..2] card
 * password bytes 0-1, [5..10] six data bytes for block 2 of the sector. */
VT_API vt_result M1EncryptCard_fx(int16_t *args);
VT_API vt_result M1RestoreCard_fx(int16_t *args);
/* io: 8 words; in io[0] the encoder's port (1 = COM1), out the card serial. */
VT_API vt_result M1_ReadSn(int16_t *io);
/* Erases 1,792 bytes of the lock device's EEPROM; the last write's result. */
VT_API vt_result MF_EraseA1208Eep(void);

#undef VT_BUILDER_ARGS

#ifdef __cplusplus
}
#endif

#endif /* VANTREL_H */
