// Compressed table files: our own encoder's files read back bit-exact,
// the code builder's canonical codes, header checks, and mutated files that
// must give error codes and never touch memory outside the buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "compressed_encoder.h"
#include "tablebase/block_cache.h"
#include "tablebase/compressed_file.h"

using namespace tbtest;

namespace {

// Checks the compressed table reader against files made by the test encoder, both intact and
// damaged. Bytes go through memoryFile into a rewound temporary stream that the caller must close,
// and decodeAll then runs the reader's sequence: header, decoder, and for each block init, read
// and decode. sampleData supplies repeatable input for each kind of code. The later tests check
// block offsets, split decoding, code tables, code lengths and header errors one at a time, and
// mutate and fuzzFixtures feed randomly damaged files through decodeAll.
std::FILE* memoryFile(const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::tmpfile();
    if (file != nullptr && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    if (file != nullptr) std::rewind(file);
    return file;
}

// Decodes every block; returns the first non-zero error code.
int32_t decodeAll(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* data) {
    std::FILE* file = memoryFile(bytes);
    if (file == nullptr) return -1;
    CompressedFile* index = nullptr;
    int32_t error = readCompressedHeader(&index, file);
    // Only the stream needs releasing here: on failure the header reader leaves the index null, as
    // HeaderChecks requires.
    if (error != 0) {
        std::fclose(file);
        return error;
    }
    BlockDecoder* decoder = nullptr;
    error = newBlockDecoder(&decoder, DECODER_BLOCK_SIZE);
    std::vector<uint8_t> output(CACHE_DATA_SIZE);
    // Testing error first skips the loop when the decoder could not be made, and ends it at the
    // first bad block with that block's code kept.
    for (int32_t block = 0; error == 0 && block < index->blockCount; block++) {
        error = initDecoder(decoder, DECODER_BLOCK_SIZE, output.data());
        if (error == 0) error = readCompressedBlock(decoder, index, file, block);
        if (error == 0) error = decodeBlock(decoder, index, decoder->blockLength);
        // The output buffer is reused for every block, so its bytes must be copied out before the
        // next round. After an error, data still holds the blocks decoded before it.
        if (error == 0 && data != nullptr) data->insert(data->end(), output.begin(), output.begin() + decoder->blockLength);
    }
    std::free(decoder);
    freeCompressedFile(index);
    std::fclose(file);
    return error;
}

// The generator's sequence is fixed by the C++ standard, and plain remainders are used instead of
// library distributions, so a seed gives the same bytes on every platform.
std::vector<uint8_t> sampleData(CodeKind kind, size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data;
    // Skewed data uses only the values 0 to 12.
    const uint32_t alphabet = kind == CodeKind::Skewed ? 13 : 256;
    while (data.size() < size) {
        const uint32_t choice = random() % 4;
        // Blocks whose number leaves 1 when divided by 3 are noisy. With five blocks and 100
        // bytes, blocks 1 and 4 are noise and the others zero; setting the low bit keeps each
        // noisy byte from being zero.
        if (kind == CodeKind::Empty) {
            // Whole zero blocks and whole noisy blocks.
            const uint8_t value = (data.size() / ENCODER_BLOCK_SIZE) % 3 == 1 ? (uint8_t)(random() | 1) : 0;
            data.push_back(value);
        } else if (choice == 0) {
            const size_t run = 1 + random() % 300;
            const uint8_t value = (uint8_t)(random() % alphabet);
            for (size_t i = 0; i < run; i++) data.push_back(value);
        } else if (choice == 1 && data.size() > 24) {
            // A repeat of a recent stretch.
            const size_t distance = 1 + random() % 24;
            const size_t length = 2 + random() % 40;
            // The size grows with each push, so the source moves along and may reach bytes just
            // added: distance 2 after A B with length 5 appends A B A B A. The distance is at most
            // 24 and the data longer than that, so the index stays in range.
            for (size_t i = 0; i < length; i++) data.push_back(data[data.size() - distance]);
        } else {
            data.push_back((uint8_t)(random() % alphabet));
        }
    }
    // A run or repeat may overshoot the wanted size; the surplus is cut here.
    data.resize(size);
    return data;
}

}  // namespace

TEST(TablebaseCompressed, EncoderFilesDecodeBitExact) {
    struct Case {
        CodeKind kind;
        size_t size;
        bool rawOnly;
    };
    // The sizes cover a short last block, down to a single byte, as well as an exact multiple of
    // the block size and a file of one byte.
    const Case cases[] = {
        {CodeKind::Empty, 5 * ENCODER_BLOCK_SIZE + 100, false},
        {CodeKind::FixedLength, 7 * ENCODER_BLOCK_SIZE + 1, false},
        {CodeKind::FixedLength, 3 * ENCODER_BLOCK_SIZE, false},
        {CodeKind::Skewed, 4 * ENCODER_BLOCK_SIZE + 4000, false},
        // Thirty raw blocks: offsets within a group of 16 pass 16 bits.
        {CodeKind::FixedLength, 30 * ENCODER_BLOCK_SIZE + 17, true},
        {CodeKind::Empty, 1, false},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = sampleData(c.kind, c.size, seed++);
        const std::vector<uint8_t> file = encodeCompressed(data, c.kind, c.rawOnly);
        // Raw blocks plus a header can't be smaller than the data, and neither can a file holding
        // one byte, so those cases are exempt.
        if (!c.rawOnly && c.size > 1) {
            EXPECT_LT(file.size(), data.size()) << "some blocks are coded";
        }
        std::vector<uint8_t> decoded;
        EXPECT_EQ(decodeAll(file, &decoded), 0) << (int)c.kind << " " << c.size;
        EXPECT_TRUE(decoded == data) << (int)c.kind << " " << c.size;
    }
}

TEST(TablebaseCompressed, BlockOffsetsFromEitherBase) {
    const std::vector<uint8_t> data = sampleData(CodeKind::FixedLength, 40 * ENCODER_BLOCK_SIZE, 9);
    const std::vector<uint8_t> file = encodeCompressed(data, CodeKind::FixedLength);
    std::FILE* stream = memoryFile(file);
    CompressedFile* index = nullptr;
    ASSERT_EQ(readCompressedHeader(&index, stream), 0);
    // Walk the stored sizes: every block starts where the one before ended.
    const uint32_t header = ((uint32_t)file[64] << 24) | ((uint32_t)file[65] << 16) | ((uint32_t)file[66] << 8) | file[67];
    EXPECT_EQ(blockOffset(index, 0), header);
    // The block count itself is a valid argument here and gives the end of the last block, so a
    // block's stored size is the difference of two neighbouring offsets.
    EXPECT_EQ(blockOffset(index, index->blockCount), file.size());
    for (int32_t i = 0; i < index->blockCount; i++) EXPECT_LT(blockOffset(index, i), blockOffset(index, i + 1)) << i;
    freeCompressedFile(index);
    std::fclose(stream);
}

TEST(TablebaseCompressed, DecodingInTwoCallsGivesTheSameBytes) {
    const std::vector<uint8_t> data = sampleData(CodeKind::FixedLength, 2 * ENCODER_BLOCK_SIZE, 5);
    const std::vector<uint8_t> file = encodeCompressed(data, CodeKind::FixedLength);
    std::FILE* stream = memoryFile(file);
    CompressedFile* index = nullptr;
    ASSERT_EQ(readCompressedHeader(&index, stream), 0);
    BlockDecoder* decoder = nullptr;
    ASSERT_EQ(newBlockDecoder(&decoder, DECODER_BLOCK_SIZE), 0);
    std::vector<uint8_t> output(CACHE_DATA_SIZE);
    for (int32_t split : {1, 777, 4096, 8191}) {
        // Starting the decoder afresh for each split keeps the progress of the previous split out
        // of this one.
        ASSERT_EQ(initDecoder(decoder, DECODER_BLOCK_SIZE, output.data()), 0);
        ASSERT_EQ(readCompressedBlock(decoder, index, stream, 1), 0);
        ASSERT_NE(decoder->compressedLength, decoder->blockLength);  // a coded block, not a raw one
        EXPECT_EQ(decodeBlock(decoder, index, split), 0);
        // The length counts from the start of the block, not from where the last call stopped, so
        // the second call passes the full length.
        EXPECT_EQ(decodeBlock(decoder, index, decoder->blockLength), 0);
        // Block 1 was read, so the expected bytes start one whole block into the data.
        EXPECT_TRUE(std::equal(output.begin(), output.begin() + ENCODER_BLOCK_SIZE, data.begin() + ENCODER_BLOCK_SIZE))
            << split;
    }
    EXPECT_EQ(decodeBlock(decoder, index, 0), DECODE_BAD_LENGTH);
    EXPECT_EQ(decodeBlock(decoder, index, ENCODER_BLOCK_SIZE + 1), DECODE_BAD_LENGTH);
    // Blocks are numbered from 0, so the count is the first number out of range, although
    // blockOffset accepts it.
    EXPECT_EQ(readCompressedBlock(decoder, index, stream, index->blockCount), BLOCK_BAD_NUMBER);
    std::free(decoder);
    freeCompressedFile(index);
    std::fclose(stream);
}

TEST(TablebaseCompressed, CanonicalCodes) {
    std::vector<int16_t> table(DECODE_TABLE_SIZE);
    // Entry of the code of a symbol: (symbol << 5) | length at code << (13 - length).
    auto entryOf = [&](uint32_t code, int32_t length) { return table[code << (PRIMARY_BITS - length)]; };
    const int32_t even[] = {2, 2, 2, 2};
    ASSERT_EQ(buildHuffmanTable(table.data(), DECODE_TABLE_SIZE, even, 4, PRIMARY_BITS), 0);
    for (int32_t s = 0; s < 4; s++) EXPECT_EQ(entryOf((uint32_t)s, 2), (s << 5) | 2);
    // Shorter codes come first, and equal lengths go in symbol order. Symbols 1 and 3 take 00 and
    // 01; the next code, 10, gains a bit and becomes 100 for symbol 0, and symbols 2, 4 and 5
    // follow up to 111.
    const int32_t mixed[] = {3, 2, 3, 2, 3, 3};
    ASSERT_EQ(buildHuffmanTable(table.data(), DECODE_TABLE_SIZE, mixed, 6, PRIMARY_BITS), 0);
    EXPECT_EQ(entryOf(0b00, 2), (1 << 5) | 2);
    EXPECT_EQ(entryOf(0b01, 2), (3 << 5) | 2);
    EXPECT_EQ(entryOf(0b100, 3), (0 << 5) | 3);
    EXPECT_EQ(entryOf(0b101, 3), (2 << 5) | 3);
    EXPECT_EQ(entryOf(0b110, 3), (4 << 5) | 3);
    EXPECT_EQ(entryOf(0b111, 3), (5 << 5) | 3);

    // A length of 32 does not fit the five low bits that an entry keeps for it.
    const int32_t tooLong[] = {32, 1};
    EXPECT_EQ(buildHuffmanTable(table.data(), DECODE_TABLE_SIZE, tooLong, 2, PRIMARY_BITS), TABLE_LENGTH_TOO_LONG);
    // A lone symbol must have length 1; here it has 2.
    const int32_t single[] = {0, 2};
    EXPECT_EQ(buildHuffmanTable(table.data(), DECODE_TABLE_SIZE, single, 2, PRIMARY_BITS), TABLE_SINGLE_NOT_ONE);
    // The lengths fill 1/2 + 1/4 of the code space, so the one code of length 2 has no partner at
    // its level.
    const int32_t incomplete[] = {1, 2};
    EXPECT_EQ(buildHuffmanTable(table.data(), DECODE_TABLE_SIZE, incomplete, 2, PRIMARY_BITS), TABLE_ODD_LEVEL);
    // Four codes of length 1 pair up into two nodes where a tree has a single root.
    const int32_t oversubscribed[] = {1, 1, 1, 1};
    EXPECT_EQ(buildHuffmanTable(table.data(), DECODE_TABLE_SIZE, oversubscribed, 4, PRIMARY_BITS), TABLE_NO_ROOT);
    // The empty code reads symbol 0 from every pattern without a bit.
    const int32_t none[] = {0, 0, 0};
    ASSERT_EQ(buildHuffmanTable(table.data(), DECODE_TABLE_SIZE, none, 3, PRIMARY_BITS), 0);
    // Entry 0 means symbol 0 with length 0. The step of 511 samples the table instead of testing
    // each entry.
    for (int32_t i = 0; i < (1 << PRIMARY_BITS); i += 511) EXPECT_EQ(table[i], 0);
}

TEST(TablebaseCompressed, CodeLengthStreams) {
    // First bit 1: every length 0.
    const uint8_t allZero[] = {0x80};
    BitReader reader;
    startBitReader(&reader, allZero, allZero + 1);
    // Left uninitialised, so the zeros expected below must be written by readCodeLengths.
    int32_t lengths[SYMBOL_COUNT];
    EXPECT_EQ(readCodeLengths(&reader, lengths, SYMBOL_COUNT), 0);
    for (int32_t length : lengths) EXPECT_EQ(length, 0);
    // Plain form: width 2, lengths 1, 0 with a run of 3 zeros, then 1.
    BitWriter out;
    // One bit selects the plain form and five bits give the width. After a length of 0, four bits
    // count the further zeros, so 0 with a run of 3 makes four zeros in all.
    out.write(0, 1);
    out.write(2, 5);
    out.write(1, 2);
    out.write(0, 2);
    out.write(3, 4);
    out.write(1, 2);
    startBitReader(&reader, out.bytes.data(), out.bytes.data() + out.bytes.size());
    int32_t small[6];
    ASSERT_EQ(readCodeLengths(&reader, small, 6), 0);
    const int32_t expected[] = {1, 0, 0, 0, 0, 1};
    for (int32_t i = 0; i < 6; i++) EXPECT_EQ(small[i], expected[i]);
    // A zero run past the alphabet.
    startBitReader(&reader, out.bytes.data(), out.bytes.data() + out.bytes.size());
    // With an alphabet of 4, the first length takes index 0 and the four zeros would need indices
    // 1 to 4, one more than there is.
    EXPECT_EQ(readCodeLengths(&reader, small, 4), LENGTHS_ZERO_RUN);
}

TEST(TablebaseCompressed, HeaderChecks) {
    const std::vector<uint8_t> good = encodeCompressed(sampleData(CodeKind::FixedLength, 3 * ENCODER_BLOCK_SIZE, 3),
                                                       CodeKind::FixedLength);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        // Recomputes the checksum after the change, so that the case reaches its own check instead
        // of failing on the sum.
        bool fixSum;
        int32_t error;
    };
    const Case cases[] = {
        {"signature", 3, 'x', true, HEADER_BAD_SIGNATURE},
        {"header size 83", 67, 83, false, HEADER_BAD_SIZES},
        {"block bits 17", 70, 17, true, HEADER_BAD_SIZES},
        {"distance count", 71, 23, true, HEADER_BAD_DISTANCE_COUNT},
        {"magic", 79, 0xF4, true, HEADER_BAD_MAGIC},
        {"checksum", 100, 0x5A, false, HEADER_BAD_CHECKSUM},
        {"block count 0", 75, 0, true, HEADER_BAD_BLOCK_COUNT},
        {"block count beyond the header", 74, 0x40, true, HEADER_STREAMS_TOO_LONG},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        // The block count takes bytes 72 to 75, and all four must be zero for a count of 0.
        if (c.at == 75) {
            file[72] = file[73] = file[74] = 0;
        }
        file[c.at] = c.value;
        if (c.fixSum) fixChecksum(&file);
        std::FILE* stream = memoryFile(file);
        // Starts as a non-null address that is no index, so the test below proves that a failed
        // read resets the pointer to null.
        CompressedFile* index = reinterpret_cast<CompressedFile*>(&file);
        EXPECT_EQ(readCompressedHeader(&index, stream), c.error) << c.what;
        EXPECT_EQ(index, nullptr) << c.what;
        std::fclose(stream);
    }
    // Short files.
    for (size_t size : {(size_t)0, (size_t)79, (size_t)200, good.size() - 1}) {
        std::vector<uint8_t> file(good.begin(), good.begin() + (long)size);
        std::FILE* stream = memoryFile(file);
        CompressedFile* index = nullptr;
        EXPECT_NE(readCompressedHeader(&index, stream), 0) << size;
        EXPECT_EQ(index, nullptr);
        std::fclose(stream);
    }
    EXPECT_EQ(readCompressedHeader(nullptr, nullptr), HEADER_NO_RESULT_PLACE);
    EXPECT_EQ(newBlockDecoder(nullptr, DECODER_BLOCK_SIZE), DECODER_NO_RESULT_PLACE);
    EXPECT_EQ(initDecoder(nullptr, DECODER_BLOCK_SIZE, nullptr), DECODER_INIT_NO_DECODER);
}

namespace {

// Damages a fixture at random: byte flips anywhere (the checksum repaired
// half of the time, so that damage past it reaches the code and blocks),
// truncations, and random header fields.
std::vector<uint8_t> mutate(const std::vector<uint8_t>& fixture, std::mt19937* random) {
    std::vector<uint8_t> file = fixture;
    // Taken from the copy before any damage, so the range used in case 1 is that of the intact
    // header.
    const uint32_t header = ((uint32_t)file[64] << 24) | ((uint32_t)file[65] << 16) | ((uint32_t)file[66] << 8) | file[67];
    switch ((*random)() % 4) {
        case 0: {
            const uint32_t flips = 1 + (*random)() % 8;
            for (uint32_t i = 0; i < flips; i++) file[(*random)() % file.size()] ^= (uint8_t)(1u << ((*random)() % 8));
            break;
        }
        case 1: {
            const uint32_t flips = 1 + (*random)() % 4;
            // Spares the first 64 bytes and the last four of the header: with a header of 200
            // bytes, the flips land on bytes 64 to 195.
            for (uint32_t i = 0; i < flips; i++) file[64 + (*random)() % (header - 68)] ^= (uint8_t)(1u << ((*random)() % 8));
            break;
        }
        case 2:
            // The new size is at most one less than the old, so at least one byte is lost.
            file.resize((*random)() % file.size());
            break;
        default: {
            const size_t fields[] = {64, 65, 66, 67, 70, 71, 72, 73, 74, 75};
            // The random value may equal the old byte, in which case the file stays undamaged and
            // decodes without error.
            file[fields[(*random)() % 10]] = (uint8_t)(*random)();
            break;
        }
    }
    // The size test ensures that a truncated file still holds the header size field at bytes 64 to
    // 67.
    if ((*random)() % 2 && file.size() > 68) fixChecksum(&file);
    return file;
}

void fuzzFixtures(int32_t rounds, uint32_t seed) {
    std::vector<std::vector<uint8_t>> fixtures;
    fixtures.push_back(encodeCompressed(sampleData(CodeKind::FixedLength, 3 * ENCODER_BLOCK_SIZE + 50, 11), CodeKind::FixedLength));
    fixtures.push_back(encodeCompressed(sampleData(CodeKind::Skewed, 2 * ENCODER_BLOCK_SIZE + 9, 12), CodeKind::Skewed));
    fixtures.push_back(encodeCompressed(sampleData(CodeKind::Empty, 3 * ENCODER_BLOCK_SIZE, 13), CodeKind::Empty));
    // One generator runs through all rounds, so a given round can be repeated only by running the
    // ones before it with the same seed.
    std::mt19937 random(seed);
    int32_t failures = 0;
    for (int32_t round = 0; round < rounds; round++) {
        const std::vector<uint8_t> file = mutate(fixtures[(size_t)round % fixtures.size()], &random);
        std::vector<uint8_t> data;
        // A damaged file may still decode without error; its bytes are then not compared with
        // anything.
        failures += decodeAll(file, &data) != 0;
    }
    // Most damage is found; none of it may crash or leak.
    EXPECT_GT(failures, rounds / 4);
}

}  // namespace

// 1500 rounds give each of the three fixtures 500 turns, and more than 375 rounds must end in an
// error.
TEST(TablebaseCompressed, MutatedFilesGiveErrorCodes) { fuzzFixtures(1500, 20261227); }

TEST(SLOW_TablebaseCompressed, MutatedFilesGiveErrorCodes) { fuzzFixtures(200000, 7); }
