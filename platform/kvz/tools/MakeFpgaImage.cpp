// Writes the default KVZ7 firmware image that the module library loads for an empty file name.
#include "FirmwareImage.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.rbf\n", argv[0]);
        return 2;
    }
    // Version 0x0107; a body of 192 KiB so that a load reports progress in several steps.
    const auto image = kvzp::makeFirmwareImage(0x0107, 192 * 1024);
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size()) {
        std::perror(argv[1]);
        if (f)
            std::fclose(f);
        return 1;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
