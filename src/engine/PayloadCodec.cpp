// SPDX-License-Identifier: MIT
#include "engine/PayloadCodec.h"

#include <algorithm>

namespace kelvane::engine::PayloadCodec {
namespace {

// Kept per thread, so each thread's count is its own and needs no lock. It grows by the whole
// input on every encode attempt, including those that give up over budget.
thread_local std::uint64_t encodedBytes = 0;

}  // namespace

std::optional<std::size_t> encodeWithin(const Codec& codec, std::span<const std::uint8_t> data,
                                        std::span<std::uint8_t> destination, std::size_t budget)
{
    // Empty input gives an empty stream without calling the codec, so even a codec with no encoder
    // succeeds on it.
    if (data.empty())
        return 0;
    if (!codec.encode)
        throw LZFSEError(LZFSEError::encodeFailed{});
    const std::size_t bound = codec.encodeBound(data.size());
    // The encoder is offered the smallest of the destination, the codec's bound and the budget. A
    // zero return with less than the bound offered means the stream did not fit, reported as none.
    // With the full bound offered the stream must fit, so zero there throws.
    const std::size_t room = std::min({destination.size(), bound, budget});
    encodedBytes += data.size();
    const std::size_t written = codec.encode(destination.first(room), data);
    if (written != 0)
        return written;
    if (room < bound)
        return std::nullopt;
    throw LZFSEError(LZFSEError::encodeFailed{});
}

std::size_t encodeInto(const Codec& codec, std::span<const std::uint8_t> data, std::span<std::uint8_t> destination)
{
    // The budget is the whole destination. A destination shorter than the bound that the stream
    // outgrows therefore throws instead of returning none.
    const std::optional<std::size_t> written = encodeWithin(codec, data, destination, destination.size());
    if (!written)
        throw LZFSEError(LZFSEError::encodeFailed{});
    return *written;
}

std::uint64_t bytesEncodedOnThisThread() { return encodedBytes; }

std::vector<std::uint8_t> encode(const Codec& codec, std::span<const std::uint8_t> data)
{
    if (data.empty())
        return {};
    // Sized to the codec's bound, so the encoder always gets full room, then shrunk to the
    // stream's length.
    std::vector<std::uint8_t> out(codec.encodeBound(data.size()));
    out.resize(encodeInto(codec, data, out));
    return out;
}

std::optional<LZFSEError> decodeFailure(const decmpfs::DecodeResult& result, std::size_t expectedBytes)
{
    // A stream that goes on past the destination is as damaged as one that
    // ends short of it: either way the header's size is not the file's.
    const bool malformed = result.status == decmpfs::DecodeStatus::malformed;
    if (result.status == decmpfs::DecodeStatus::ok && result.written == expectedBytes)
        return std::nullopt;
    // A stream that goes on is counted as one byte more: its full length is
    // never decoded (its first bytes filled the destination).
    const std::size_t got = malformed ? 0
                            : result.status == decmpfs::DecodeStatus::destinationFull ? expectedBytes + 1
                                                                                      : result.written;
    return LZFSEError(LZFSEError::decodeFailed{static_cast<std::int64_t>(expectedBytes), static_cast<std::int64_t>(got)});
}

void decodeInto(const Codec& codec, std::span<const std::uint8_t> data, std::span<std::uint8_t> destination)
{
    // Nothing is decoded into an empty destination, so the stream is not looked at.
    if (destination.empty())
        return;
    if (!codec.decode)
        throw LZFSEError(LZFSEError::decodeFailed{static_cast<std::int64_t>(destination.size()), 0});
    if (auto failure = decodeFailure(codec.decode(destination, data), destination.size()))
        throw *failure;
}

std::vector<std::uint8_t> decode(const Codec& codec, std::span<const std::uint8_t> data, std::uint64_t expectedSize)
{
    if (expectedSize == 0)
        return {};
    // Checked before the vector below is allocated, so a damaged header's size allocates nothing.
    if (expectedSize > maxDecodedSize)
        throw LZFSEError(LZFSEError::decodeFailed{saturatingCount(expectedSize), 0});
    std::vector<std::uint8_t> out(expectedSize);
    decodeInto(codec, data, out);
    return out;
}

}  // namespace kelvane::engine::PayloadCodec
