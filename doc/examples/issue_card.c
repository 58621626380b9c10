/*
 * issue_card.c: a guest card for room 101 from now until noon in two days,
 * written and read back through libvantrel's C interface. Build it with
 *
 *     cc issue_card.c $(pkg-config --cflags --libs vantrel) -o issue_card
 *
 * and run it as ./issue_card /path/to/Zarimo.ini with a card on the encoder.
 */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vantrel.h>

/* Year, month, day, hour, minute: the date arrays of the card builders. */
static void as_words(time_t t, int16_t out[5]) {
    struct tm local;
    localtime_r(&t, &local);
    out[0] = (int16_t)(local.tm_year + 1900);
    out[1] = (int16_t)(local.tm_mon + 1);
    out[2] = (int16_t)local.tm_mday;
    out[3] = (int16_t)local.tm_hour;
    out[4] = (int16_t)local.tm_min;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s ZARIMO_INI\n", argv[0]);
        return 2;
    }
    /* The library this program runs with must be of the headers' major version. */
    int16_t version[3];
    if (VantrelVersion(version) != VT_OK || version[0] != VANTREL_VERSION_MAJOR) {
        fprintf(stderr, "libvantrel %d.%d.%d does not fit vantrel.h %d.%d.%d\n", version[0], version[1], version[2],
                VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_PATCH);
        return 1;
    }
    char path[256];
    snprintf(path, sizeof path, "%s", argv[1]);
    vt_result result = EncodeInit(path);
    if (result != VT_OK) {
        fprintf(stderr, "EncodeInit: %d\n", result);
        return 1;
    }

    int16_t card_id[8] = {0}, reserved[16] = {0}, area_list1[16] = {0}, area_list2[16] = {0};
    int16_t rooms[12] = {101}, card_info[16] = {0}, aux_list[16] = {0};
    int16_t start[5], end[5];
    time_t now = time(NULL);
    as_words(now, start);
    as_words(now + 2 * 24 * 3600, end);
    end[3] = 12;
    end[4] = 0;
    result = MakeGuestCard(card_id, reserved, 0, area_list1, area_list2, rooms, 0, card_info, aux_list, start, end);
    printf("MakeGuestCard: %d, card serial %02X%02X%02X%02X\n", result, card_id[3] & 0xFF, card_id[2] & 0xFF,
           card_id[1] & 0xFF, card_id[0] & 0xFF);

    if (result == VT_OK) {
        int16_t area_no = 0, copy_flag = 0, card_kind = 0, read_start[6] = {0}, read_end[6] = {0};
        memset(rooms, 0, sizeof rooms);
        result = ReadCard(card_id, NULL, &area_no, area_list1, area_list2, rooms, &copy_flag, &card_kind, NULL,
                          read_start, read_end);
        printf("ReadCard: %d, card kind %d, room %d, until %04d-%02d-%02d %02d:%02d\n", result, card_kind, rooms[0],
               read_end[0], read_end[1], read_end[2], read_end[3], read_end[4]);
    }
    EncodeExit();
    return result == VT_OK ? 0 : 1;
}
