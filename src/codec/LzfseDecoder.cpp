// SPDX-License-Identifier: MIT
#include "codec/LzfseDecoder.h"

#include "codec/BitStream.h"
#include "codec/Fse.h"
#include "codec/LittleEndian.h"
#include "codec/LzfseBlockHeader.h"
#include "codec/LzvnDecoder.h"
#include "codec/MatchCopy.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace kelvane::codec {
namespace {

// Where decoded bytes go: [begin, end) is the whole destination, `out` the
// next byte to write. Matches may reach back to `begin` (earlier blocks).
struct Output {
    std::uint8_t* begin;
    std::uint8_t* out;
    std::uint8_t* end;

    std::size_t produced() const { return static_cast<std::size_t>(out - begin); }
    std::size_t room() const { return static_cast<std::size_t>(end - out); }
};

enum class BlockOutcome { done, destinationFull, malformed };

// The L, M and D tables as one: the M and D states are numbered on from the
// end of the table before them, so one base address reaches all three. Kept
// as three tables, each one's address was held in memory and loaded again
// for every triple (decode instructions on the corpus 685M -> 677M). The
// masks of the bit counts lie beside the entries, reached from the same base.
inline constexpr std::size_t kMStatesFrom = kFseLStates;
inline constexpr std::size_t kDStatesFrom = kFseLStates + kFseMStates;

struct LmdTable {
    std::array<FseValueDecodeEntry, kFseLStates + kFseMStates + kFseDStates> entries;
    std::array<std::uint32_t, 32> masks;  // of 0 to 31 bits
};
// A pull takes at most a D state's 8 bits and 15 extra bits (L and M take
// fewer): always a count the masks cover.
static_assert(std::countr_zero(unsigned{kFseDStates}) +
                  *std::max_element(kLzfseDExtraBits.begin(), kLzfseDExtraBits.end()) <
              32);

bool buildLmdTable(const LzfseBlockHeader& h, LmdTable& table)
{
    const std::span<FseValueDecodeEntry> all(table.entries);
    if (!buildFseValueDecodeTable(h.lFreq, kLzfseLExtraBits, kLzfseLBaseValues, all.first(kFseLStates)) ||
        !buildFseValueDecodeTable(h.mFreq, kLzfseMExtraBits, kLzfseMBaseValues, all.subspan(kMStatesFrom, kFseMStates)) ||
        !buildFseValueDecodeTable(h.dFreq, kLzfseDExtraBits, kLzfseDBaseValues, all.subspan(kDStatesFrom)))
        return false;
    for (std::size_t s = kMStatesFrom; s < kDStatesFrom; ++s)
        all[s].delta = static_cast<std::uint16_t>(all[s].delta + kMStatesFrom);
    for (std::size_t s = kDStatesFrom; s < all.size(); ++s)
        all[s].delta = static_cast<std::uint16_t>(all[s].delta + kDStatesFrom);
    for (unsigned n = 0; n < table.masks.size(); ++n)
        table.masks[n] = (1u << n) - 1;
    return true;
}

inline std::uint32_t decodeValue(const LmdTable& table, std::size_t& state, BackwardBitReader& bits)
{
    const FseValueDecodeEntry& e = table.entries[state];
    const std::uint32_t pulled = bits.pull(e.totalBits, table.masks[e.totalBits]);
    state = std::size_t{e.delta} + std::size_t{pulled >> e.valueBits};
    return e.base + (pulled & table.masks[e.valueBits]);
}

// Indexed by the table itself and a state of std::size_t with an unsigned
// delta: the state goes straight into the addressing of each load from it.
// Through a pointer and with 32-bit states, each literal took an address
// computation first, one more step between a state and the next.
using LiteralTable = std::array<FseDecodeEntry, kFseLiteralStates>;

inline std::uint8_t decodeLiteral(const LiteralTable& table, std::size_t& state, BackwardBitReader& bits)
{
    const FseDecodeEntry& e = table[state];
    state = std::size_t{e.delta} + std::size_t{bits.pull(e.bits, e.mask)};
    return e.symbol;
}

// Decodes the literal stream into `literals` (room for the padded count plus
// kCopySlack bytes, which are zeroed for the wide copies). Its loads may
// reach below its payload into the header: literals that take no bits at all
// come with an empty payload.
bool decodeLiterals(const std::uint8_t* block, const ParsedLzfseBlockHeader& parsed, std::uint8_t* literals)
{
    const LzfseBlockHeader& h = parsed.header;
    const std::uint32_t padded = (h.literalCount + 3) & ~3u;
    if (padded != 0) {
        LiteralTable table;
        if (!buildFseDecodeTable(h.literalFreq, table))
            return false;
        BackwardBitReader bits;
        if (!bits.init(block, block + parsed.headerBytes + h.literalPayloadBytes, h.literalFinalBits))
            return false;
        std::size_t s0 = h.literalStates[0], s1 = h.literalStates[1];
        std::size_t s2 = h.literalStates[2], s3 = h.literalStates[3];
        // Four interleaved states, 10 bits each at most: one refill per group.
        for (std::uint32_t i = 0; i < padded; i += 4) {
            if (!bits.refill())
                return false;
            literals[i + 0] = decodeLiteral(table, s0, bits);
            literals[i + 1] = decodeLiteral(table, s1, bits);
            literals[i + 2] = decodeLiteral(table, s2, bits);
            literals[i + 3] = decodeLiteral(table, s3, bits);
        }
    }
    std::memset(literals + padded, 0, kCopySlack);
    return true;
}

BlockOutcome decodeLzfseBlock(const std::uint8_t* block, const ParsedLzfseBlockHeader& parsed, Output& o)
{
    const LzfseBlockHeader& h = parsed.header;
    alignas(16) std::uint8_t literals[kLzfseMaxLiteralsPerBlock + kCopySlack];
    if (!decodeLiterals(block, parsed, literals))
        return BlockOutcome::malformed;
    // The L/M/D stream lies wholly in its own payload, and must start right
    // even in a block with no triples to read from it.
    BackwardBitReader bits;
    const std::uint8_t* const lmdBegin = block + parsed.headerBytes + h.literalPayloadBytes;
    if (!bits.init(lmdBegin, lmdBegin + h.lmdPayloadBytes, h.lmdFinalBits))
        return BlockOutcome::malformed;
    if (h.matchCount == 0)
        return BlockOutcome::done;

    LmdTable table;
    if (!buildLmdTable(h, table))
        return BlockOutcome::malformed;

    std::size_t lState = h.lState, mState = h.mState + kMStatesFrom, dState = h.dState + kDStatesFrom;
    const std::uint8_t* lit = literals;
    std::size_t literalsLeft = h.literalCount;
    std::size_t distance = 0;  // D = 0 repeats the previous distance within the block
    // The output as an offset `at` from `begin` rather than a pointer: the
    // checks below compare offsets, so each needs an addition or two and
    // fewer values held beside them in memory (decode instructions on the
    // corpus in 64 KiB chunks 693M -> 685M). They are held in locals: every
    // byte stored may alias `o` and `h`, so read through them they were
    // loaded again on each triple.
    std::uint8_t* const begin = o.begin;
    const std::size_t capacity = static_cast<std::size_t>(o.end - o.begin);
    std::size_t at = o.produced();
    const auto malformed = [&] {
        o.out = begin + at;
        return BlockOutcome::malformed;
    };
    for (std::uint32_t n = h.matchCount; n != 0; --n) {
        // L, M and D take at most 14 + 17 + 23 = 54 bits: one refill per triple.
        if (!bits.refill()) return malformed();
        const std::size_t l = decodeValue(table, lState, bits);
        const std::size_t m = decodeValue(table, mState, bits);
        const std::size_t d = decodeValue(table, dState, bits);
        // Must compile without a branch: as one, it mispredicted on 40% of
        // the triples whose distance was new or repeated at random. GCC 12
        // makes this plain choice a conditional move, two instructions where
        // the masks and ors written out before took five (check the
        // disassembly for a cmov when the compiler changes).
        distance = d != 0 ? d : distance;
        if (l > literalsLeft) return malformed();
        literalsLeft -= l;
        const std::size_t matchAt = at + l;
        // Past what is out, or 0 with a match to copy (a triple without one
        // may still not name a distance beyond the output). The first test
        // alone sees valid triples through.
        if (distance - 1 >= matchAt && (distance | m) != 0) return malformed();

        std::uint8_t* const out = begin + at;
        if (matchAt + m + kCopySlack <= capacity) [[likely]] {
            copyLiteralsFast(out, lit, l);
            copyMatchFast(out + l, distance, m);
            lit += l;
            at = matchAt + m;
            continue;
        }
        // Close to the end of the destination: exact copies.
        const std::size_t room = capacity - at;
        if (room < l + m) {
            const std::size_t literalPart = l < room ? l : room;
            copyBytes(out, lit, literalPart);
            copyMatchExact(out + literalPart, distance, room - literalPart);
            o.out = o.end;
            return BlockOutcome::destinationFull;
        }
        copyBytes(out, lit, l);
        copyMatchExact(out + l, distance, m);
        lit += l;
        at = matchAt + m;
    }
    o.out = begin + at;
    return BlockOutcome::done;
}

// A `bvxn` block ends where its declared `n` bytes do: its instructions must
// produce exactly that many. A destination that ends first stops it full.
DecodeStatus decodeLzvnBlock(std::span<const std::uint8_t> payload, std::uint32_t n, Output& o)
{
    const std::size_t limit = std::min<std::size_t>(n, o.room());
    const DecodeResult r = lzvnDecode(payload, {o.begin, o.out + limit}, o.produced());
    o.out += r.written;
    if (r.status == DecodeStatus::ok && r.written != n)
        return DecodeStatus::malformed;  // ended short of its size
    if (r.status == DecodeStatus::destinationFull && limit == n)
        return DecodeStatus::malformed;  // goes on past its size
    return r.status;
}

// The block at the start of `block` (the rest of the input): its kind, the
// decoded size it announces and the bytes it takes; none when its header is
// malformed or it runs past the input. Payloads are not looked at.
struct BlockFrame {
    std::uint32_t magic = 0;
    std::uint32_t rawBytes = 0;
    std::size_t headerBytes = 0;
    std::size_t payloadBytes = 0;
    std::optional<ParsedLzfseBlockHeader> lzfse;  // of a bvx1 or bvx2 block

    std::size_t size() const { return headerBytes + payloadBytes; }
};

std::optional<BlockFrame> frameOf(std::span<const std::uint8_t> block)
{
    if (block.size() < 4)
        return std::nullopt;
    BlockFrame frame;
    frame.magic = le::load32(block.data());
    switch (frame.magic) {
    case kMagicEndOfStream:
        frame.headerBytes = 4;
        return frame;
    case kMagicRaw:
        if (block.size() < 8)
            return std::nullopt;
        frame.rawBytes = le::load32(block.data() + 4);
        frame.headerBytes = 8;
        frame.payloadBytes = frame.rawBytes;
        break;
    case kMagicLzvn:
        if (block.size() < 12)
            return std::nullopt;
        frame.rawBytes = le::load32(block.data() + 4);
        frame.headerBytes = 12;
        frame.payloadBytes = le::load32(block.data() + 8);
        break;
    case kMagicLzfseV1:
    case kMagicLzfseV2:
        frame.lzfse = frame.magic == kMagicLzfseV1 ? parseLzfseBlockHeaderV1(block) : parseLzfseBlockHeaderV2(block);
        if (!frame.lzfse)
            return std::nullopt;  // the parse also checks that both payloads fit
        frame.rawBytes = frame.lzfse->header.rawBytes;
        frame.headerBytes = frame.lzfse->headerBytes;
        frame.payloadBytes = std::size_t{frame.lzfse->header.literalPayloadBytes} + frame.lzfse->header.lmdPayloadBytes;
        return frame;
    default:
        return std::nullopt;
    }
    if (block.size() - frame.headerBytes < frame.payloadBytes)
        return std::nullopt;
    return frame;
}

}  // namespace

DecodeResult lzfseDecode(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst)
{
    Output o{dst.data(), dst.data(), dst.data() + dst.size()};
    const auto result = [&](DecodeStatus status) { return DecodeResult{status, o.produced()}; };
    for (std::size_t pos = 0;;) {
        const std::optional<BlockFrame> frame = frameOf(src.subspan(pos));
        if (!frame) return result(DecodeStatus::malformed);
        const std::uint8_t* block = src.data() + pos;
        switch (frame->magic) {
        case kMagicEndOfStream:
            return result(DecodeStatus::ok);

        case kMagicRaw: {
            const std::uint32_t n = frame->rawBytes;
            if (n > o.room()) {
                copyBytes(o.out, block + 8, o.room());
                o.out = o.end;
                return result(DecodeStatus::destinationFull);
            }
            copyBytes(o.out, block + 8, n);
            o.out += n;
            break;
        }

        case kMagicLzvn: {
            const DecodeStatus status =
                decodeLzvnBlock(src.subspan(pos + frame->headerBytes, frame->payloadBytes), frame->rawBytes, o);
            if (status != DecodeStatus::ok) return result(status);
            break;
        }

        default:  // bvx1, bvx2
            switch (decodeLzfseBlock(block, *frame->lzfse, o)) {
            case BlockOutcome::done: break;
            case BlockOutcome::destinationFull: return result(DecodeStatus::destinationFull);
            case BlockOutcome::malformed: return result(DecodeStatus::malformed);
            }
            break;
        }
        pos += frame->size();
    }
}

std::optional<std::uint64_t> lzfseAnnouncedLength(std::span<const std::uint8_t> src)
{
    std::uint64_t total = 0;
    for (std::size_t pos = 0;;) {
        const std::optional<BlockFrame> frame = frameOf(src.subspan(pos));
        if (!frame)
            return std::nullopt;
        if (frame->magic == kMagicEndOfStream)
            return total;
        total += frame->rawBytes;
        pos += frame->size();
    }
}

}  // namespace kelvane::codec
