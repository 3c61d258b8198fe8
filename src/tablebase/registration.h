// Finding, checking and registering table files in a list of directories,
// and the tablebase options: "-e", "NalimovPath" and "NalimovCache".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tablebase/compressed_file.h"

constexpr uint32_t DEFAULT_TABLEBASE_CACHE_MEGABYTES = 4;
constexpr uint64_t BYTES_PER_MEGABYTE = 1048576;

// 1 after a registration that found tables, 0 after one that found none.
extern uint8_t tablebasesAvailable;
// The one decoder of compressed blocks; null until a compressed file registers.
extern BlockDecoder* tablebaseDecoder;

// 0 when tables were found and the 4-megabyte cache set up, else -1.
int setTablebasePath(const char* directories);
// 0, -1 (cannot allocate) or -2 (too small).
int setTablebaseCache(uint32_t megabytes);
// The men count of the largest table registered (0: none).
int registerTablebases(const char* directories);
int registerTableSide(const char* directory, int32_t id, int32_t side);
int registerTableFile(const char* directory, int32_t id, int32_t side, int32_t chunk);
// 1 when size (in entries) fits the catalogue; otherwise reports it.
int checkTableSize(int32_t id, int32_t side, int32_t chunk, uint64_t size, const char* name);
// Results of openTableFile.
constexpr int TABLE_FILE_OPENED = 1;
constexpr int TABLE_FILE_ABSENT = 0;  // missing or not openable
constexpr int TABLE_FILE_NOT_REGULAR = -1;
// Opens path for binary reading when it is a regular file; a FIFO, folder or
// device of that name is not opened for reading, so nothing can block on it.
int openTableFile(const char* path, std::FILE** file);
// Memory that the program cannot do without: running out ends it.
void* tablebaseAlloc(size_t bytes);
void closeTableFiles();
void closeTableSideFiles(int32_t id, int32_t side);
// Files registered compressed since start-up.
int32_t compressedFileCount();
