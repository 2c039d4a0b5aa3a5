// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelvane::codec {

// Wide copies move whole 16- or 32-byte chunks: the fast routines below may
// write up to kCopySlack bytes past the end of the copy (and the literal copy
// may read as far past its source). Callers use them only with that much room.
// One unconditional 16-byte chunk for the usual short copy, 32-byte chunks
// for long ones, and the masked bit pulls of BackwardBitReader together made
// decoding the 64 KiB test-vector chunks of the corpus 12-20% faster than plain
// 16-byte loops did.
inline constexpr std::size_t kCopySlack = 32;

inline void copy16(std::uint8_t* dst, const std::uint8_t* src)
{
    std::memcpy(dst, src, 16);
}

// Loads all 32 bytes before storing any: the source may overlap the target.
inline void copy32(std::uint8_t* dst, const std::uint8_t* src)
{
    std::uint8_t low[16], high[16];
    std::memcpy(low, src, 16);
    std::memcpy(high, src + 16, 16);
    std::memcpy(dst, low, 16);
    std::memcpy(dst + 16, high, 16);
}

inline void copyBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
    if (n != 0)
        std::memcpy(dst, src, n);
}

inline void copyLiteralsFast(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
    // Two chunks without a test: runs up to 32 bytes are nearly all of them,
    // and the branch on 16 was the decoder's costliest misprediction.
    copy16(dst, src);
    copy16(dst + 16, src + 16);
    if (n > 32) [[unlikely]] {
        std::uint8_t* const end = dst + n;
        dst += 32;
        src += 32;
        do {
            copy32(dst, src);
            dst += 32;
            src += 32;
        } while (dst < end);
    }
}

// Copies n bytes from `distance` bytes back (distance >= 1, the source may
// overlap the destination: a run repeats its pattern; or 0 with n = 0). n = 0
// needs no test of its own, which cost two instructions per triple (decode
// instructions on the corpus 648.8M -> 644.2M): it writes one or two chunks
// within the slack and stops.
inline void copyMatchFast(std::uint8_t* dst, std::size_t distance, std::size_t n)
{
    const std::uint8_t* from = dst - distance;
    std::uint8_t* const end = dst + n;
    if (distance >= 16) [[likely]] {
        // From 16 bytes back each chunk reads only bytes already in place.
        copy16(dst, from);
        copy16(dst + 16, from + 16);
        if (n <= 32) [[likely]]
            return;
        dst += 32;
        from += 32;
    }
    // Closer than 32 bytes back, lay the pattern down in growing pieces,
    // each written as one 32-byte chunk loaded before it is stored (its tail
    // is rewritten by the next piece). The distance back to `from` stays a
    // multiple of the pattern length, so `from` stays the source; once it
    // reaches 32, whole chunks no longer overlap. Growing only to 16 and
    // going on in 16-byte chunks, long runs took twice the chunks.
    for (auto piece = static_cast<std::size_t>(dst - from); piece < 32; piece = static_cast<std::size_t>(dst - from)) {
        copy32(dst, from);
        dst += piece;
        if (dst >= end)
            return;
    }
    do {
        copy32(dst, from);
        dst += 32;
        from += 32;
    } while (dst < end);
}

// As copyMatchFast, but writes exactly n bytes.
inline void copyMatchExact(std::uint8_t* dst, std::size_t distance, std::size_t n)
{
    const std::uint8_t* const from = dst - distance;
    std::size_t done = 0;
    if (n > kCopySlack) {
        done = n - kCopySlack;
        copyMatchFast(dst, distance, done);
    }
    for (; done < n; ++done)
        dst[done] = from[done];
}

}  // namespace kelvane::codec
