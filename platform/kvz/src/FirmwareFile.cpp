#include "FirmwareFile.h"

#include "FirmwareImage.h"
#include "Protocol.h"
#include "kvz7api.h"

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kvz {

std::string defaultFirmwarePath()
{
    Dl_info dl{};
    std::string dir;
    if (dladdr(reinterpret_cast<void *>(&KVZ7_Init), &dl) && dl.dli_fname) {
        dir = dl.dli_fname;
        const size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    } else {
        dir = ".";
    }
    return dir + "/" + kDefaultFirmwareName;
}

int32_t readFirmwareFile(const std::string &path, std::vector<uint8_t> &image, uint16_t &version)
{
    // What the path names is checked before it is opened: opening a named pipe or a device
    // could wait for a writer or touch hardware. O_NONBLOCK keeps the open from waiting should
    // the path be swapped for such a file in between; the fstat below decides.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? KVZ7_ERR_FPGA_FILE_MISSING
                                                   : KVZ7_ERR_FPGA_FILE_UNREADABLE;
    if (!S_ISREG(st.st_mode))
        return KVZ7_ERR_FPGA_FILE_UNREADABLE;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? KVZ7_ERR_FPGA_FILE_MISSING
                                                   : KVZ7_ERR_FPGA_FILE_UNREADABLE;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return KVZ7_ERR_FPGA_FILE_UNREADABLE;
    }
    // The size is checked before anything is allocated.
    if (st.st_size < off_t(kvzp::kFirmwareMinSize) || st.st_size > off_t(kvzp::kMaxFpgaImage)) {
        ::close(fd);
        return KVZ7_ERR_FPGA_FILE_INVALID;
    }
    try {
        image.resize(size_t(st.st_size));
    } catch (const std::bad_alloc &) {
        ::close(fd);
        return KVZ7_ERR_OUT_OF_MEMORY;
    }
    size_t got = 0;
    while (got < image.size()) {
        const ssize_t n = ::read(fd, image.data() + got, image.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return KVZ7_ERR_FPGA_FILE_UNREADABLE;
        }
        got += size_t(n);
    }
    ::close(fd);
    return kvzp::checkFirmwareImage(image.data(), image.size(), version) ? KVZ7_OK
                                                                          : KVZ7_ERR_FPGA_FILE_INVALID;
}

} // namespace kvz
