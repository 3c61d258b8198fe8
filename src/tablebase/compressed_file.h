// Compressed table files: the header index of one file, the block reader and
// the decoder of one LZ77 block coded with the file's canonical code.
//
// The 64-byte signature that opens every file is COMPRESSED_SIGNATURE_TEXT
// (58 characters), then carriage return, line feed and four zero bytes.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr const char* COMPRESSED_SIGNATURE_TEXT = "Tarvosk compressed endgame table v1 (LZ77 + Huffman codes)";
constexpr int32_t SIGNATURE_TEXT_LENGTH = 58;
constexpr int32_t SIGNATURE_SIZE = 64;
constexpr int32_t FIXED_HEADER_SIZE = 80;
constexpr int32_t MIN_HEADER_SIZE = 84;
constexpr int32_t MAX_BLOCK_SIZE_BITS = 16;
constexpr int32_t MATCH_DISTANCES = 24;
constexpr int32_t BLOCK_INDEX_BYTES = 8;  // per block, not read
constexpr int32_t SYMBOL_COUNT = 1024;
constexpr int32_t LITERAL_COUNT = 256;
constexpr int32_t PRIMARY_BITS = 13;
constexpr int32_t DECODE_TABLE_SIZE = 10240;
constexpr int32_t AUX_SYMBOL_COUNT = 64;
constexpr int32_t AUX_PRIMARY_BITS = 8;
constexpr int32_t AUX_TABLE_SIZE = 256 + 128;
constexpr int32_t PLAIN_LENGTHS_LIMIT = 128;  // alphabets up to this use the plain form
constexpr int32_t MAX_CODE_LENGTH = 31;
constexpr int32_t DECODER_BLOCK_SIZE = 8192;
// The output area needs room behind the block for the decoder.
constexpr int32_t DECODER_OUTPUT_SLACK = 36;
// A file of more blocks than this is refused (a chunk has 2^18 at most, an
// unsplit table under 2^20).
constexpr int32_t MAX_BLOCK_COUNT = 1 << 22;
constexpr uint8_t HEADER_MAGIC[4] = {0x00, 0x40, 0x01, 0xF5};
constexpr uint32_t DECODER_VALIDITY_TAG = 0x79a3f29du;

// Error codes: (internal number << 8) | kind.
constexpr int32_t ERROR_KIND_READ = 2;
constexpr int32_t ERROR_KIND_MEMORY = 5;
constexpr int32_t ERROR_KIND_DAMAGED = 6;
constexpr int32_t ERROR_KIND_ARGUMENT = 7;
constexpr int32_t HEADER_NO_RESULT_PLACE = 164871;
constexpr int32_t HEADER_READ_FAILED = 165890;
constexpr int32_t HEADER_BAD_SIGNATURE = 166402;
constexpr int32_t HEADER_BAD_SIZES = 168198;
constexpr int32_t HEADER_BAD_DISTANCE_COUNT = 168966;
constexpr int32_t HEADER_BAD_MAGIC = 170246;
constexpr int32_t HEADER_NO_MEMORY_BYTES = 170757;
constexpr int32_t HEADER_REST_UNREADABLE = 171778;
constexpr int32_t HEADER_BAD_CHECKSUM = 173318;
constexpr int32_t HEADER_NO_MEMORY_WORK = 176389;
constexpr int32_t HEADER_NO_MEMORY_INDEX = 178437;
constexpr int32_t HEADER_BAD_LENGTHS = 189958;
constexpr int32_t HEADER_BAD_CODE = 191494;
// Header fields that do not fit the file or each other.
constexpr int32_t HEADER_BAD_BLOCK_COUNT = 179206;
constexpr int32_t HEADER_STREAMS_TOO_LONG = 179718;
constexpr int32_t HEADER_BEYOND_FILE = 180230;
constexpr int32_t DECODER_NO_RESULT_PLACE = 204551;
constexpr int32_t DECODER_NO_MEMORY = 205317;
constexpr int32_t DECODER_INIT_NO_DECODER = 200455;
constexpr int32_t BLOCK_NO_DECODER = 209671;
constexpr int32_t BLOCK_BAD_NUMBER = 210439;
constexpr int32_t BLOCK_SEEK_FAILED = 213250;
constexpr int32_t BLOCK_READ_FAILED = 213762;
constexpr int32_t BLOCK_BAD_LENGTH = 214022;
constexpr int32_t DECODE_NO_DECODER = 219399;
constexpr int32_t DECODE_BAD_LENGTH = 220167;
constexpr int32_t DECODE_TOO_MANY_BYTES = 222214;
constexpr int32_t DECODE_COPY_PENDING = 222726;
constexpr int32_t DECODE_STREAM_OVERRUN = 223238;
constexpr int32_t DECODE_BAD_DISTANCE = 223750;
constexpr int32_t TABLE_LENGTH_TOO_LONG = 78854;
constexpr int32_t TABLE_SINGLE_NOT_ONE = 81414;
constexpr int32_t TABLE_ODD_LEVEL = 84998;
constexpr int32_t TABLE_NO_ROOT = 86022;
constexpr int32_t TABLE_TOO_SMALL = 87046;
constexpr int32_t LENGTHS_ZERO_RUN = 103942;
constexpr int32_t LENGTHS_REPEAT_RUN = 114694;
constexpr int32_t LENGTHS_OVERRUN = 115206;

struct CompressedFile {
    int16_t decodeTable[DECODE_TABLE_SIZE];
    int32_t distance[MATCH_DISTANCES];  // negated
    int32_t blockSize;
    int32_t lastBlockSize;
    int32_t blockCount;
    // Offsets of blocks 0, 16, 32, ... and, last, the end of the last block;
    // each block's distance from its base (offsets kept in 64 bits).
    uint64_t* blockBase;
    uint32_t* blockDelta;
};

// MSB-first bit reader over a bounded byte range; past the range it reads
// zero bits and remembers how many it supplied.
struct BitReader {
    uint64_t buffer;
    int32_t count;
    int32_t missing;
    const uint8_t* next;
    const uint8_t* end;
};

struct BlockDecoder {
    uint8_t* outputStart;
    int32_t rawProduced;
    int32_t blockLength;  // uncompressed size of the current block
    int32_t blockNumber;
    uint8_t* output;
    uint8_t* writePosition;
    uint8_t* inputPosition;
    int32_t compressedLength;
    BitReader bits;
    const uint8_t* copySource;
    int32_t copyRemaining;
    uint32_t validityTag;
    int32_t blockSize;
    uint8_t input[DECODER_BLOCK_SIZE];
};

void buildChecksumTable();
uint32_t computeChecksum(const uint8_t* bytes, uint64_t length);
// Reads the header from the file's start; *out is null on failure.
int32_t readCompressedHeader(CompressedFile** out, std::FILE* file);
void freeCompressedFile(CompressedFile* file);
int32_t newBlockDecoder(BlockDecoder** out, int32_t blockSize);
int32_t initDecoder(BlockDecoder* decoder, int32_t blockSize, uint8_t* output);
int32_t readCompressedBlock(BlockDecoder* decoder, const CompressedFile* file, std::FILE* stream, int32_t block);
int32_t decodeBlock(BlockDecoder* decoder, const CompressedFile* file, int32_t length);
int32_t decodeSymbols(const CompressedFile* file, BlockDecoder* decoder, uint8_t* end);
uint64_t blockOffset(const CompressedFile* file, int32_t block);
int32_t readCodeLengths(BitReader* reader, int32_t* lengths, int32_t n);
int32_t buildHuffmanTable(int16_t* table, int32_t tableSize, const int32_t* lengths, int32_t n, int32_t primaryBits);

void startBitReader(BitReader* reader, const uint8_t* first, const uint8_t* end);
// The next k (0..32) bits as an unsigned number.
uint32_t readBits(BitReader* reader, int32_t k);
inline bool bitReaderOverrun(const BitReader* reader) { return reader->count < reader->missing; }
