// The identity of the bytes a kept reading of a file was fed: device,
// inode, offset and a checksum of the bytes before the offset.
#include "core/base/keptfile.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace {

// The bytes before a reading's offset that its checksum covers.
constexpr uint64_t TAILBYTES = 256;

// FNV-1a of bytes: enough to tell a file rewritten under the same inode.
uint64_t checksum(std::string_view bytes) {
    uint64_t sum = 14695981039346656037ull;
    for (const char c : bytes) sum = (sum ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return sum;
}

// The checksum of the TAILBYTES before offset.
bool tailof(int fd, uint64_t offset, uint64_t *sum) {
    const uint64_t from = offset > TAILBYTES ? offset - TAILBYTES : 0;
    std::string bytes;
    if (!readat(fd, from, static_cast<size_t>(offset - from), &bytes) || bytes.size() != offset - from) return false;
    *sum = checksum(bytes);
    return true;
}

// The time of the file's last change, in nanoseconds.
uint64_t changedat(const struct stat &info) {
    return static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(info.st_mtim.tv_nsec);
}

}  // namespace

bool readat(int fd, uint64_t offset, size_t count, std::string *bytes) {
    bytes->resize(count);
    size_t got = 0;
    while (got < count) {
        const ssize_t read = pread(fd, bytes->data() + got, count - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return false;
        if (read == 0) break;
        got += static_cast<size_t>(read);
    }
    bytes->resize(got);
    return true;
}

bool stillfed(int fd, const struct stat &info, const fedfile &fed) {
    uint64_t sum = 0;
    return fed.valid && fed.device == static_cast<uint64_t>(info.st_dev) &&
           fed.inode == static_cast<uint64_t>(info.st_ino) && static_cast<uint64_t>(info.st_size) >= fed.offset &&
           (static_cast<uint64_t>(info.st_size) != fed.size || changedat(info) == fed.changed) &&
           tailof(fd, fed.offset, &sum) && sum == fed.tailsum;
}

bool markfed(int fd, const struct stat &info, uint64_t offset, fedfile *fed) {
    fed->device = static_cast<uint64_t>(info.st_dev);
    fed->inode = static_cast<uint64_t>(info.st_ino);
    fed->offset = offset;
    fed->size = static_cast<uint64_t>(info.st_size);
    fed->changed = changedat(info);
    fed->valid = tailof(fd, offset, &fed->tailsum);
    return fed->valid;
}
