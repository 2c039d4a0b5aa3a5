// SPDX-License-Identifier: MIT
#pragma once

#include "fs/MountFixture.h"

#include "engine/FileCompressionError.h"
#include "engine/FileCompressor.h"

#include <string>

namespace kelvane::fs::test {

// Compresses `path` once no program holds it: asked again while it is in
// use, since a close through the mount may reach the daemon a moment later.
// Empty when it was compressed, else why not (the last failure).
inline std::string compressOnceFree(const Path& path)
{
    std::string failure;
    bool compressed = false;
    waitFor([&] {
        try {
            engine::FileCompressor{}.compressFile(path);
            compressed = true;
            return true;
        } catch (const engine::FileCompressionError& error) {
            failure = error.description();
            return error.kind() != engine::FileCompressionError::Kind::fileInUse;
        }
    });
    return compressed ? std::string() : failure;
}

}  // namespace kelvane::fs::test
