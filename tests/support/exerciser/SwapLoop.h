// SPDX-License-Identifier: MIT
#pragma once

// Swaps one file with the engine again and again, as fast as it can, on a
// thread of its own, while other threads or programs use the file. A
// refusal (the file in use, changed meanwhile, or already as asked) is a
// turn lost, not a fault: the next turn asks for what the file needs now.
// Any other failure is kept, to be reported.

#include "engine/FileCompressionError.h"
#include "engine/FileCompressor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::test {

class SwapLoop {
public:
    enum class Mode {
        compressAndDecompress,
        compressOnly,  // the file's writers make it plain again
    };

    SwapLoop(std::filesystem::path path, Mode mode) : path_(std::move(path)), mode_(mode)
    {
        thread_ = std::thread([this] { loop(); });
    }
    ~SwapLoop() { stop(); }
    SwapLoop(const SwapLoop&) = delete;
    SwapLoop& operator=(const SwapLoop&) = delete;

    // Ends the loop after the turn under way.
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    std::uint64_t compressions() const { return compressions_.load(); }
    std::uint64_t decompressions() const { return decompressions_.load(); }
    std::uint64_t swaps() const { return compressions() + decompressions(); }
    std::uint64_t turns() const { return turns_.load(); }

    // Failures other than refusals, described, the first few of them.
    std::vector<std::string> unexpected() const
    {
        std::lock_guard lock(mutex_);
        return unexpected_;
    }

    // "812 turns: 40 compressions (80 ms each), 39 decompressions (30 ms each); refused: fileInUse 700 ..."
    std::string summary() const
    {
        std::lock_guard lock(mutex_);
        const auto mean = [](std::uint64_t total, std::uint64_t count) {
            return count ? " (" + std::to_string(total / count / 1000) + " ms each)" : std::string();
        };
        std::string out = std::to_string(turns()) + " turns: " + std::to_string(compressions()) + " compressions" +
                          mean(compressTime_, compressions()) + ", " + std::to_string(decompressions()) + " decompressions" +
                          mean(decompressTime_, decompressions()) + "; refused:";
        for (const auto& [kind, count] : refusals_)
            out += " " + kind + " " + std::to_string(count);
        if (refusals_.empty())
            out += " never";
        out += "; other failures " + std::to_string(otherFailures_);
        for (const auto& text : unexpected_)
            out += "\n  " + text;
        return out;
    }

    static bool isRefusal(engine::FileCompressionError::Kind kind)
    {
        using Kind = engine::FileCompressionError::Kind;
        return kind == Kind::fileInUse || kind == Kind::fileChangedDuringOperation || kind == Kind::alreadyCompressed ||
               kind == Kind::notCompressed || kind == Kind::compressionDidNotReduceSize;
    }

private:
    void loop()
    {
        using Kind = engine::FileCompressionError::Kind;
        const engine::FileCompressor compressor;
        bool compressNext = true;
        while (!stopping_) {
            ++turns_;
            try {
                const auto start = std::chrono::steady_clock::now();
                if (compressNext)
                    compressor.compressFile(path_);
                else
                    compressor.decompressFile(path_);
                const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
                (compressNext ? compressions_ : decompressions_)++;
                (compressNext ? compressTime_ : decompressTime_) += static_cast<std::uint64_t>(took.count());
                compressNext = mode_ == Mode::compressOnly || !compressNext;
            } catch (const engine::FileCompressionError& error) {
                if (error.kind() == Kind::alreadyCompressed && mode_ == Mode::compressAndDecompress)
                    compressNext = false;
                else if (error.kind() == Kind::notCompressed)
                    compressNext = true;
                if (isRefusal(error.kind()))
                    note(std::string(engine::caseName(error.kind())), "");
                else
                    note("", error.description());
            } catch (const std::exception& error) {
                note("", error.what());
            }
        }
    }

    void note(const std::string& refusal, const std::string& failure)
    {
        std::lock_guard lock(mutex_);
        if (!refusal.empty()) {
            ++refusals_[refusal];
            return;
        }
        ++otherFailures_;
        if (unexpected_.size() < 5)
            unexpected_.push_back(failure);
    }

    std::filesystem::path path_;
    Mode mode_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> compressions_{0}, decompressions_{0}, turns_{0};
    std::atomic<std::uint64_t> compressTime_{0}, decompressTime_{0};  // of the swaps made, in microseconds
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> refusals_;
    std::uint64_t otherFailures_ = 0;
    std::vector<std::string> unexpected_;
    std::thread thread_;
};

}  // namespace kelvane::test
