// Memory for the big tables (the transposition table, the slots' caches),
// backed by 2 MB pages where the system grants them: a probe into a table of
// many megabytes then costs no page-table walk on top of its cache miss.
#pragma once

#include <cstddef>

// Bytes of a large page; tables are aligned to it.
constexpr size_t LARGE_PAGE_BYTES = size_t(1) << 21;

// Asks the system to back the whole large pages inside [start, start + bytes)
// with large pages. Only advice: memory contents and addresses do not change,
// and where the system has no such pages nothing happens.
void adviseLargePages(void* start, size_t bytes);

// Null when the memory is not there. The block starts on a large page and is
// advised as above; its contents are undefined. Free it with freeLargeBlock.
void* allocateLargeBlock(size_t bytes);
void freeLargeBlock(void* block);
