// SPDX-License-Identifier: MIT
#include "engine/DecmpfsInline.h"
#include "engine/LZFSE.h"

#include "EngineFixtures.h"

#include <gtest/gtest.h>


namespace kelvane::engine {
namespace {

using namespace fixtures;

// Sets a 16-byte header with `type` and `size` ahead of `payload` and does no checking, so a test
// can build a payload that disagrees with its header.
Bytes withHeader(CompressionType type, std::uint64_t size, const Bytes& payload)
{
    Bytes out = DecmpfsHeader::encode(type, size);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Sizes sit on both sides of 8 and 4096 and reach 65536. Text must compress, and random bytes may
// grow by at most 64.
TEST(LZFSETest, RoundTripsAndChecksTheCountOnly)
{
    EXPECT_TRUE(LZFSE::encode({}).empty());
    for (std::size_t size : {1u, 7u, 8u, 100u, 4095u, 4096u, 65536u}) {
        const Bytes text = textBytes(size, static_cast<unsigned>(size));
        const Bytes stream = LZFSE::encode(text);
        EXPECT_EQ(LZFSE::decode(stream, size), text) << size;
        if (size >= 4096) {
            EXPECT_LT(stream.size(), size / 2) << "text must shrink";
        }
        const Bytes noise = randomBytes(size, 9);
        EXPECT_LE(LZFSE::encode(noise).size(), size + 64);
        EXPECT_EQ(LZFSE::decode(LZFSE::encode(noise), size), noise);
    }

    const Bytes text = textBytes(10000, 1);
    const Bytes stream = LZFSE::encode(text);
    // A stream longer than asked for fails like one that ends short.
    EXPECT_EQ(thrown<LZFSEError>([&] { LZFSE::decode(stream, 5000); }), LZFSEError(LZFSEError::decodeFailed{5000, 5001}));
    // Decoding stops one byte past the size asked for, so the reported count is asked + 1 whenever
    // the stream is longer: 5000 gives 5001 and 9999 gives 10000. Only a short stream reports its
    // true length, such as 10000 for 10001.
    EXPECT_EQ(thrown<LZFSEError>([&] { LZFSE::decode(stream, 9999); }), LZFSEError(LZFSEError::decodeFailed{9999, 10000}));
    EXPECT_EQ(thrown<LZFSEError>([&] { LZFSE::decode(stream, 10001); }),
              LZFSEError(LZFSEError::decodeFailed{10001, 10000}));
    EXPECT_EQ(thrown<LZFSEError>([&] { LZFSE::decode({}, 10); }), LZFSEError(LZFSEError::decodeFailed{10, 0}));
    // A size of 0 returns empty at once, even for bytes that are no stream.
    EXPECT_TRUE(LZFSE::decode(Bytes{1, 2, 3}, 0).empty()) << "size 0 never looks at the stream";
    // A hostile size is refused before any allocation.
    EXPECT_EQ(thrown<LZFSEError>([&] { LZFSE::decode(stream, 1ull << 40); }),
              LZFSEError(LZFSEError::decodeFailed{1ll << 40, 0}));
    EXPECT_EQ(LZFSEError(LZFSEError::decodeFailed{5, 3}).description(), "decodeFailed(expectedBytes: 5, gotBytes: 3)");
    EXPECT_EQ(LZFSEError(LZFSEError::encodeFailed{}).description(), "encodeFailed");
}

// Empty input encodes to a bare header of size 0. A 12000-byte text gets an lzfseAttr header with
// its full size.
TEST(DecmpfsInlineTest, EncodesWithinTheAttributeLimit)
{
    const Bytes empty = DecmpfsInline::encodeLZFSE({});
    EXPECT_EQ(empty, DecmpfsHeader::encode(CompressionType::lzfseAttr, 0));
    EXPECT_TRUE(DecmpfsInline::decode(empty).empty());

    const Bytes text = textBytes(12000, 3);
    const Bytes attribute = DecmpfsInline::encodeLZFSE(text);
    EXPECT_EQ(DecmpfsHeader::parse(attribute), (DecmpfsHeader{CompressionType::lzfseAttr, 12000}));
    EXPECT_EQ(DecmpfsInline::decode(attribute), text);

    // Random bytes: find the largest input that still fits, then one more byte.
    std::size_t fits = 0;
    // Random bytes barely compress, so the attribute grows with n. The loop records an n whose
    // attribute is exactly the 3802-byte limit, which must be accepted. It stops at the first n
    // that overflows, which must throw payloadTooLarge with the real length.
    for (std::size_t n = 3700; n < 3800; ++n) {
        const Bytes noise = randomBytes(n, 5);
        const std::size_t length = 16 + LZFSE::encode(noise).size();
        if (length == DecmpfsInline::maxPayloadBytes) {
            EXPECT_EQ(DecmpfsInline::encodeLZFSE(noise).size(), 3802u);
            fits = n;
        } else if (length > DecmpfsInline::maxPayloadBytes) {
            EXPECT_EQ(thrown<DecmpfsInlineError>([&] { DecmpfsInline::encodeLZFSE(noise); }),
                      DecmpfsInlineError(DecmpfsInlineError::payloadTooLarge{static_cast<std::int64_t>(length), 3802}));
            break;
        }
    }
    // Fails if no n in 3700 to 3799 landed exactly on the limit.
    EXPECT_GT(fits, 0u) << "an attribute of exactly 3802 bytes was never built";
}

// A raw payload must match the size exactly. Extra bytes give payloadBeyondSize and missing bytes
// give truncatedPayload, each with size and actual count.
TEST(DecmpfsInlineTest, DecodesRawTypesAndRejectsDamage)
{
    const Bytes hundred = textBytes(120, 4);
    const Bytes first100(hundred.begin(), hundred.begin() + 100);
    EXPECT_EQ(DecmpfsInline::decode(withHeader(CompressionType::uncompressedAttr, 100, first100)), first100);
    EXPECT_EQ(thrown<DecmpfsInlineError>([&] { DecmpfsInline::decode(withHeader(CompressionType::uncompressedAttr, 100, hundred)); }),
              DecmpfsInlineError(DecmpfsInlineError::payloadBeyondSize{100, 120}))
        << "stored bytes beyond the size: the header would cut the file short";
    EXPECT_EQ(thrown<DecmpfsInlineError>([&] {
                  DecmpfsInline::decode(withHeader(CompressionType::uncompressedAttr, 100, Bytes(first100.begin(), first100.end() - 1)));
              }),
              DecmpfsInlineError(DecmpfsInlineError::truncatedPayload{100, 99}));

    // V2 raw data carries one 0xFF prefix byte that is not counted. 121 bytes give 120 against the
    // size 100.
    Bytes v2{0xFF};
    v2.insert(v2.end(), hundred.begin(), hundred.end());
    EXPECT_EQ(thrown<DecmpfsInlineError>([&] { DecmpfsInline::decode(withHeader(CompressionType::uncompressedAttrV2, 100, v2)); }),
              DecmpfsInlineError(DecmpfsInlineError::payloadBeyondSize{100, 120}));
    // The prefix plus 100 bytes decodes to those 100 bytes.
    v2.resize(101);
    EXPECT_EQ(DecmpfsInline::decode(withHeader(CompressionType::uncompressedAttrV2, 100, v2)), first100);
    v2[0] = 0xFE;
    const DecmpfsInlineError missingPrefix(DecmpfsInlineError::missingUncompressedV2Prefix{});
    EXPECT_EQ(thrown<DecmpfsInlineError>([&] { DecmpfsInline::decode(withHeader(CompressionType::uncompressedAttrV2, 100, v2)); }),
              missingPrefix);
    // The prefix is required even for a size of 0 with an empty payload.
    EXPECT_EQ(thrown<DecmpfsInlineError>([&] { DecmpfsInline::decode(withHeader(CompressionType::uncompressedAttrV2, 0, {})); }),
              missingPrefix);
    EXPECT_EQ(thrown<DecmpfsInlineError>([&] { DecmpfsInline::decode(withHeader(CompressionType::uncompressedAttrV2, 5, {0xFF, 1, 2})); }),
              DecmpfsInlineError(DecmpfsInlineError::truncatedPayload{5, 2}));

    // A zlib type, a fork type and LZVN are each refused by name, even with a well-formed payload.
    for (CompressionType type : {CompressionType::zlibAttr, CompressionType::lzfseRsrc, CompressionType::lzvnAttr}) {
        const DecmpfsInlineError error =
            thrown<DecmpfsInlineError>([&] { DecmpfsInline::decode(withHeader(type, 10, Bytes(10, 0))); });
        EXPECT_EQ(error, DecmpfsInlineError(DecmpfsInlineError::unsupportedCompressionType{type}));
    }
    EXPECT_EQ(DecmpfsInlineError(DecmpfsInlineError::unsupportedCompressionType{CompressionType::zlibAttr}).description(),
              "unsupportedCompressionType(zlibAttr)");

    // A stream that decodes short reports the codec's own failure.
    const Bytes text = textBytes(3000, 6);
    Bytes attribute = DecmpfsInline::encodeLZFSE(text);
    // Byte 8 is the low byte of the size field. 3000 is 0x0BB8, so 0xB9 makes it 3001.
    attribute[8] = 0xB9;  // announce 3001 bytes
    // The codec's error passes through unwrapped.
    EXPECT_EQ(thrown<LZFSEError>([&] { DecmpfsInline::decode(attribute); }),
              LZFSEError(LZFSEError::decodeFailed{3001, 3000}));
    // Hostile sizes: a raw payload is compared, never allocated; LZFSE refuses.
    EXPECT_EQ(thrown<DecmpfsInlineError>([&] { DecmpfsInline::decode(withHeader(CompressionType::uncompressedAttr, ~0ull, {1})); }),
              DecmpfsInlineError(DecmpfsInlineError::truncatedPayload{INT64_MAX, 1}));
    // Only the kind matters here: thrown<LZFSEError> must complete without an exception escaping,
    // whatever counts the error carries.
    EXPECT_NO_THROW(thrown<LZFSEError>([&] { DecmpfsInline::decode(withHeader(CompressionType::lzfseAttr, ~0ull, {1})); }));
    // A bad header passes through unchanged.
    EXPECT_EQ(thrown<DecmpfsHeaderError>([&] { DecmpfsInline::decode(Bytes(10, 0)); }),
              DecmpfsHeaderError(DecmpfsHeaderError::insufficientBytes{16, 10}));
}

// The shared vector must parse as lzfseAttr with 3000 bytes and decode to the raw file stored
// beside it.
TEST(DecmpfsInlineTest, DecodesTheSharedVector)
{
    const auto dir = test::testDataDir() / "decmpfs";
    const Bytes attribute = test::readRawFile(dir / "inline-text-3k.decmpfs");
    EXPECT_EQ(DecmpfsHeader::parse(attribute), (DecmpfsHeader{CompressionType::lzfseAttr, 3000}));
    EXPECT_EQ(DecmpfsInline::decode(attribute), test::readRawFile(dir / "inline-text-3k.raw"));
}

}  // namespace
}  // namespace kelvane::engine
