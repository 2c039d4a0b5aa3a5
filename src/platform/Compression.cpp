// SPDX-License-Identifier: MIT
#include "platform/Compression.h"

#include "codec/LzfseDecoder.h"
#include "codec/LzfseEncoder.h"

namespace kelvane::platform {

std::size_t compressionEncodeBuffer(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src)
{
    // An empty input returns 0 before reaching the encoder, so 0 means either nothing to encode or
    // no fit.
    if (src.empty())
        return 0;
    return codec::lzfseEncode(src, dst);
}

// Takes (dst, src), the reverse of the codec's order, to match the Decoder and Encoder pointer
// types of the compression road table.
DecodeResult compressionDecodeBuffer(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src)
{
    return codec::lzfseDecode(src, dst);
}

std::optional<std::uint64_t> compressionAnnouncedLength(std::span<const std::uint8_t> src)
{
    return codec::lzfseAnnouncedLength(src);
}

}  // namespace kelvane::platform
