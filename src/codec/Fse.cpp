// SPDX-License-Identifier: MIT
#include "codec/Fse.h"

#include <algorithm>
#include <array>
#include <bit>

namespace kelvane::codec {

namespace {

// Lays the states out per symbol (see spreadFseSymbols), straight into the
// caller's table: `make(symbol, bits)` gives a symbol's entry for a bit
// count, and each state gets that with its own delta.
template <typename Entry, typename Make>
bool spreadStates(std::span<const std::uint16_t> freq, std::span<Entry> states, Make make)
{
    using Delta = decltype(Entry::delta);
    const auto stateCount = static_cast<std::uint32_t>(states.size());
    const int stateZeros = std::countl_zero(stateCount);
    std::uint32_t next = 0;
    for (std::size_t symbol = 0; symbol < freq.size(); ++symbol) {
        const std::uint32_t f = freq[symbol];
        if (f == 0)
            continue;
        if (f > stateCount - next)
            return false;
        const int k = std::countl_zero(f) - stateZeros;  // stateCount <= f << k < 2 * stateCount
        const std::uint32_t j0 = ((2 * stateCount) >> k) - f;
        // The first j0 states (0 < j0 <= f) read k bits, the rest k - 1; with
        // b bits, state j moves to ((f + j) << b) - stateCount, which is 0 at
        // j0 and grows by 1 << b from state to state. Each symbol's entry for
        // each bit count is made once and copied with its delta set, in one
        // loop per bit count: a loop of one formula for both counts had no
        // test inside and mispredicted at fewer loop ends (simulated: 1.4%
        // fewer for the whole decoder), but cost the table-building 42M
        // decode instructions on the corpus against 25M, and was 0.3-2%
        // slower in 10 of 13 alternated pairs.
        Entry* const first = states.data() + next;
        const auto s = static_cast<unsigned>(symbol);
        Entry e = make(s, static_cast<unsigned>(k));
        e.delta = static_cast<Delta>((f << k) - stateCount);
        for (std::uint32_t j = 0; j < j0; ++j) {
            first[j] = e;
            e.delta = static_cast<Delta>(e.delta + (1 << k));
        }
        if (j0 < f) {  // j0 == f when f is a power of two (k may be 0 then)
            e = make(s, static_cast<unsigned>(k) - 1);
            e.delta = 0;
            for (std::uint32_t j = j0; j < f; ++j) {
                first[j] = e;
                e.delta = static_cast<Delta>(e.delta + (1 << (k - 1)));
            }
        }
        next += f;
    }
    std::fill(states.begin() + next, states.end(), make(0, 0));
    return true;
}

}  // namespace

bool spreadFseSymbols(std::span<const std::uint16_t> freq, std::span<FseTransition> states)
{
    return spreadStates(freq, states, [](unsigned symbol, unsigned bits) {
        return FseTransition{static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(bits), 0};
    });
}

bool buildFseDecodeTable(std::span<const std::uint16_t> freq, std::span<FseDecodeEntry> table)
{
    return spreadStates(freq, table, [](unsigned symbol, unsigned bits) {
        return FseDecodeEntry{0, static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(bits), (1u << bits) - 1};
    });
}

bool buildFseValueDecodeTable(std::span<const std::uint16_t> freq, std::span<const std::uint8_t> extraBits,
                              std::span<const std::uint32_t> baseValues, std::span<FseValueDecodeEntry> table)
{
    // Written in place rather than converted from a spread table: every block
    // builds three of these.
    return spreadStates(freq, table, [&](unsigned symbol, unsigned bits) {
        FseValueDecodeEntry e;
        e.valueBits = extraBits[symbol];
        e.totalBits = static_cast<std::uint8_t>(bits + e.valueBits);
        e.base = baseValues[symbol];
        return e;
    });
}

}  // namespace kelvane::codec
