/*
 * Reads compressed table files and unpacks their blocks of LZ77 literals and matches, coded with
 * one Huffman code per file. readCompressedHeader checks the header and turns it into a
 * CompressedFile with the decode table, match distances and block offsets. A BlockDecoder then
 * needs an output area from initDecoder, a block from readCompressedBlock, and calls of
 * decodeBlock with the length wanted so far. Decoding stops at that length and can go on later,
 * because the decoder keeps the bit reader, the write position and a half-finished match. Failures
 * come back as nonzero error codes.
 */
#include "tablebase/compressed_file.h"

#include <sys/types.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t CHECKSUM_POLYNOMIAL = 0xEDB88320u;
// Marks a slot that no code has reached. Node links are negated table indexes, far smaller in
// size, so they cannot be mistaken for it.
constexpr int16_t UNSET_ENTRY = INT16_MIN;
constexpr int32_t LENGTH_BITS_WIDTH = 5;
constexpr int32_t ZERO_RUN_BITS = 4;
constexpr int32_t RUN_SYMBOL_BASE = 32;  // run-code symbols from here repeat a length
constexpr int32_t COUNT_SYMBOL_PLAIN = 32;
// Lets the long counts follow on from the plain ones: count symbol 33 has one extra bit and starts
// at 2 + 0 + 31 = 33, right after the plain 32.
constexpr int32_t COUNT_BASE = 31;
constexpr int32_t REPEAT_MINIMUM = 2;
constexpr int32_t SHORT_MATCH_CODES = 14;  // length codes 0..14 are lengths 1..15
constexpr int32_t LONG_MATCH_BASE = 14;
constexpr int32_t MATCH_LENGTH_MASK = 31;
constexpr int32_t LONGEST_EXTRA_BITS = 17;
constexpr int32_t DISTANCE_SLOT_BASE = 8;

uint32_t checksumTable[256];
bool checksumTableBuilt = false;

inline uint32_t readBigEndian32(const uint8_t* bytes) {
    return ((uint32_t)bytes[0] << 24) | ((uint32_t)bytes[1] << 16) | ((uint32_t)bytes[2] << 8) | bytes[3];
}

// Tops the buffer up to at least 57 bits, held at the high end with the next bit highest. Past the
// end it appends zero bytes and counts them in missing, so reading never leaves the range and the
// caller finds out afterwards through bitReaderOverrun.
inline void refill(BitReader* reader) {
    while (reader->count <= 56) {
        uint64_t byte = 0;
        if (reader->next < reader->end) {
            byte = *reader->next++;
        } else {
            reader->missing += 8;
        }
        reader->buffer |= byte << (56 - reader->count);
        reader->count += 8;
    }
}

// The next symbol of a table with primary bits p.
inline int32_t decodeSymbol(const int16_t* table, int32_t tableSize, int32_t primaryBits, BitReader* reader) {
    refill(reader);
    const int32_t entry = table[reader->buffer >> (64 - primaryBits)];
    // A nonnegative entry packs the symbol above a five-bit code length: symbol 3 with length 2 is
    // stored as 98, where 98 & 31 is 2 and 98 >> 5 is 3.
    if (entry >= 0) {
        const int32_t length = entry & 31;
        reader->buffer <<= length;
        reader->count -= length;
        return entry >> 5;
    }
    // A longer code uses up the primary bits, then walks through pairs of nodes, each further bit
    // choosing one of the two. The negated entry is the index of the pair.
    reader->buffer <<= primaryBits;
    reader->count -= primaryBits;
    int32_t node = -entry;
    for (;;) {
        if (reader->count <= 0) refill(reader);
        const int32_t bit = (int32_t)(reader->buffer >> 63);
        reader->buffer <<= 1;
        reader->count--;
        // An unset primary entry becomes node 32768, which this bound turns into a failure before
        // the table is read.
        if (node + 1 >= tableSize) return -1;
        const int32_t child = table[node + bit];
        if (child >= 0) return child;
        if (child == UNSET_ENTRY) return -1;
        node = -child;
    }
}

// Lengths of up to 128 symbols in the plain form.
int32_t readPlainLengths(BitReader* reader, int32_t* lengths, int32_t n) {
    const int32_t width = (int32_t)readBits(reader, LENGTH_BITS_WIDTH);
    int32_t i = 0;
    while (i < n) {
        const int32_t length = (int32_t)readBits(reader, width);
        lengths[i++] = length;
        if (length == 0) {
            // A zero is followed by a count of further zeros, 0 to 15, so a zero with run 5 fills
            // six places. The check comes first to keep the run inside the array.
            const int32_t run = (int32_t)readBits(reader, ZERO_RUN_BITS);
            if (i + run > n) return LENGTHS_ZERO_RUN;
            for (int32_t j = 0; j < run; j++) lengths[i++] = 0;
        }
        if (bitReaderOverrun(reader)) return LENGTHS_OVERRUN;
    }
    return 0;
}

}  // namespace

void startBitReader(BitReader* reader, const uint8_t* first, const uint8_t* end) {
    reader->buffer = 0;
    reader->count = 0;
    reader->missing = 0;
    reader->next = first;
    reader->end = end;
    refill(reader);
}

// A width of 0 returns early because a shift by 64 would be undefined. The limit of 32 stays well
// within the 57 bits that a refill guarantees.
uint32_t readBits(BitReader* reader, int32_t k) {
    if (k <= 0) return 0;
    if (k > 32) k = 32;
    refill(reader);
    const uint32_t value = (uint32_t)(reader->buffer >> (64 - k));
    reader->buffer <<= k;
    reader->count -= k;
    return value;
}

void buildChecksumTable() {
    if (checksumTableBuilt) return;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r = i;
        for (int32_t step = 0; step < 8; step++) r = (r & 1) ? (r >> 1) : ((r >> 1) ^ CHECKSUM_POLYNOMIAL);
        checksumTable[i] = r;
    }
    checksumTableBuilt = true;
}

uint32_t computeChecksum(const uint8_t* bytes, uint64_t length) {
    buildChecksumTable();
    uint32_t r = 0;
    for (uint64_t i = 0; i < length; i++) r = checksumTable[(r ^ bytes[i]) & 255] ^ (r >> 8);
    return r;
}

// Builds a canonical code from the lengths alone: codes ascend by length and, within one length,
// by symbol number. Codes of up to primaryBits bits fill the primary part; longer ones continue in
// node pairs behind it. Apart from the empty and the lone code, the lengths must form a complete
// code, with no bit pattern left over or used twice.
int32_t buildHuffmanTable(int16_t* table, int32_t tableSize, const int32_t* lengths, int32_t n, int32_t primaryBits) {
    int32_t count[MAX_CODE_LENGTH + 1] = {0};
    int32_t codes = 0;
    int32_t single = 0;
    for (int32_t s = 0; s < n; s++) {
        if (lengths[s] < 0 || lengths[s] > MAX_CODE_LENGTH) return TABLE_LENGTH_TOO_LONG;
        if (lengths[s] > 0) {
            count[lengths[s]]++;
            codes++;
            single = s;
        }
    }
    const int32_t primarySize = 1 << primaryBits;
    if (tableSize < primarySize) return TABLE_TOO_SMALL;
    // The empty code and a lone code of length 1 read no bits.
    if (codes <= 1) {
        if (codes == 1 && lengths[single] != 1) return TABLE_SINGLE_NOT_ONE;
        // The low five bits stay 0, so decodeSymbol returns the symbol without moving the reader.
        // The empty code decodes as symbol 0.
        const int16_t entry = (int16_t)(codes == 1 ? single << 5 : 0);
        for (int32_t i = 0; i < primarySize; i++) table[i] = entry;
        return 0;
    }
    // Joins nodes in pairs from the longest level up. Lengths 1, 2, 2 give 2 nodes at level 2,
    // which carry 1, then 1 + 1 = 2 at level 1, which carry 1, the root. Lengths 2, 2, 2 leave 3
    // nodes at level 2 and are refused.
    int32_t carried = 0;
    for (int32_t length = MAX_CODE_LENGTH; length >= 1; length--) {
        const int32_t nodes = count[length] + carried;
        if (nodes & 1) return TABLE_ODD_LEVEL;
        carried = nodes / 2;
    }
    // Four codes of length 1 pass the parity test but carry 2, so an overfull code is caught here.
    if (carried != 1) return TABLE_NO_ROOT;

    uint32_t nextCode[MAX_CODE_LENGTH + 2];
    uint32_t code = 0;
    for (int32_t length = 1; length <= MAX_CODE_LENGTH; length++) {
        // The first code of a length follows the last one of the length before, with a zero bit
        // appended. Lengths 1, 2, 2 thus give the codes 0, 10 and 11.
        code = (code + (uint32_t)count[length - 1]) << 1;
        nextCode[length] = code;
    }
    for (int32_t i = 0; i < tableSize; i++) table[i] = UNSET_ENTRY;
    int32_t nextNode = primarySize;
    for (int32_t s = 0; s < n; s++) {
        const int32_t length = lengths[s];
        if (length == 0) continue;
        const uint32_t symbolCode = nextCode[length]++;
        if (length <= primaryBits) {
            // A short code fills every slot that begins with its bits. With 8 primary bits the
            // code 10 starts at 2 << 6 = 128 and covers 64 slots, 128 to 191.
            const int32_t first = (int32_t)(symbolCode << (primaryBits - length));
            const int32_t span = 1 << (primaryBits - length);
            for (int32_t i = 0; i < span; i++) table[first + i] = (int16_t)((s << 5) | length);
            continue;
        }
        // The leading primaryBits bits pick the primary slot. The rest go down the node pairs,
        // highest bit first, which is the order in which decodeSymbol reads them.
        int32_t slot = (int32_t)(symbolCode >> (length - primaryBits));
        for (int32_t bit = length - primaryBits - 1; bit >= 0; bit--) {
            if (table[slot] == UNSET_ENTRY) {
                if (nextNode + 2 > tableSize) return TABLE_TOO_SMALL;
                table[slot] = (int16_t)-nextNode;
                table[nextNode] = UNSET_ENTRY;
                table[nextNode + 1] = UNSET_ENTRY;
                nextNode += 2;
            }
            if (table[slot] >= 0) return TABLE_ODD_LEVEL;
            slot = -table[slot] + (int32_t)((symbolCode >> bit) & 1);
        }
        table[slot] = (int16_t)s;
    }
    return 0;
}

int32_t readCodeLengths(BitReader* reader, int32_t* lengths, int32_t n) {
    if (readBits(reader, 1) == 1) {
        for (int32_t i = 0; i < n; i++) lengths[i] = 0;
        return bitReaderOverrun(reader) ? LENGTHS_OVERRUN : 0;
    }
    if (n <= PLAIN_LENGTHS_LIMIT) return readPlainLengths(reader, lengths, n);

    int32_t auxiliary[2 * AUX_SYMBOL_COUNT];
    // Both auxiliary codes share one list of 128 lengths. That is within the plain limit, so the
    // recursion goes no deeper than this call.
    int32_t error = readCodeLengths(reader, auxiliary, 2 * AUX_SYMBOL_COUNT);
    if (error != 0) return error;
    int16_t runCode[AUX_TABLE_SIZE];
    int16_t countCode[AUX_TABLE_SIZE];
    error = buildHuffmanTable(runCode, AUX_TABLE_SIZE, auxiliary, AUX_SYMBOL_COUNT, AUX_PRIMARY_BITS);
    if (error != 0) return error;
    error = buildHuffmanTable(countCode, AUX_TABLE_SIZE, auxiliary + AUX_SYMBOL_COUNT, AUX_SYMBOL_COUNT,
                              AUX_PRIMARY_BITS);
    if (error != 0) return error;
    int32_t i = 0;
    while (i < n) {
        const int32_t e = decodeSymbol(runCode, AUX_TABLE_SIZE, AUX_PRIMARY_BITS, reader);
        if (e < 0 || bitReaderOverrun(reader)) return LENGTHS_OVERRUN;
        if (e < RUN_SYMBOL_BASE) {
            lengths[i++] = e;
            continue;
        }
        const int32_t f = decodeSymbol(countCode, AUX_TABLE_SIZE, AUX_PRIMARY_BITS, reader);
        if (f < 0) return LENGTHS_OVERRUN;
        uint64_t g;
        if (f <= COUNT_SYMBOL_PLAIN) {
            g = (uint64_t)f;
        } else {
            const int32_t k = f - COUNT_SYMBOL_PLAIN;
            // For f = 34, k is 2 and two more bits give 4 + 0..3 + 31, that is 35 to 38.
            // Sixty-four bits hold the sum even for the largest k, 31.
            g = ((uint64_t)1 << k) + readBits(reader, k) + COUNT_BASE;
        }
        if (bitReaderOverrun(reader)) return LENGTHS_OVERRUN;
        const uint64_t repeat = g + REPEAT_MINIMUM;
        if ((uint64_t)i + repeat > (uint64_t)n) return LENGTHS_REPEAT_RUN;
        for (uint64_t j = 0; j < repeat; j++) lengths[i++] = e - RUN_SYMBOL_BASE;
    }
    return 0;
}

// Releases the offset arrays as well, because readCompressedHeader places them in the same
// allocation as the struct.
void freeCompressedFile(CompressedFile* file) { std::free(file); }

// Checks the size fields against each other and the file's length before allocating, so a damaged
// header size cannot ask for more memory than the file has bytes. On success the caller owns the
// result and releases it with freeCompressedFile.
int32_t readCompressedHeader(CompressedFile** out, std::FILE* file) {
    if (out == nullptr) return HEADER_NO_RESULT_PLACE;
    *out = nullptr;
    buildChecksumTable();
    uint8_t fixed[FIXED_HEADER_SIZE];
    if (file == nullptr || fseeko(file, 0, SEEK_SET) != 0 || std::fread(fixed, 1, FIXED_HEADER_SIZE, file) != (size_t)FIXED_HEADER_SIZE) {
        return HEADER_READ_FAILED;
    }
    uint8_t signature[SIGNATURE_SIZE] = {0};
    std::memcpy(signature, COMPRESSED_SIGNATURE_TEXT, SIGNATURE_TEXT_LENGTH);
    signature[SIGNATURE_TEXT_LENGTH] = '\r';
    signature[SIGNATURE_TEXT_LENGTH + 1] = '\n';
    if (std::memcmp(fixed, signature, SIGNATURE_SIZE) != 0) return HEADER_BAD_SIGNATURE;
    const uint64_t headerSize = readBigEndian32(fixed + 64);
    const int32_t blockBits = fixed[70];
    // The minimum also keeps the later subtractions of the checksum and of the fixed part from
    // wrapping below zero.
    if (blockBits > MAX_BLOCK_SIZE_BITS || headerSize < (uint64_t)MIN_HEADER_SIZE) return HEADER_BAD_SIZES;
    if (fixed[71] != MATCH_DISTANCES) return HEADER_BAD_DISTANCE_COUNT;
    const uint32_t blockCountField = readBigEndian32(fixed + 72);
    if (std::memcmp(fixed + 76, HEADER_MAGIC, 4) != 0) return HEADER_BAD_MAGIC;
    if (blockCountField < 1 || blockCountField > (uint32_t)MAX_BLOCK_COUNT) return HEADER_BAD_BLOCK_COUNT;
    const uint64_t blockCount = blockCountField;
    // Stream A must end before the checksum; stream B is bounded by it.
    const uint64_t streamA = FIXED_HEADER_SIZE + BLOCK_INDEX_BYTES * blockCount;
    // Stream A holds blockCount block sizes, one final size and the 24 distances, each blockBits
    // wide, rounded up to whole bytes. Ten blocks with 13 bits take 35 * 13 = 455 bits, so 57
    // bytes.
    const uint64_t streamB = streamA + ((uint64_t)blockBits * (blockCount + 1 + MATCH_DISTANCES) + 7) / 8;
    if (streamB > headerSize - 4) return HEADER_STREAMS_TOO_LONG;
    if (fseeko(file, 0, SEEK_END) != 0) return HEADER_READ_FAILED;
    const off_t fileSize = ftello(file);
    if (fileSize < 0 || (uint64_t)fileSize < headerSize) return HEADER_BEYOND_FILE;

    uint8_t* header = (uint8_t*)std::malloc((size_t)headerSize);
    if (header == nullptr) return HEADER_NO_MEMORY_BYTES;
    std::memcpy(header, fixed, FIXED_HEADER_SIZE);
    const size_t rest = (size_t)(headerSize - FIXED_HEADER_SIZE);
    if (fseeko(file, FIXED_HEADER_SIZE, SEEK_SET) != 0 || std::fread(header + FIXED_HEADER_SIZE, 1, rest, file) != rest) {
        std::free(header);
        return HEADER_REST_UNREADABLE;
    }
    if (computeChecksum(header, headerSize - 4) != readBigEndian32(header + headerSize - 4)) {
        std::free(header);
        return HEADER_BAD_CHECKSUM;
    }
    // One base per sixteen blocks, counted from block 0, and one more for the end, so 12 blocks
    // need two. The arrays follow the struct in one allocation, the 64-bit values first to keep
    // both aligned.
    const size_t baseCount = (size_t)(blockCount >> 4) + 2;
    const size_t indexBytes = sizeof(CompressedFile) + baseCount * sizeof(uint64_t) + (size_t)(blockCount + 1) * sizeof(uint32_t);
    CompressedFile* index = (CompressedFile*)std::malloc(indexBytes);
    if (index == nullptr) {
        std::free(header);
        return HEADER_NO_MEMORY_INDEX;
    }
    uint64_t* offsets = (uint64_t*)std::malloc((size_t)(blockCount + 1) * sizeof(uint64_t));
    if (offsets == nullptr) {
        std::free(index);
        std::free(header);
        return HEADER_NO_MEMORY_WORK;
    }
    index->blockBase = (uint64_t*)(index + 1);
    index->blockDelta = (uint32_t*)(index->blockBase + baseCount);
    index->blockSize = 1 << blockBits;
    index->blockCount = (int32_t)blockCount;

    const uint8_t* checksumStart = header + headerSize - 4;
    BitReader reader;
    startBitReader(&reader, header + streamA, checksumStart);
    uint64_t offset = headerSize;
    for (uint64_t i = 0; i <= blockCount; i++) {
        uint64_t value = readBits(&reader, blockBits);
        // A full block does not fit its field, so 0 stands for it: 13 bits reach only 8191, and 0
        // means 8192.
        if (value == 0) value = (uint64_t)index->blockSize;
        if (i < blockCount) {
            offsets[i] = offset;
            offset += value;
        } else {
            // The entry after the block sizes is the unpacked size of the last block, so it does
            // not advance the offset.
            index->lastBlockSize = (int32_t)value;
        }
    }
    offsets[blockCount] = offset;
    for (int32_t d = 0; d < MATCH_DISTANCES; d++) {
        uint32_t value = readBits(&reader, blockBits);
        index->distance[d] = -(int32_t)value;
    }
    int32_t error = 0;
    if ((uint64_t)fileSize < offset) error = HEADER_BEYOND_FILE;
    if (error == 0) {
        int32_t lengths[SYMBOL_COUNT];
        startBitReader(&reader, header + streamB, checksumStart);
        if (readCodeLengths(&reader, lengths, SYMBOL_COUNT) != 0 || bitReaderOverrun(&reader)) {
            error = HEADER_BAD_LENGTHS;
        } else if (buildHuffmanTable(index->decodeTable, DECODE_TABLE_SIZE, lengths, SYMBOL_COUNT, PRIMARY_BITS) != 0) {
            error = HEADER_BAD_CODE;
        }
    }
    if (error == 0) {
        for (uint64_t i = 0; i <= blockCount; i += 16) index->blockBase[i >> 4] = offsets[i];
        // The end of the data serves as the upper base of the last group, however few blocks it
        // has. With 12 blocks, block 10 starts at blockBase[1] less the sizes of blocks 10 and 11.
        index->blockBase[(blockCount >> 4) + 1] = offsets[blockCount];
        for (uint64_t i = 0; i <= blockCount; i++) {
            // The first eight blocks of each sixteen count forward from the base below and the
            // other eight back from the base above, so a delta spans at most eight blocks and fits
            // 32 bits. blockOffset must split them the same way.
            index->blockDelta[i] = (i & 8) == 0 ? (uint32_t)(offsets[i] - index->blockBase[i >> 4])
                                                : (uint32_t)(index->blockBase[(i >> 4) + 1] - offsets[i]);
        }
    }
    std::free(offsets);
    std::free(header);
    if (error != 0) {
        std::free(index);
        return error;
    }
    *out = index;
    return 0;
}

uint64_t blockOffset(const CompressedFile* file, int32_t block) {
    const uint32_t i = (uint32_t)block;
    if ((i & 8) == 0) return file->blockBase[i >> 4] + file->blockDelta[i];
    return file->blockBase[(i >> 4) + 1] - file->blockDelta[i];
}

// Leaves the decoder without a block: with blockLength 0, decodeBlock refuses any length until
// readCompressedBlock succeeds. The output area belongs to the caller and must hold blockSize
// bytes. It may be null at first, but reading and decoding then return an error.
int32_t initDecoder(BlockDecoder* decoder, int32_t blockSize, uint8_t* output) {
    if (decoder == nullptr || blockSize < 1 || blockSize > DECODER_BLOCK_SIZE) return DECODER_INIT_NO_DECODER;
    decoder->outputStart = output;
    decoder->output = output;
    decoder->writePosition = output;
    decoder->rawProduced = 0;
    decoder->blockLength = 0;
    decoder->blockNumber = -1;
    decoder->inputPosition = decoder->input;
    decoder->compressedLength = 0;
    decoder->copySource = nullptr;
    decoder->copyRemaining = 0;
    decoder->blockSize = blockSize;
    decoder->validityTag = DECODER_VALIDITY_TAG;
    return 0;
}

int32_t newBlockDecoder(BlockDecoder** out, int32_t blockSize) {
    if (out == nullptr) return DECODER_NO_RESULT_PLACE;
    *out = nullptr;
    BlockDecoder* decoder = (BlockDecoder*)std::malloc(sizeof(BlockDecoder));
    if (decoder == nullptr) return DECODER_NO_MEMORY;
    const int32_t error = initDecoder(decoder, blockSize, nullptr);
    if (error != 0) {
        std::free(decoder);
        return error;
    }
    *out = decoder;
    return 0;
}

int32_t readCompressedBlock(BlockDecoder* decoder, const CompressedFile* file, std::FILE* stream, int32_t block) {
    if (decoder == nullptr || decoder->validityTag != DECODER_VALIDITY_TAG || file == nullptr || decoder->output == nullptr) {
        return BLOCK_NO_DECODER;
    }
    if (block < 0 || block >= file->blockCount) return BLOCK_BAD_NUMBER;
    const int32_t size = block == file->blockCount - 1 ? file->lastBlockSize : file->blockSize;
    const uint64_t start = blockOffset(file, block);
    const uint64_t end = blockOffset(file, block + 1);
    // A block longer than the input buffer, or one that cannot fit the
    // output, is damaged.
    if (end <= start || end - start > (uint64_t)DECODER_BLOCK_SIZE || size < 1 || size > decoder->blockSize) {
        return BLOCK_BAD_LENGTH;
    }
    const int32_t length = (int32_t)(end - start);
    if (fseeko(stream, (off_t)start, SEEK_SET) != 0) return BLOCK_SEEK_FAILED;
    if (std::fread(decoder->input, 1, (size_t)length, stream) != (size_t)length) return BLOCK_READ_FAILED;
    decoder->blockNumber = block;
    decoder->blockLength = size;
    decoder->compressedLength = length;
    decoder->inputPosition = decoder->input;
    decoder->copySource = nullptr;
    decoder->copyRemaining = 0;
    // Equal lengths mark a block stored uncompressed. It is copied whole, and a write position at
    // its end makes decodeSymbols return at once.
    if (length == size) {
        std::memcpy(decoder->output, decoder->input, (size_t)size);
        decoder->rawProduced = size;
        decoder->writePosition = decoder->output + size;
    } else {
        decoder->rawProduced = 0;
        decoder->writePosition = decoder->output;
    }
    return 0;
}

// Unpacks up to end and saves its state, so asking for 100 bytes and later for 300 decodes only
// 200 more the second time. The end must lie within the output area.
int32_t decodeSymbols(const CompressedFile* file, BlockDecoder* decoder, uint8_t* end) {
    uint8_t* write = decoder->writePosition;
    if (write >= end) return 0;
    const uint8_t* outputStart = decoder->output;
    BitReader bits = decoder->bits;
    // Nothing written yet means a new block, so the bit reader starts at its input. Otherwise the
    // saved reader goes on in mid-stream.
    if (write == outputStart) {
        startBitReader(&bits, decoder->input, decoder->input + decoder->compressedLength);
        decoder->copyRemaining = 0;
    }
    const uint8_t* source = decoder->copySource;
    int32_t remaining = decoder->copyRemaining;
    int32_t error = 0;
    while (remaining > 0 && write < end) {
        *write++ = *source++;
        remaining--;
    }
    while (write < end) {
        const int32_t symbol = decodeSymbol(file->decodeTable, DECODE_TABLE_SIZE, PRIMARY_BITS, &bits);
        if (symbol < 0 || symbol >= SYMBOL_COUNT) {
            error = DECODE_STREAM_OVERRUN;
            break;
        }
        if (symbol < LITERAL_COUNT) {
            // Tested before the byte is stored, since the zero bits supplied past the input can
            // still decode to a literal.
            if (bitReaderOverrun(&bits)) {
                error = DECODE_STREAM_OVERRUN;
                break;
            }
            *write++ = (uint8_t)symbol;
            continue;
        }
        // The low five bits are the length code and the bits above them the distance slot. Symbol
        // 300 has length code 12, which means length 13, and slot 9 - 8 = 1.
        const int32_t lengthCode = symbol & MATCH_LENGTH_MASK;
        uint32_t length;
        if (lengthCode <= SHORT_MATCH_CODES) {
            length = (uint32_t)lengthCode + 1;
        } else {
            // Code 15 has one extra bit and gives 16 or 17, following on from the short lengths.
            // Code 17 has three and gives 8 + 0..7 + 14, that is 22 to 29.
            const int32_t k = lengthCode - LONG_MATCH_BASE;
            uint32_t extra;
            if (k == LONGEST_EXTRA_BITS) {
                extra = readBits(&bits, 16) << 1;
                extra |= readBits(&bits, 1);
            } else {
                extra = readBits(&bits, k);
            }
            length = (1u << k) + extra + LONG_MATCH_BASE;
        }
        if (bitReaderOverrun(&bits)) {
            error = DECODE_STREAM_OVERRUN;
            break;
        }
        const int32_t distance = -file->distance[(symbol >> 5) - DISTANCE_SLOT_BASE];
        // A match can only reach back to bytes this block has already produced, so each block
        // decodes independently of its neighbours.
        if (distance <= 0 || distance > write - outputStart) {
            error = DECODE_BAD_DISTANCE;
            break;
        }
        source = write - distance;
        remaining = (int32_t)length;
        // Source and target may overlap, so the bytes go one at a time: distance 1 repeats the
        // last byte, which a plain block copy would not do. What does not fit before end waits for
        // the next call.
        while (remaining > 0 && write < end) {
            *write++ = *source++;
            remaining--;
        }
    }
    decoder->writePosition = write;
    decoder->bits = bits;
    decoder->copySource = source;
    decoder->copyRemaining = remaining;
    return error;
}

// The length counts from the start of the block, not from the last call. If that many bytes are
// already there, nothing more is decoded.
int32_t decodeBlock(BlockDecoder* decoder, const CompressedFile* file, int32_t length) {
    if (decoder == nullptr || decoder->validityTag != DECODER_VALIDITY_TAG || file == nullptr || decoder->output == nullptr) {
        return DECODE_NO_DECODER;
    }
    if (length < 1 || length > decoder->blockLength) return DECODE_BAD_LENGTH;
    const int32_t error = decodeSymbols(file, decoder, decoder->output + length);
    if (error != 0) return error;
    const int64_t produced = decoder->writePosition - decoder->output;
    if (produced > decoder->blockLength) return DECODE_TOO_MANY_BYTES;
    // Bytes of a match left over at the end of the block would run past it, so the data is
    // damaged.
    if (produced == decoder->blockLength && decoder->copyRemaining > 0) return DECODE_COPY_PENDING;
    return 0;
}
