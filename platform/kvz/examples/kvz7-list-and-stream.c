/*
 * Example client of kvzapi and KVZ7API: lists the crates and modules of the crate server, then
 * opens the first KVZ7 module, loads its default firmware when it has none, and streams a few
 * software-started frames, printing each frame's sample count, status and first values.
 *
 * usage: kvz7-list-and-stream [FRAMES]      (KVZ_SERVER_ENDPOINT picks another port)
 */
#include "kvz7api.h"
#include "kvzapi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void progress(void *ctx, uint32_t reserved, uint32_t done, uint32_t total)
{
    (void)ctx;
    (void)reserved;
    printf("  firmware %u / %u bytes\n", done, total);
}

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? atoi(argv[1]) : 3;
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
    uint32_t *words = malloc(n * sizeof *words);
    double *values = malloc(n * sizeof *values);
    TKVZ7_DATA_INFO *info = malloc(n * sizeof *info);
    int result = 0;
    for (int f = 0; f < frames && words && values && info; ++f) {
        uint32_t event = 0, got = 0;
        KVZ7_FrameStart(&dev);
        do {
            rc = KVZ7_WaitEvent(&dev, &event, NULL, 500);
        } while (rc == KVZ7_OK && event != KVZ7_EVENT_FRAME_READY);
        while (rc == KVZ7_OK && got < n) {
            const int32_t r = KVZ7_Recv(&dev, words + got, NULL, n - got, 200);
            if (r < 0)
                rc = r;
            else
                got += (uint32_t)r;
        }
        TKVZ7_FRAME_STATUS status;
        int32_t size = (int32_t)got;
        if (rc == KVZ7_OK)
            rc = KVZ7_ProcessData(&dev, words, values, &size, KVZ7_PROC_VOLTS, &status, info);
        if (rc != KVZ7_OK) {
            fprintf(stderr, "frame %d: %s\n", f, KVZ7_GetErrorString(rc));
            result = 1;
            break;
        }
        printf("frame %d: %d samples, result %u, flags 0x%02X, first %.4f V (ch %u) %.4f V (ch %u)\n", f, size,
               status.Result, status.Flags, values[0], info[0].Channel, values[1], info[1].Channel);
    }
    free(words);
    free(values);
    free(info);
    KVZ7_Stop(&dev);
    KVZ7_Close(&dev);
    return result;
}
