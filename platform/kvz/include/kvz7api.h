/*
 * KVZ7API: library of the KVZ7 module, a two-channel 10 MHz ADC in a slot of a KVZ crate,
 * reached through the crate server on the local machine.
 *
 * Life of a handle:
 *   TKVZ7 m; KVZ7_Init(&m);
 *   KVZ7_Open(&m, 0x7F000001, 11111, "crate serial", slot);
 *   if (KVZ7_FPGAIsLoaded(&m) != 0) KVZ7_LoadFPGA(&m, "", cb, ctx);
 *   m.Config = ...; KVZ7_SetADC(&m);            (fills FrameWordCount and AdcFreq)
 *   KVZ7_Start(&m);
 *   loop: KVZ7_WaitEvent -> KVZ7_EVENT_FRAME_READY -> KVZ7_Recv FrameWordCount words
 *         -> KVZ7_ProcessData
 *   KVZ7_Stop(&m); KVZ7_Close(&m);
 *
 * Endpoint: when the environment variable KVZ_SERVER_ENDPOINT holds "127.0.0.1:PORT", KVZ7_Open
 * connects to that port instead of the one passed (for tests running servers on free ports).
 * Only the loopback address is ever used.
 *
 * Threads (per handle): one "control" thread (the GUI thread) calls KVZ7_Open, KVZ7_Close,
 * KVZ7_FPGAIsLoaded, KVZ7_LoadFPGA, KVZ7_SetADC, KVZ7_Start, KVZ7_FrameStart,
 * KVZ7_MeasAdcZeroOffset; one "data" thread (the module's worker) calls KVZ7_WaitEvent,
 * KVZ7_Recv, KVZ7_ProcessData, KVZ7_GetLastWordInterval and KVZ7_Stop. The library is safe for
 * these two threads using one handle at the same time; in particular KVZ7_SetADC and
 * KVZ7_FrameStart may run while the data thread waits or receives. KVZ7_Close must not run while
 * the data thread is still inside a call on the same handle. Different handles are independent.
 * Calls that talk to the server return within their timeout, or within KVZ7_REPLY_TIMEOUT_MS for
 * calls without a timeout argument (KVZ7_LoadFPGA: per transferred block). A reply is late only
 * when nothing arrives for that long: while data messages sent before it keep arriving (a stop
 * behind a running stream), a control call waits on, up to 4 x KVZ7_REPLY_TIMEOUT_MS in all.
 *
 * Status codes: int32_t, KVZ7_OK (0) on success, negative KVZ7_ERR_* otherwise (KVZ7_Recv returns
 * a word count >= 0 instead of KVZ7_OK). KVZ7_GetErrorString gives each code's text.
 *
 * Records are little-endian with the byte offsets given below (checked at compile time). Bytes
 * not named are reserved: the caller leaves them 0 in a configuration, the library owns them in
 * a handle.
 */
#ifndef KVZ7API_H
#define KVZ7API_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(KVZ7API_BUILDING)
#    define KVZ7API_EXPORT __declspec(dllexport)
#  else
#    define KVZ7API_EXPORT __declspec(dllimport)
#  endif
#else
#  define KVZ7API_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define KVZ7_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#  define KVZ7_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KVZ7_DEFAULT_SERVER_IP 0x7F000001u /* 127.0.0.1, first octet in the top byte */
#define KVZ7_DEFAULT_SERVER_PORT 11111u
#define KVZ7_SERVER_ENDPOINT_ENV "KVZ_SERVER_ENDPOINT"
/* Longest wait for a reply to a control call with no message from the server, milliseconds. */
#define KVZ7_REPLY_TIMEOUT_MS 3000u

/* ------------------------------------------------------------------------------------------ */
/* Status codes. Values shared with kvzapi.h where the meaning is the same.                   */
#define KVZ7_OK 0
#define KVZ7_ERR_NOT_IMPLEMENTED (-1)    /* call not supported */
#define KVZ7_ERR_BAD_ARGUMENT (-2)       /* null pointer, slot outside 1..16, bad size, ... */
#define KVZ7_ERR_NOT_INITIALISED (-3)    /* handle not prepared by KVZ7_Init */
#define KVZ7_ERR_NOT_OPEN (-4)           /* module not open */
#define KVZ7_ERR_SERVER_UNREACHABLE (-5) /* no crate server at the endpoint */
#define KVZ7_ERR_CONNECTION_LOST (-6)    /* the server closed or broke the connection, or sent no
                                            byte for 3 s inside a message */
#define KVZ7_ERR_TIMEOUT (-7)            /* no reply within the time allowed */
#define KVZ7_ERR_MODULE_BUSY (-8)        /* the module is open by another client */
#define KVZ7_ERR_NO_CRATE (-9)           /* no crate with this serial */
#define KVZ7_ERR_NO_MODULE (-10)         /* the slot is empty or holds another module type */
#define KVZ7_ERR_FPGA_NOT_LOADED (-11)   /* the operation needs FPGA firmware */
#define KVZ7_ERR_FPGA_FILE_MISSING (-12) /* firmware file does not exist */
#define KVZ7_ERR_FPGA_FILE_UNREADABLE (-13) /* firmware file cannot be read */
#define KVZ7_ERR_FPGA_FILE_INVALID (-14) /* the file is not a KVZ7 firmware image */
#define KVZ7_ERR_FPGA_LOAD_FAILED (-15)  /* the module did not accept the firmware */
#define KVZ7_ERR_BAD_CONFIG (-16)        /* configuration refused by the module */
#define KVZ7_ERR_MALFORMED_MESSAGE (-17) /* a message of the server broke the protocol */
#define KVZ7_ERR_PROTOCOL (-18)          /* unexpected reply or protocol version */
#define KVZ7_ERR_BAD_WORD (-19)          /* a frame word is not a valid sample word */
#define KVZ7_ERR_BAD_STATUS_WORD (-20)   /* the frame status word is not valid */
#define KVZ7_ERR_NOT_STARTED (-21)       /* the module is not acquiring */
#define KVZ7_ERR_WRONG_SYNC_MODE (-22)   /* software frame start needs SyncMode 0, not slave */
#define KVZ7_ERR_OPEN_REFUSED (-23)      /* the module refused the open */
#define KVZ7_ERR_INTERNAL (-24)          /* internal library error */
#define KVZ7_ERR_OUT_OF_MEMORY (-25)     /* memory could not be allocated */
#define KVZ7_ERR_ALREADY_OPEN (-26)      /* the handle is open already */
#define KVZ7_ERR_STARTED (-27)           /* not allowed while the module acquires */
#define KVZ7_ERR_ZERO_OFFSET_FAILED (-28) /* the zero offset could not be measured */
/* Configuration fields refused by the module (each also a KVZ7_ERR_BAD_CONFIG in meaning). */
#define KVZ7_ERR_BAD_FRAME_SIZE (-32)      /* FrameSize outside 1..16776704 */
#define KVZ7_ERR_BAD_HIST_SIZE (-33)       /* HistSize above 16776704 or not below FrameSize */
#define KVZ7_ERR_BAD_SYNC_MODE (-34)       /* SyncMode above 8 */
#define KVZ7_ERR_BAD_GROUP_MODE (-35)      /* GroupMode above 2 */
#define KVZ7_ERR_BAD_ADC_FREQ_DIV (-36)    /* AdcFreqDiv above 9 */
#define KVZ7_ERR_BAD_ADC_DCM_CNT (-37)     /* AdcDcmCnt above 255 */
#define KVZ7_ERR_BAD_FRAME_FREQ_DIV (-38)  /* FrameFreqDiv above 1999999999 */
#define KVZ7_ERR_BAD_FLAGS (-39)           /* Flags with bits other than 0x1, 0x2, 0x100 */
#define KVZ7_ERR_BAD_TRANSF_RATE (-40)     /* IntfTransfRate above 5 */
#define KVZ7_ERR_BAD_RANGE (-41)           /* channel Range above 4 */
#define KVZ7_ERR_BAD_MODE (-42)            /* channel Mode above 2 */
#define KVZ7_ERR_BAD_DATA_BIT_MODE (-43)   /* channel DataBitMode above 4 */
#define KVZ7_ERR_BAD_SYNC_LEVEL (-44)      /* level not finite, outside +-10 V, or L above H */
#define KVZ7_ERR_NO_CHANNEL (-45)          /* no channel enabled */
#define KVZ7_ERR_TEST_MODE_CONFIG (-46)    /* test mode needs channel 1 only and dividers 0 */

/* ------------------------------------------------------------------------------------------ */
/* Configuration.                                                                             */

/* Limits of the configuration fields. */
#define KVZ7_MAX_FRAME_SIZE 16776704u    /* 0xFFFE00 */
#define KVZ7_MAX_ADC_FREQ_DIV 9u         /* divider 1..10 */
#define KVZ7_MAX_ADC_DCM_CNT 255u        /* decimation 1..256 */
#define KVZ7_MAX_FRAME_FREQ_DIV 1999999999u /* divider 1..2000000000 */
#define KVZ7_BASE_CLOCK_HZ 10000000.0    /* ADC base clock */
#define KVZ7_FRAME_CLOCK_HZ 1000000.0    /* clock of the periodic frame divider */
#define KVZ7_FULL_SCALE_CODES 13000      /* code of +full scale; -full scale is -13000 */

/* Range: full scale +-10, +-5, +-2, +-1, +-0.5 V for 0..4. */
#define KVZ7_RANGE_10V 0
#define KVZ7_RANGE_5V 1
#define KVZ7_RANGE_2V 2
#define KVZ7_RANGE_1V 3
#define KVZ7_RANGE_0_5V 4
/* Mode: 0 DC-coupled input, 1 AC-coupled input, 2 input shorted to ground (own zero). */
#define KVZ7_MODE_DC 0
#define KVZ7_MODE_AC 1
#define KVZ7_MODE_ZERO 2
/* DataBitMode, meaning of the extra data bit of each sample: 0 always zero, 1 SYNC IN input,
 * 2 channel 1 comparator (above SyncLevelH / below SyncLevelL, with hysteresis),
 * 3 channel 2 comparator, 4 internal event (set on the samples from the trigger on). */
#define KVZ7_DATABIT_ZERO 0
#define KVZ7_DATABIT_SYNC_IN 1
#define KVZ7_DATABIT_CH1 2
#define KVZ7_DATABIT_CH2 3
#define KVZ7_DATABIT_EVENT 4
/* SyncMode: 0 software (KVZ7_FrameStart), 1/2 channel 1 rising/falling, 3/4 channel 2
 * rising/falling, 5/6 SYNC IN rising/falling, 7 periodic (1 MHz / (FrameFreqDiv + 1)),
 * 8 continuous. A rising edge is the signal passing above SyncLevelH after having been below
 * SyncLevelL; a falling edge the reverse. */
#define KVZ7_SYNC_SOFTWARE 0
#define KVZ7_SYNC_CH1_RISE 1
#define KVZ7_SYNC_CH1_FALL 2
#define KVZ7_SYNC_CH2_RISE 3
#define KVZ7_SYNC_CH2_FALL 4
#define KVZ7_SYNC_IN_RISE 5
#define KVZ7_SYNC_IN_FALL 6
#define KVZ7_SYNC_PERIODIC 7
#define KVZ7_SYNC_CONTINUOUS 8
/* GroupMode: 0 alone, 1 master (its triggers start its slaves' frames too), 2 slave. */
#define KVZ7_GROUP_OFF 0
#define KVZ7_GROUP_MASTER 1
#define KVZ7_GROUP_SLAVE 2
/* Flags. */
#define KVZ7_FLAG_STATUS_WORDS 0x1u   /* periodic status words (keepalive) */
#define KVZ7_FLAG_AUTO_SUSPEND 0x2u   /* pause writing instead of overwriting unsent frames */
#define KVZ7_FLAG_TEST_MODE 0x100u    /* words carry a 16-bit counter */
/* IntfTransfRate: limit of the interface in words per second:
 * 0 500000, 1 200000, 2 100000, 3 50000, 4 25000, 5 10000. Each sample is one word. */
#define KVZ7_TRANSF_RATE_COUNT 6
#define KVZ7_TRANSF_RATE_MAX_WORDS_PER_S 500000u /* IntfTransfRate 0, the fastest */

/*
 * Alignment: the records below are packed to 4 bytes, because the handle's layout puts Config at
 * byte 44 and AdcFreq at byte 364. Whole records may be passed by pointer or reference; their
 * double fields (SyncLevelL/H, AdcFreq, FrameFreq, ZeroOffset) may sit at addresses that are not
 * multiples of 8: read and write them by value (double f = dev.AdcFreq;), never bind a double
 * pointer or reference to them.
 */
#pragma pack(push, 4)

/* One channel's configuration, 64 bytes. */
typedef struct TKVZ7_CHANNEL_CONFIG
{
    uint8_t Enabled;        /* 0: 1 = channel on */
    uint8_t Range;          /* 1: 0..4, KVZ7_RANGE_* */
    uint8_t Mode;           /* 2: 0..2, KVZ7_MODE_* */
    uint8_t DataBitMode;    /* 3: 0..4, KVZ7_DATABIT_* */
    uint8_t Reserved0[4];   /* 4 */
    double SyncLevelL;      /* 8: lower synchronisation level, volts */
    double SyncLevelH;      /* 16: upper synchronisation level, volts */
    uint8_t Reserved1[40];  /* 24 */
} TKVZ7_CHANNEL_CONFIG;

KVZ7_STATIC_ASSERT(sizeof(TKVZ7_CHANNEL_CONFIG) == 64, "TKVZ7_CHANNEL_CONFIG must be 64 bytes");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CHANNEL_CONFIG, Enabled) == 0, "Enabled at 0");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CHANNEL_CONFIG, Range) == 1, "Range at 1");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CHANNEL_CONFIG, Mode) == 2, "Mode at 2");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CHANNEL_CONFIG, DataBitMode) == 3, "DataBitMode at 3");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CHANNEL_CONFIG, SyncLevelL) == 8, "SyncLevelL at 8");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CHANNEL_CONFIG, SyncLevelH) == 16, "SyncLevelH at 16");

/* The module's configuration, 312 bytes; start from all zeros. */
typedef struct TKVZ7_CONFIG
{
    TKVZ7_CHANNEL_CONFIG Channels[2]; /* 0, 64: channel 1, channel 2 */
    uint32_t FrameSize;      /* 128: samples per channel per frame, 1..16776704 */
    uint32_t HistSize;       /* 132: pre-history samples before the trigger, below FrameSize */
    uint8_t SyncMode;        /* 136: 0..8, KVZ7_SYNC_* */
    uint8_t GroupMode;       /* 137: 0..2, KVZ7_GROUP_* */
    uint16_t AdcFreqDiv;     /* 138: ADC clock divider minus 1, 0..9 */
    uint32_t AdcDcmCnt;      /* 140: decimation count minus 1, 0..255 */
    uint32_t FrameFreqDiv;   /* 144: periodic frame divider minus 1, 0..1999999999 */
    uint32_t Flags;          /* 148: KVZ7_FLAG_* */
    uint8_t IntfTransfRate;  /* 152: transfer rate index 0..5 */
    uint8_t Reserved[159];   /* 153 */
} TKVZ7_CONFIG;

KVZ7_STATIC_ASSERT(sizeof(TKVZ7_CONFIG) == 312, "TKVZ7_CONFIG must be 312 bytes");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CONFIG, Channels) == 0, "Channels at 0");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CONFIG, FrameSize) == 128, "FrameSize at 128");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CONFIG, HistSize) == 132, "HistSize at 132");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CONFIG, SyncMode) == 136, "SyncMode at 136");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CONFIG, GroupMode) == 137, "GroupMode at 137");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CONFIG, AdcFreqDiv) == 138, "AdcFreqDiv at 138");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CONFIG, AdcDcmCnt) == 140, "AdcDcmCnt at 140");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CONFIG, FrameFreqDiv) == 144, "FrameFreqDiv at 144");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CONFIG, Flags) == 148, "Flags at 148");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_CONFIG, IntfTransfRate) == 152, "IntfTransfRate at 152");

/* ------------------------------------------------------------------------------------------ */
/* Module handle, 1088 bytes, held by value by the caller. Only the fields named here are for  */
/* the caller; Config is written by the caller before KVZ7_SetADC, the rest is the library's.  */
typedef struct TKVZ7
{
    uint32_t Magic;          /* 0: set by KVZ7_Init */
    uint32_t Session;        /* 4: library session id, 0 = not open */
    uint32_t ServerIp;       /* 8: endpoint of the last open */
    uint16_t ServerPort;     /* 12 */
    uint16_t Slot;           /* 14: slot of the last open, 1..16 */
    char CrateSerial[16];    /* 16: crate of the last open, NUL-terminated */
    uint8_t Reserved0[12];   /* 32 */
    TKVZ7_CONFIG Config;     /* 44: configuration applied by KVZ7_SetADC */
    uint32_t Reserved1;      /* 356 */
    uint32_t FrameWordCount; /* 360: raw words per frame, set by KVZ7_SetADC (see below) */
    double AdcFreq;          /* 364: sampling frequency in Hz, set by KVZ7_SetADC */
    double FrameFreq;        /* 372: periodic frame frequency in Hz, set by KVZ7_SetADC */
    double ZeroOffset[2];    /* 380: measured zero offset of channels 1, 2 in codes */
    uint8_t Reserved2[24];   /* 396 */
    char Serial[16];         /* 420: module serial, NUL-terminated; set by KVZ7_Open, kept after close */
    uint16_t FpgaVersion;    /* 436: FPGA firmware version (0 = none); set by KVZ7_Open / KVZ7_LoadFPGA */
    uint8_t PldVersion;      /* 438: PLD version; set by KVZ7_Open */
    uint8_t Reserved3;       /* 439 */
    uint8_t Reserved4[648];  /* 440 */
} TKVZ7;

KVZ7_STATIC_ASSERT(sizeof(TKVZ7) == 1088, "TKVZ7 must be 1088 bytes");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7, Config) == 44, "Config at 44");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7, FrameWordCount) == 360, "FrameWordCount at 360");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7, AdcFreq) == 364, "AdcFreq at 364");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7, Serial) == 420, "Serial at 420");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7, FpgaVersion) == 436, "FpgaVersion at 436");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7, PldVersion) == 438, "PldVersion at 438");

/* Status of one frame, 4 bytes. */
typedef struct TKVZ7_FRAME_STATUS
{
    uint8_t Result;          /* 0: 0 good frame; 1 wrong size (status word missing or misplaced);
                                2 frame lost in the module; 3 frame cut short */
    uint8_t Reserved;        /* 1 */
    uint16_t Flags;          /* 2: KVZ7_FRAME_* */
} TKVZ7_FRAME_STATUS;

KVZ7_STATIC_ASSERT(sizeof(TKVZ7_FRAME_STATUS) == 4, "TKVZ7_FRAME_STATUS must be 4 bytes");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_FRAME_STATUS, Flags) == 2, "Flags at 2");

#define KVZ7_RESULT_OK 0
#define KVZ7_RESULT_WRONG_SIZE 1
#define KVZ7_RESULT_LOST 2
#define KVZ7_RESULT_TRUNCATED 3
/* Flags of the frame status. */
#define KVZ7_FRAME_OVERLAP 0x04u     /* a trigger came while the memory could not take a frame */
#define KVZ7_FRAME_SYNC_SKIPPED 0x08u /* a trigger was skipped since the previous frame */
#define KVZ7_FRAME_HIST_SHORT 0x10u  /* the pre-history could not be filled completely */

/* Per converted sample, 4 bytes. */
typedef struct TKVZ7_DATA_INFO
{
    uint8_t DataBit;         /* 0: bit 0 = the sample's extra data bit */
    uint8_t Channel;         /* 1: 0 = channel 1, 1 = channel 2 */
    uint8_t Reserved[2];     /* 2 */
} TKVZ7_DATA_INFO;

KVZ7_STATIC_ASSERT(sizeof(TKVZ7_DATA_INFO) == 4, "TKVZ7_DATA_INFO must be 4 bytes");
KVZ7_STATIC_ASSERT(offsetof(TKVZ7_DATA_INFO, Channel) == 1, "Channel at 1");

#pragma pack(pop)

/* Events of KVZ7_WaitEvent. */
#define KVZ7_EVENT_NONE 0         /* the timeout passed without an event */
#define KVZ7_EVENT_STATUS 1       /* a periodic status word arrived */
#define KVZ7_EVENT_FRAME_READY 2  /* the words of a frame are arriving */

/* Conversion flags of KVZ7_ProcessData. */
#define KVZ7_PROC_VOLTS 0x1u       /* values in volts (clear: ADC codes) */
#define KVZ7_PROC_AFC 0x2u         /* correct the frequency response */
#define KVZ7_PROC_ZERO_OFFSET 0x4u /* subtract the measured zero offset */

/*
 * Frames and FrameWordCount. A frame holds FrameSize samples of each enabled channel, interleaved
 * channel 1, channel 2 per sampling instant. In test mode it holds 2 * FrameSize counter words of
 * channel 1. Except in continuous mode (SyncMode 8 without GroupMode 2), a frame ends with one
 * status word, so FrameWordCount = samples + 1 and a good frame converts to
 * FrameWordCount - 1 samples. In continuous mode the words run on without status words and
 * FrameWordCount = samples per block.
 *
 * The word format is the library's own; callers only move words from KVZ7_Recv into
 * KVZ7_ProcessData (and read the counter of test mode: the upper 16 bits of each sample word,
 * 0..63948, then 0 again).
 */

/* Progress of KVZ7_LoadFPGA: (context as given, reserved = 0, bytes done, bytes in total).
 * Called on the thread that called KVZ7_LoadFPGA; the first report has done == 0 and the last
 * report of a successful load has done == total. */
typedef void (*TKVZ7_LOAD_PROGRESS)(void *context, uint32_t reserved, uint32_t done, uint32_t total);

/*
 * KVZ7_Init: zeroes the handle and sets Magic. Call once before anything else; never on an open
 * handle (that would leak its connection). Returns KVZ7_OK or KVZ7_ERR_BAD_ARGUMENT. Any thread.
 */
KVZ7API_EXPORT int32_t KVZ7_Init(TKVZ7 *dev);

/*
 * KVZ7_Open: opens the module in slot 1..16 of the crate with the given serial.
 * ip: 0x7F000001 (only loopback is accepted); port: the crate server's port (11111); both are
 * replaced by KVZ_SERVER_ENDPOINT when set. Sets Serial, FpgaVersion, PldVersion.
 * Returns KVZ7_OK; KVZ7_ERR_BAD_ARGUMENT, KVZ7_ERR_NOT_INITIALISED, KVZ7_ERR_ALREADY_OPEN,
 * KVZ7_ERR_SERVER_UNREACHABLE, KVZ7_ERR_NO_CRATE, KVZ7_ERR_NO_MODULE, KVZ7_ERR_MODULE_BUSY,
 * KVZ7_ERR_OPEN_REFUSED, KVZ7_ERR_TIMEOUT, KVZ7_ERR_CONNECTION_LOST, KVZ7_ERR_PROTOCOL.
 * Control thread.
 */
KVZ7API_EXPORT int32_t KVZ7_Open(TKVZ7 *dev, uint32_t ip, uint16_t port, const char *crateSerial,
                                 uint16_t slot);

/*
 * KVZ7_Close: stops acquisition if it runs and closes the module. Serial and versions stay.
 * Returns KVZ7_OK or KVZ7_ERR_NOT_OPEN. Control thread, with the data thread out of the library.
 */
KVZ7API_EXPORT int32_t KVZ7_Close(TKVZ7 *dev);

/*
 * KVZ7_FPGAIsLoaded: KVZ7_OK when the module has FPGA firmware, KVZ7_ERR_FPGA_NOT_LOADED when
 * not, or a transport code / KVZ7_ERR_NOT_OPEN. Control thread.
 */
KVZ7API_EXPORT int32_t KVZ7_FPGAIsLoaded(TKVZ7 *dev);

/*
 * KVZ7_LoadFPGA: loads an FPGA firmware image (*.rbf of the KVZ7) into the module. An empty name
 * or null loads the default image shipped with the library (kvz7_fpga.rbf next to the library
 * file). progress may be null; see TKVZ7_LOAD_PROGRESS. Sets FpgaVersion on success.
 * Returns KVZ7_OK; KVZ7_ERR_FPGA_FILE_MISSING, KVZ7_ERR_FPGA_FILE_UNREADABLE,
 * KVZ7_ERR_FPGA_FILE_INVALID (checked before anything is sent), KVZ7_ERR_FPGA_LOAD_FAILED,
 * KVZ7_ERR_STARTED, KVZ7_ERR_NOT_OPEN, transport codes. A failed load leaves the module without
 * firmware. Control thread.
 */
KVZ7API_EXPORT int32_t KVZ7_LoadFPGA(TKVZ7 *dev, const char *fileName, TKVZ7_LOAD_PROGRESS progress,
                                     void *context);

/*
 * KVZ7_SetADC: checks and applies dev->Config. On success sets FrameWordCount, AdcFreq and
 * FrameFreq. During acquisition the new configuration takes effect from the next frame; the
 * frame layout (FrameSize, enabled channels, test mode, SyncMode 8) should then stay as it was.
 * Returns KVZ7_OK; KVZ7_ERR_BAD_* of the first refused field (nothing is applied then),
 * KVZ7_ERR_FPGA_NOT_LOADED, KVZ7_ERR_NOT_OPEN, transport codes. Control thread; safe while the
 * data thread receives.
 */
KVZ7API_EXPORT int32_t KVZ7_SetADC(TKVZ7 *dev);

/*
 * KVZ7_Start: starts acquisition with the applied configuration; clears the words and events
 * of any earlier run. Returns KVZ7_OK, KVZ7_ERR_FPGA_NOT_LOADED, KVZ7_ERR_BAD_CONFIG (never
 * configured), KVZ7_ERR_NOT_OPEN, transport codes. Control thread.
 */
KVZ7API_EXPORT int32_t KVZ7_Start(TKVZ7 *dev);

/*
 * KVZ7_Stop: stops acquisition; words not yet received are dropped. Returns KVZ7_OK (also when
 * not started), KVZ7_ERR_NOT_OPEN, transport codes. Data thread (or control thread when no data
 * thread runs).
 */
KVZ7API_EXPORT int32_t KVZ7_Stop(TKVZ7 *dev);

/*
 * KVZ7_FrameStart: software start of one frame (SyncMode 0, not a slave; a master's slaves take
 * the same frame). Returns KVZ7_OK, KVZ7_ERR_NOT_STARTED, KVZ7_ERR_WRONG_SYNC_MODE,
 * KVZ7_ERR_NOT_OPEN, transport codes. Control thread; safe while the data thread receives.
 */
KVZ7API_EXPORT int32_t KVZ7_FrameStart(TKVZ7 *dev);

/*
 * KVZ7_MeasAdcZeroOffset: measures each channel's own zero (input shorted inside the module) on
 * the applied range and keeps it for KVZ7_PROC_ZERO_OFFSET; also written to ZeroOffset.
 * flags: 0. Returns KVZ7_OK, KVZ7_ERR_STARTED, KVZ7_ERR_FPGA_NOT_LOADED, KVZ7_ERR_BAD_CONFIG
 * (never configured), KVZ7_ERR_BAD_ARGUMENT (flags not 0), KVZ7_ERR_NOT_OPEN, transport codes.
 * Control thread, while not acquiring.
 */
KVZ7API_EXPORT int32_t KVZ7_MeasAdcZeroOffset(TKVZ7 *dev, uint32_t flags);

/*
 * KVZ7_WaitEvent: waits up to timeoutMs milliseconds for an event. *event gets KVZ7_EVENT_*;
 * KVZ7_EVENT_NONE with KVZ7_OK when the time passed quietly. eventData may be null; it gets
 * the frame's sequence number for KVZ7_EVENT_FRAME_READY, else 0.
 * Returns KVZ7_OK; KVZ7_ERR_CONNECTION_LOST once the connection broke and no frame is pending;
 * KVZ7_ERR_MALFORMED_MESSAGE after a malformed message (the connection is closed);
 * KVZ7_ERR_BAD_ARGUMENT; KVZ7_ERR_NOT_OPEN. Data thread.
 */
KVZ7API_EXPORT int32_t KVZ7_WaitEvent(TKVZ7 *dev, uint32_t *event, uint32_t *eventData,
                                      uint32_t timeoutMs);

/*
 * KVZ7_Recv: copies up to count raw frame words into words, waiting up to timeoutMs
 * milliseconds for the first ones. reserved must be null. Returns the number of words copied
 * (0 when none arrived in time), or KVZ7_ERR_CONNECTION_LOST / KVZ7_ERR_MALFORMED_MESSAGE once
 * every word before the break has been received, KVZ7_ERR_BAD_ARGUMENT, KVZ7_ERR_NOT_OPEN.
 * Data thread.
 */
KVZ7API_EXPORT int32_t KVZ7_Recv(TKVZ7 *dev, uint32_t *words, void *reserved, uint32_t count,
                                 uint32_t timeoutMs);

/*
 * KVZ7_ProcessData: converts raw words into samples, in order.
 * words: *size raw words (in); values: at least *size doubles (out: volts or codes);
 * size: in words, out samples; flags: KVZ7_PROC_*; status: null (continuous mode: every word is a
 * sample word) or a record that gets the frame status from the status word ending the samples;
 * info: at least *size records (out: DataBit, Channel); it may be the words' own memory (info ==
 * (TKVZ7_DATA_INFO *)words): each record then replaces its word, which is read first, so a frame
 * needs no memory for its records besides its words. Past the returned samples the values (up
 * to the words given) may be overwritten; records and words there are left as they were (the
 * words after a status word may be the next frame's).
 * With status given, conversion stops at the first status word: *size is the number of samples
 * before it (a good frame: words - 1). If no status word is found, all words are converted,
 * *size = words and status->Result = KVZ7_RESULT_WRONG_SIZE.
 * Zero-offset correction subtracts the measured offset; frequency-response correction flattens
 * the module's input response (a linear-phase filter over each channel's samples of the call).
 * Returns KVZ7_OK; KVZ7_ERR_BAD_WORD (a word that is neither a valid sample word nor, with
 * status, a status word; *size then gives the samples before it), KVZ7_ERR_BAD_STATUS_WORD,
 * KVZ7_ERR_BAD_ARGUMENT (null pointers, *size < 0). Uses the configuration last applied by
 * KVZ7_SetADC (or dev->Config when never applied). Data thread; does not talk to the server.
 */
KVZ7API_EXPORT int32_t KVZ7_ProcessData(TKVZ7 *dev, const uint32_t *words, double *values,
                                        int32_t *size, uint32_t flags, TKVZ7_FRAME_STATUS *status,
                                        TKVZ7_DATA_INFO *info);

/*
 * KVZ7_GetLastWordInterval: *intervalMs = milliseconds since the last word (data or status word)
 * arrived from the module, counted from KVZ7_Start when none has. Returns KVZ7_OK,
 * KVZ7_ERR_BAD_ARGUMENT, KVZ7_ERR_NOT_OPEN. Data thread.
 */
KVZ7API_EXPORT int32_t KVZ7_GetLastWordInterval(TKVZ7 *dev, uint32_t *intervalMs);

/*
 * KVZ7_FillAdcFreq: fills AdcFreqDiv and AdcDcmCnt of cfg with the dividers whose frequency
 * 10 MHz / ((AdcFreqDiv + 1) * (AdcDcmCnt + 1)) is nearest to hz (ties: the smaller decimation,
 * then the smaller divider);
 * requests outside 10 MHz / 2560 .. 10 MHz clamp. flags: 0. actualHz may be null; it gets the
 * frequency chosen. Returns KVZ7_OK or KVZ7_ERR_BAD_ARGUMENT (null cfg, hz not a number).
 * Pure computation, any thread.
 */
KVZ7API_EXPORT int32_t KVZ7_FillAdcFreq(TKVZ7_CONFIG *cfg, double hz, uint32_t flags, double *actualHz);

/*
 * KVZ7_FillFrameFreq: fills FrameFreqDiv of cfg with the divider whose frequency
 * 1 MHz / (FrameFreqDiv + 1) is nearest to hz (ties: the smaller divider); requests outside
 * 0.0005 Hz .. 1 MHz clamp. actualHz as above. Returns as KVZ7_FillAdcFreq. Any thread.
 */
KVZ7API_EXPORT int32_t KVZ7_FillFrameFreq(TKVZ7_CONFIG *cfg, double hz, double *actualHz);

/*
 * KVZ7_GetErrorString: NUL-terminated text of a status code (UTF-8, Russian), never null; lives
 * as long as the library. Unknown codes give a generic text. Any thread.
 */
KVZ7API_EXPORT const char *KVZ7_GetErrorString(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* KVZ7API_H */
