#include "util/large_pages.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

void adviseLargePages(void* start, size_t bytes) {
#ifdef MADV_HUGEPAGE
    const uintptr_t first = ((uintptr_t)start + LARGE_PAGE_BYTES - 1) & ~(uintptr_t)(LARGE_PAGE_BYTES - 1);
    const uintptr_t end = ((uintptr_t)start + bytes) & ~(uintptr_t)(LARGE_PAGE_BYTES - 1);
    // A refusal (no such pages on this system) leaves ordinary pages.
    if (end > first) (void)madvise((void*)first, end - first, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

void* allocateLargeBlock(size_t bytes) {
    // Below one large page alignment buys nothing.
    const size_t alignment = bytes >= LARGE_PAGE_BYTES ? LARGE_PAGE_BYTES : alignof(std::max_align_t);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
    adviseLargePages(block, bytes);
    return block;
}

void freeLargeBlock(void* block) { free(block); }
