// SPDX-License-Identifier: MIT
#include "engine/DecmpfsInline.h"

#include "engine/PayloadCodec.h"

namespace kelvane::engine::DecmpfsInline {
namespace {

// The payload is the file's bytes as they stand, so its length must equal the header's size
// exactly. For example, size 5 with a 7-byte payload throws payloadBeyondSize{5, 7}, and with a
// 3-byte payload throws truncatedPayload.
std::vector<std::uint8_t> storedPrefix(std::span<const std::uint8_t> payload, std::uint64_t size)
{
    if (payload.size() < size)
        throw DecmpfsInlineError(DecmpfsInlineError::truncatedPayload{
            saturatingCount(size), static_cast<std::int64_t>(payload.size())});
    // Extra bytes mean the header's size would cut the file short, so they are refused rather than
    // dropped.
    if (payload.size() > size)
        throw DecmpfsInlineError(DecmpfsInlineError::payloadBeyondSize{
            static_cast<std::int64_t>(size), static_cast<std::int64_t>(payload.size())});
    // Here payload.size() equals size, so the whole payload is returned.
    return {payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(size)};
}

}  // namespace

// The header and the LZFSE stream together form the attribute value.
std::vector<std::uint8_t> encodeLZFSE(std::span<const std::uint8_t> data)
{
    const std::vector<std::uint8_t> stream = PayloadCodec::encode(codec, data);
    std::vector<std::uint8_t> attribute = DecmpfsHeader::encode(compressionType, data.size());
    attribute.insert(attribute.end(), stream.begin(), stream.end());
    // The limit applies to the header plus the stream, since both are stored in the one attribute.
    if (attribute.size() > maxPayloadBytes)
        throw DecmpfsInlineError(DecmpfsInlineError::payloadTooLarge{
            static_cast<std::int64_t>(attribute.size()), static_cast<std::int64_t>(maxPayloadBytes)});
    return attribute;
}

std::vector<std::uint8_t> decode(std::span<const std::uint8_t> attribute)
{
    const DecmpfsHeader header = DecmpfsHeader::parse(attribute);
    const std::uint64_t size = header.uncompressedSize;
    const auto payload = attribute.subspan(DecmpfsHeader::byteCount);
    const decmpfs::CompressionRoad& road = decmpfs::compressionRoad(header.compressionType);
    // Both refusals below build the same error, and only when one is thrown.
    const auto unsupported = [&] {
        return DecmpfsInlineError(DecmpfsInlineError::unsupportedCompressionType{header.compressionType});
    };
    // A type whose data is kept outside the attribute cannot be decoded from the attribute alone.
    if (road.storage != decmpfs::Storage::attribute)
        throw unsupported();
    switch (road.codec->coding) {
    case decmpfs::Coding::lzfse:
        // The header's size is passed to the codec as the expected decoded length.
        return PayloadCodec::decode(*road.codec, payload, size);
    case decmpfs::Coding::storedV2:
        // A storedV2 payload starts with one 0xFF byte, which is dropped before the length check.
        // So size 3 needs 4 payload bytes.
        if (payload.empty() || payload[0] != 0xFF)
            throw DecmpfsInlineError(DecmpfsInlineError::missingUncompressedV2Prefix{});
        return storedPrefix(payload.subspan(1), size);
    case decmpfs::Coding::stored:
        return storedPrefix(payload, size);
    case decmpfs::Coding::zlib:
    case decmpfs::Coding::lzvn:
    case decmpfs::Coding::none:
        // Read by the file system; the engine never writes them, so never proves them.
        break;
    }
    // Reached by the three codings that break out of the switch, and by any value the switch does
    // not list.
    throw unsupported();
}

}  // namespace kelvane::engine::DecmpfsInline
