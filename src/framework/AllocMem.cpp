#include "framework/AllocMem.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace nq { namespace api {

void* alloc_mem(unsigned long size, unsigned long align) {
    if (align <= 16) return std::calloc(1, size);
    void* p = nullptr;
    if (posix_memalign(&p, align, size) != 0) return nullptr;
    std::memset(p, 0, size);
    return p;
}

void make_resident(void* block, unsigned long size) {
    if (block == nullptr || size == 0) return;
    const long page = sysconf(_SC_PAGESIZE);
    const unsigned long step = page > 0 ? static_cast<unsigned long>(page) : 4096;
    auto* bytes = static_cast<volatile unsigned char*>(block);
    // A write, not a read: a read would map the shared zero page only.
    for (unsigned long at = 0; at < size; at += step) bytes[at] = 0;
    bytes[size - 1] = 0;
}

}}  // namespace nq::api
