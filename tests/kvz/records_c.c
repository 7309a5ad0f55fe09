/* The records' layout as a C compiler sees it, for comparison with the C++ view. */
#include "kvz7api.h"
#include "kvzapi.h"

#include <stddef.h>

/* The # operator turns both arguments into text, so ENTRY(TKVZ7, Serial) gives the name
   "TKVZ7.Serial" and that field's offset. An array element works too: Channels[1] adds the size of
   one channel record to the offset of Channels, so it also catches a different element size. */
#define ENTRY(type, field) {#type "." #field, offsetof(type, field)}

/* value is in bytes: a size when the name starts with "sizeof", otherwise an offset. */
struct LayoutEntry
{
    const char *name;
    size_t value;
};

static const struct LayoutEntry entries[] = {
    {"sizeof TKVZ", sizeof(TKVZ)},
    {"sizeof TKVZ_CRATE_INFO", sizeof(TKVZ_CRATE_INFO)},
    {"sizeof TKVZ7", sizeof(TKVZ7)},
    {"sizeof TKVZ7_CONFIG", sizeof(TKVZ7_CONFIG)},
    {"sizeof TKVZ7_CHANNEL_CONFIG", sizeof(TKVZ7_CHANNEL_CONFIG)},
    {"sizeof TKVZ7_FRAME_STATUS", sizeof(TKVZ7_FRAME_STATUS)},
    {"sizeof TKVZ7_DATA_INFO", sizeof(TKVZ7_DATA_INFO)},
    ENTRY(TKVZ, CrateSerial),
    ENTRY(TKVZ, Channel),
    ENTRY(TKVZ_CRATE_INFO, CrateType),
    ENTRY(TKVZ7, Config),
    ENTRY(TKVZ7, FrameWordCount),
    ENTRY(TKVZ7, AdcFreq),
    ENTRY(TKVZ7, Serial),
    ENTRY(TKVZ7, FpgaVersion),
    ENTRY(TKVZ7, PldVersion),
    ENTRY(TKVZ7_CONFIG, Channels[1]),
    ENTRY(TKVZ7_CONFIG, FrameSize),
    ENTRY(TKVZ7_CONFIG, HistSize),
    ENTRY(TKVZ7_CONFIG, SyncMode),
    ENTRY(TKVZ7_CONFIG, GroupMode),
    ENTRY(TKVZ7_CONFIG, AdcFreqDiv),
    ENTRY(TKVZ7_CONFIG, AdcDcmCnt),
    ENTRY(TKVZ7_CONFIG, FrameFreqDiv),
    ENTRY(TKVZ7_CONFIG, Flags),
    ENTRY(TKVZ7_CONFIG, IntfTransfRate),
    ENTRY(TKVZ7_CHANNEL_CONFIG, Enabled),
    ENTRY(TKVZ7_CHANNEL_CONFIG, Range),
    ENTRY(TKVZ7_CHANNEL_CONFIG, Mode),
    ENTRY(TKVZ7_CHANNEL_CONFIG, DataBitMode),
    ENTRY(TKVZ7_CHANNEL_CONFIG, SyncLevelL),
    ENTRY(TKVZ7_CHANNEL_CONFIG, SyncLevelH),
    ENTRY(TKVZ7_FRAME_STATUS, Result),
    ENTRY(TKVZ7_FRAME_STATUS, Flags),
    ENTRY(TKVZ7_DATA_INFO, DataBit),
    ENTRY(TKVZ7_DATA_INFO, Channel),
};

/* The count follows the table, so a new entry needs no change here. The two functions below index
   the table directly, and i has to stay below this count. */
size_t kvzTestLayoutCount(void) { return sizeof entries / sizeof entries[0]; }
const char *kvzTestLayoutName(size_t i) { return entries[i].name; }
size_t kvzTestLayoutValue(size_t i) { return entries[i].value; }
