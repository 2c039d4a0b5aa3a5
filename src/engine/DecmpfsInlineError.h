// SPDX-License-Identifier: MIT
#pragma once

#include "engine/CompressionType.h"
#include "engine/TypedError.h"

namespace kelvane::engine {

// Failure of the inline attribute codec.
struct DecmpfsInlineCases {
    // payloadBytes counts the whole attribute, header included, as encodeLZFSE measures it. max
    // defaults to 3802.
    struct payloadTooLarge { std::int64_t payloadBytes = 0; std::int64_t max = 3802; };
    struct unsupportedCompressionType { CompressionType type = CompressionType::uncompressedAttr; };
    // needed is the header's size and got is the payload length after any storedV2 prefix.
    struct truncatedPayload { std::int64_t needed = 0; std::int64_t got = 0; };
    // Thrown when a storedV2 payload is empty or its first byte is not 0xFF.
    struct missingUncompressedV2Prefix {};
    // Stored bytes beyond the header's size: the header cuts the file short.
    struct payloadBeyondSize { std::int64_t size = 0; std::int64_t got = 0; };
    using Case = std::variant<payloadTooLarge, unsupportedCompressionType, truncatedPayload,
                              missingUncompressedV2Prefix, payloadBeyondSize>;

    static std::string describe(const payloadTooLarge& c);
    static std::string describe(const unsupportedCompressionType& c);
    static std::string describe(const truncatedPayload& c);
    // This case has no fields, so its text is just its name.
    static std::string describe(const missingUncompressedV2Prefix&) { return "missingUncompressedV2Prefix"; }
    static std::string describe(const payloadBeyondSize& c);
};

class DecmpfsInlineError : public TypedFailure<DecmpfsInlineCases> {
public:
    using TypedFailure::TypedFailure;
};

}  // namespace kelvane::engine
