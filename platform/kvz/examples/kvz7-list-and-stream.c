/*
 * Example client of kvzapi and KVZ7API: lists the crates and modules of the crate server, then
 * opens the first KVZ7 module, loads its default firmware when it has none, and streams a few
 * software-started frames, printing each frame's sample count, status and first values.
 *
 * usage: kvz7-list-and-stream [--help] [--version] [FRAMES]   (KVZ_SERVER_ENDPOINT picks another port)
 *
 * Each frame is read until its status word or a deadline, whichever comes first, and its sample
 * count is checked against the configuration: a frame that ends early, runs long or never ends
 * is reported as such, and the words of one frame never spill into the next.
 */
#include "kvz7api.h"
#include "kvzapi.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifndef KVZ_EXAMPLE_VERSION
#define KVZ_EXAMPLE_VERSION "unknown"
#endif

static void usage(FILE *to)
{
    fprintf(to, "usage: kvz7-list-and-stream [--help] [--version] [FRAMES]\n"
                "Lists the crates and modules of the crate server, then streams FRAMES (default 3)\n"
                "software-started frames of the first KVZ7 module.\n"
                "The server endpoint is taken from " KVZ7_SERVER_ENDPOINT_ENV " (127.0.0.1:PORT).\n");
}

static long long nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Outcome of reading one frame. */
enum FrameEnd { FRAME_ENDED, FRAME_NO_END, FRAME_FAILED };

/*
 * Reads the words of one frame into words (capacity cap) until its status word, or until
 * deadlineMs passes. Words that follow the status word are the next frame's: they stay at the
 * front of words for the next call (*carry in and out). *frameWords gets the frame's words,
 * its status word included. Returns FRAME_ENDED, FRAME_NO_END (deadline or capacity reached
 * without a status word: the words are dropped) or FRAME_FAILED (*rc tells why).
 */
static enum FrameEnd readFrame(TKVZ7 *dev, uint32_t *words, double *scratch, TKVZ7_DATA_INFO *info,
                               uint32_t cap, uint32_t *carry, uint32_t *frameWords, long long deadlineMs,
                               int32_t *rc)
{
    uint32_t got = *carry, scanned = 0;
    *carry = 0;
    *rc = KVZ7_OK;
    for (;;) {
        /* Look for the status word in what arrived since the last look (codes, no correction). */
        if (got > scanned) {
            TKVZ7_FRAME_STATUS st;
            int32_t size = (int32_t)(got - scanned);
            *rc = KVZ7_ProcessData(dev, words + scanned, scratch, &size, 0, &st, info);
            if (*rc != KVZ7_OK)
                return FRAME_FAILED;
            if ((uint32_t)size < got - scanned) {
                *frameWords = scanned + (uint32_t)size + 1;
                *carry = got - *frameWords;
                return FRAME_ENDED;
            }
            scanned = got;
        }
        const long long left = deadlineMs - nowMs();
        if (got == cap || left <= 0)
            return FRAME_NO_END;
        const int32_t r = KVZ7_Recv(dev, words + got, NULL, cap - got, (uint32_t)(left < 200 ? left : 200));
        if (r < 0) {
            *rc = r;
            return FRAME_FAILED;
        }
        got += (uint32_t)r;
    }
}

static void progress(void *ctx, uint32_t reserved, uint32_t done, uint32_t total)
{
    (void)ctx;
    (void)reserved;
    printf("  firmware %u / %u bytes\n", done, total);
}

int main(int argc, char **argv)
{
    int frames = 3;
    for (int a = 1; a < argc; ++a) {
        if (strcmp(argv[a], "--help") == 0 || strcmp(argv[a], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (strcmp(argv[a], "--version") == 0) {
            printf("kvz7-list-and-stream %s\n", KVZ_EXAMPLE_VERSION);
            return 0;
        }
        char *end = NULL;
        const long v = strtol(argv[a], &end, 10);
        if (argv[a][0] == '\0' || *end != '\0' || v < 0 || v > INT_MAX || a != argc - 1) {
            fprintf(stderr, "kvz7-list-and-stream: unexpected argument '%s'\n", argv[a]);
            usage(stderr);
            return 2;
        }
        frames = (int)v;
    }
    TKVZ server;
    char crates[KVZ_MAX_CRATES][KVZ_SERIAL_LEN];
    char firstCrate[KVZ_SERIAL_LEN] = "";
    uint16_t firstSlot = 0;
    int32_t rc;

    KVZ_Init(&server);
    strcpy(server.CrateSerial, KVZ_SERVER_CONTROL_SERIAL);
    server.Channel = 0;
    rc = KVZ_Open(&server);
    if (rc != KVZ_OK) {
        fprintf(stderr, "crate server: %s\n", KVZ_GetErrorString(rc));
        return 1;
    }
    rc = KVZ_GetCrates(&server, crates);
    if (rc != KVZ_OK) {
        fprintf(stderr, "crate list: %s\n", KVZ_GetErrorString(rc));
        KVZ_Close(&server);
        return 1;
    }
    for (int i = 0; i < KVZ_MAX_CRATES; ++i) {
        TKVZ crate;
        TKVZ_CRATE_INFO info;
        uint16_t modules[KVZ_SLOTS];
        if (crates[i][0] == '\0')
            continue;
        KVZ_Init(&crate);
        memcpy(crate.CrateSerial, crates[i], KVZ_SERIAL_LEN);
        crate.Channel = 0;
        if (KVZ_Open(&crate) != KVZ_OK)
            continue;
        if (KVZ_GetCrateInfo(&crate, &info) == KVZ_OK && KVZ_GetCrateModules(&crate, modules) == KVZ_OK) {
            printf("crate %s, type %u\n", crates[i], info.CrateType);
            for (int s = 0; s < KVZ_SLOTS; ++s) {
                if (modules[s] == KVZ_MODULE_TYPE_NONE)
                    continue;
                printf("  slot %2d: module type 0x%04X%s\n", s + 1, modules[s],
                       modules[s] == KVZ_MODULE_TYPE_KVZ7 ? " (KVZ7)" : "");
                if (modules[s] == KVZ_MODULE_TYPE_KVZ7 && firstSlot == 0) {
                    memcpy(firstCrate, crates[i], KVZ_SERIAL_LEN);
                    firstSlot = (uint16_t)(s + 1);
                }
            }
        }
        KVZ_Close(&crate);
    }
    KVZ_Close(&server);
    if (firstSlot == 0 || frames <= 0)
        return 0;

    TKVZ7 dev;
    KVZ7_Init(&dev);
    rc = KVZ7_Open(&dev, KVZ7_DEFAULT_SERVER_IP, KVZ7_DEFAULT_SERVER_PORT, firstCrate, firstSlot);
    if (rc != KVZ7_OK) {
        fprintf(stderr, "open: %s\n", KVZ7_GetErrorString(rc));
        return 1;
    }
    printf("module %s in %s slot %u, PLD %u\n", dev.Serial, firstCrate, firstSlot, dev.PldVersion);
    if (KVZ7_FPGAIsLoaded(&dev) != KVZ7_OK) {
        rc = KVZ7_LoadFPGA(&dev, "", progress, NULL);
        if (rc != KVZ7_OK) {
            fprintf(stderr, "firmware: %s\n", KVZ7_GetErrorString(rc));
            KVZ7_Close(&dev);
            return 1;
        }
    }
    printf("FPGA version %u\n", dev.FpgaVersion);
    memset(&dev.Config, 0, sizeof dev.Config);
    dev.Config.Channels[0].Enabled = 1;
    dev.Config.Channels[1].Enabled = 1;
    dev.Config.Channels[0].DataBitMode = KVZ7_DATABIT_SYNC_IN;
    dev.Config.FrameSize = 1000;
    dev.Config.SyncMode = KVZ7_SYNC_SOFTWARE;
    rc = KVZ7_SetADC(&dev);
    if (rc == KVZ7_OK)
        rc = KVZ7_Start(&dev);
    if (rc != KVZ7_OK) {
        fprintf(stderr, "configure/start: %s\n", KVZ7_GetErrorString(rc));
        KVZ7_Close(&dev);
        return 1;
    }
    printf("%u words per frame at %.0f Hz\n", dev.FrameWordCount, dev.AdcFreq);
    const uint32_t n = dev.FrameWordCount;
    const int32_t expected = (int32_t)n - 1; /* samples of a good frame: the status word ends it */
    /* Room for a frame twice as long as configured: a longer one is reported without its end. */
    const uint32_t cap = 2 * n;
    uint32_t *words = malloc(cap * sizeof *words);
    double *values = malloc(cap * sizeof *values);
    TKVZ7_DATA_INFO *info = malloc(cap * sizeof *info);
    /* Waiting time for a frame: its own duration plus the reply time of the server. */
    const long long frameMs = (long long)((double)n / (dev.AdcFreq > 0 ? dev.AdcFreq : 1.0) * 1000.0);
    const long long waitMs = frameMs + KVZ7_REPLY_TIMEOUT_MS;
    uint32_t carry = 0;
    int result = 0;
    if (!words || !values || !info) {
        fprintf(stderr, "out of memory\n");
        result = 1;
    }
    for (int f = 0; f < frames && words && values && info; ++f) {
        uint32_t event = 0, frameWords = 0;
        const long long deadline = nowMs() + waitMs;
        rc = KVZ7_FrameStart(&dev);
        while (rc == KVZ7_OK && event != KVZ7_EVENT_FRAME_READY && carry == 0) {
            const long long left = deadline - nowMs();
            if (left <= 0)
                break;
            rc = KVZ7_WaitEvent(&dev, &event, NULL, (uint32_t)(left < 500 ? left : 500));
        }
        const enum FrameEnd end = rc == KVZ7_OK ? readFrame(&dev, words, values, info, cap, &carry, &frameWords,
                                                            deadline, &rc)
                                                : FRAME_FAILED;
        if (end == FRAME_FAILED) {
            fprintf(stderr, "frame %d: %s\n", f, KVZ7_GetErrorString(rc));
            result = 1;
            break;
        }
        if (end == FRAME_NO_END) {
            printf("frame %d: no frame end within %lld ms or %u words, dropped; expected %d samples\n", f,
                   waitMs, cap, expected);
            result = 1;
            continue;
        }
        TKVZ7_FRAME_STATUS status;
        int32_t size = (int32_t)frameWords;
        rc = KVZ7_ProcessData(&dev, words, values, &size, KVZ7_PROC_VOLTS, &status, info);
        if (rc == KVZ7_OK && size != expected) {
            printf("frame %d: %d samples, expected %d: wrong size, not shown\n", f, size, expected);
            result = 1;
        } else if (rc != KVZ7_OK) {
            fprintf(stderr, "frame %d: %s\n", f, KVZ7_GetErrorString(rc));
            result = 1;
            break;
        } else {
            printf("frame %d: %d samples, result %u, flags 0x%02X, first %.4f V (ch %u) %.4f V (ch %u)\n", f,
                   size, status.Result, status.Flags, values[0], info[0].Channel, values[1], info[1].Channel);
        }
        /* The next frame's words, if any, move to the front. */
        memmove(words, words + frameWords, carry * sizeof *words);
    }
    free(words);
    free(values);
    free(info);
    KVZ7_Stop(&dev);
    KVZ7_Close(&dev);
    return result;
}
