// SPDX-License-Identifier: MIT
#include "codec/BitStream.h"
#include "codec/BitWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kelvane::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Field {
    std::uint32_t value;
    unsigned width;
};

// Writes `fields` after eight zero bytes (the reader's floor) and returns the
// stream cut to exactly its written size, so that a load past its end leaves
// the allocation; `finalBits` gets the writer's count of unused bits.
Bytes writeStream(const std::vector<Field>& fields, int& finalBits)
{
    Bytes buffer(8 + fields.size() * 4 + 16, 0);
    BitWriter out(buffer.data() + 8, buffer.data() + buffer.size());
    for (const Field& f : fields) {
        out.push(f.value, f.width);
        out.flush();
    }
    finalBits = out.finish();
    EXPECT_FALSE(out.overflowed());
    buffer.resize(8 + out.size());
    buffer.shrink_to_fit();
    return buffer;
}

TEST(BackwardBitReader, ReadsBackEveryFieldWhateverTheLastBytesUnusedBits)
{
    // Groups of fields of at most 56 bits between refills, as the decoder
    // reads them, each led by a 0-bit field; a first field written (read
    // last) pads the stream to every count of unused bits in its last byte.
    // With none unused the reader starts with 64 bits, where a 0-bit pull
    // must still give 0.
    std::mt19937 rng(7);
    const auto randomField = [&](unsigned width) {
        return Field{width ? static_cast<std::uint32_t>(rng()) & ((1u << width) - 1) : 0, width};
    };
    for (unsigned unused = 0; unused < 8; ++unused) {
        for (int round = 0; round < 40; ++round) {
            std::vector<std::vector<Field>> groups(1 + round % 9);
            unsigned total = 0;
            for (auto& group : groups) {
                group.push_back({0, 0});
                for (unsigned bits = 0;;) {
                    const unsigned width = rng() % 25;
                    if (bits + width > 56)
                        break;
                    bits += width;
                    total += width;
                    group.push_back(randomField(width));
                }
            }
            const Field pad = randomField((16 - unused - total % 8) % 8);
            std::vector<Field> written{pad};
            for (auto g = groups.rbegin(); g != groups.rend(); ++g)
                for (auto f = g->rbegin(); f != g->rend(); ++f)
                    written.push_back(*f);
            int finalBits = 0;
            const Bytes stream = writeStream(written, finalBits);
            ASSERT_EQ(finalBits, -static_cast<int>(unused));

            BackwardBitReader in;
            ASSERT_TRUE(in.init(stream.data(), stream.data() + stream.size(), finalBits));
            for (std::size_t g = 0; g < groups.size(); ++g) {
                ASSERT_TRUE(in.refill());
                for (const Field& f : groups[g])
                    ASSERT_EQ(in.pull(f.width), f.value) << "unused " << unused << " round " << round << " group " << g;
            }
            ASSERT_TRUE(in.refill());
            EXPECT_EQ(in.pull(pad.width), pad.value);
            EXPECT_EQ(in.bitsHeld() + 8 * static_cast<unsigned>(in.position() - stream.data()), 64u)
                << "exactly the eight zero bytes left";
        }
    }
}

TEST(BackwardBitReader, RefillsWhileFiftySixBitsAreLeftAboveTheFloorAndNoLonger)
{
    Bytes stream(16);
    for (std::size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<std::uint8_t>(i * 29 + 3);
    const std::uint8_t* const end = stream.data() + stream.size();
    for (unsigned taken = 60; taken <= 80; ++taken) {
        BackwardBitReader in;
        ASSERT_TRUE(in.init(stream.data(), end, 0));
        ASSERT_TRUE(in.refill());
        in.pull(40);
        ASSERT_TRUE(in.refill());
        in.pull(taken - 40);
        EXPECT_EQ(in.refill(), 128 - taken >= 56) << "after " << taken << " of 128 bits";
    }
}

TEST(BackwardBitReader, RefusesAStreamShorterThanOneLoadOrWithBitsSetPastItsEnd)
{
    const Bytes stream = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x0F};
    const std::uint8_t* const end = stream.data() + stream.size();
    BackwardBitReader in;
    EXPECT_FALSE(in.init(stream.data() + 1, end, 0)) << "seven bytes";
    EXPECT_TRUE(in.init(stream.data(), end, -4)) << "the last byte's four high bits are zero";
    EXPECT_EQ(in.pull(4), 0xFu);
    EXPECT_FALSE(in.init(stream.data(), end, -5)) << "a set bit among the five said unused";
    EXPECT_FALSE(in.init(stream.data(), end, -8));
    EXPECT_FALSE(in.init(stream.data(), end, 1));
}

}  // namespace
}  // namespace kelvane::codec
