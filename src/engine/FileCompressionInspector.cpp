// SPDX-License-Identifier: MIT
#include "engine/FileCompressionInspector.h"

#include "engine/DecmpfsHeader.h"
#include "engine/LstatOrThrow.h"
#include "codec/LittleEndian.h"
#include "platform/CompressionRoads.h"
#include "platform/FileFlags.h"
#include "platform/FileSystem.h"
#include "platform/PosixError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kelvane::engine {

using Error = FileCompressionInspectionError;

namespace {

std::string sizeText(std::uint64_t size) { return std::to_string(size) + " bytes"; }

// What a stream that decodes into at most `size` bytes says of that size
// (`expected` names it in words): nothing when it ends exactly there (or does
// not decode at all: that is the data's damage, which reading reports), else
// the disagreement. Memory grows with what the stream really decodes to,
// never with a size a header announces.
std::optional<std::string> decodedSizeFault(const decmpfs::Codec& codec, std::span<const std::uint8_t> stream,
                                            std::uint64_t size, std::string_view what, const std::string& expected)
{
    // The headers' word, where the codec has one: a scan inspects every
    // file, and decoding a fork's last block cost five times its status.
    if (codec.announced) {
        const std::optional<std::uint64_t> announced = codec.announced(stream);
        if (!announced || *announced == size)
            return std::nullopt;
        return std::string(what) + " decodes to " + sizeText(*announced) + ", not " + expected;
    }
    constexpr std::size_t firstCapacity = 1 << 16;
    std::vector<std::uint8_t> out;
    for (std::uint64_t capacity = std::min<std::uint64_t>(size, firstCapacity);;
         capacity = std::min<std::uint64_t>(size, capacity * 8)) {
        out.resize(static_cast<std::size_t>(capacity));
        const decmpfs::DecodeResult result = codec.decode(out, stream);
        if (result.status == decmpfs::DecodeStatus::malformed)
            return std::nullopt;
        if (result.status == decmpfs::DecodeStatus::ok) {
            if (result.written == size)
                return std::nullopt;
            return std::string(what) + " decodes to " + sizeText(result.written) + ", not " + expected;
        }
        if (capacity == size)
            return std::string(what) + " decodes to more than " + expected;
    }
}

// The records of one compressed file, read through one descriptor of it
// where it opens (by path, each read resolved the path and its mount again:
// most of an inspection's time), else by path.
class Records {
public:
    explicit Records(const std::filesystem::path& url)
        : url_(url), fd_(platform::open(url, O_RDONLY | O_NOFOLLOW | O_NONBLOCK))
    {
    }

    // The file open here is the one `st` describes (a file renamed over the
    // name since is read again by the caller).
    bool isFileOf(const platform::FileStat& st) const
    {
        platform::FileStat now;
        return !fd_ || (platform::fstat(fd_.get(), now, false) == 0 && now.ino == st.ino && now.dev == st.dev);
    }

    ssize_t get(std::string_view name, void* value, std::size_t size, std::uint32_t position = 0) const
    {
        if (fd_)
            return platform::fgetxattr(fd_.get(), name, value, size, position, platform::XATTR_SHOWCOMPRESSION);
        return platform::getxattr(url_, name, value, size, position, platform::XATTR_SHOWCOMPRESSION);
    }

    // Fork bytes at `offset`, exactly `length` of them, or none.
    std::optional<std::vector<std::uint8_t>> forkBytes(std::uint64_t offset, std::size_t length) const
    {
        std::vector<std::uint8_t> bytes(length);
        if (offset > UINT32_MAX)
            return std::nullopt;
        const ssize_t got = get(platform::kResourceForkXattrName, bytes.data(), length, static_cast<std::uint32_t>(offset));
        if (got != static_cast<ssize_t>(length))
            return std::nullopt;
        return bytes;
    }

private:
    const std::filesystem::path& url_;
    platform::UniqueFd fd_;
};

// The whole "com.apple.decmpfs" value, or none when the file has none.
std::optional<std::vector<std::uint8_t>> decmpfsValue(const std::filesystem::path& url, const Records& records)
{
    const ssize_t size = records.get(platform::kDecmpfsXattrName, nullptr, 0);
    if (size < 0) {
        const int error = errno;
        if (error == ENOATTR)
            return std::nullopt;
        throw FileCompressionInspectionError(
            FileCompressionInspectionError::ioError{url, platform::PosixError("getxattr size", error).description()});
    }
    if (size == 0)
        return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
    const ssize_t got = records.get(platform::kDecmpfsXattrName, value.data(), value.size());
    if (got < 0) {
        // Removed by a change made since the size was read. Grown past that
        // size (ERANGE) is an error here, which inspect() answers by reading
        // the changed file again.
        const int error = errno;
        if (error == ENOATTR)
            return std::nullopt;
        throw FileCompressionInspectionError(
            FileCompressionInspectionError::ioError{url, platform::PosixError("getxattr read", error).description()});
    }
    value.resize(static_cast<std::size_t>(got));
    return value;
}

// Whether the stored data agrees with the header's size: an inline stream
// must decode to exactly that size; a fork must hold the number of blocks it
// needs and its last block decode to what is left of it. A header whose size
// is off would otherwise cut the file short or fail only when read. Only the
// attribute and at most the fork's table entries and last block are read.
std::optional<std::string> sizeFault(const Records& records, const DecmpfsHeader& header,
                                     std::span<const std::uint8_t> attribute, std::uint64_t forkLength)
{
    const decmpfs::CompressionRoad& road = decmpfs::compressionRoad(header.compressionType);
    const std::uint64_t size = header.uncompressedSize;
    if (!road.codec->decode || road.storage == decmpfs::Storage::elsewhere)
        return std::nullopt;
    if (size > decmpfs::maxLogicalSize)
        return "the header's " + sizeText(size) + " exceed the largest file the format holds";
    if (road.storage == decmpfs::Storage::attribute)
        return decodedSizeFault(*road.codec, attribute.subspan(DecmpfsHeader::byteCount), size, "the inline data",
                                "the header's " + sizeText(size));

    const std::uint64_t blocks = decmpfs::blockCount(size);
    const auto first = records.forkBytes(0, 4);
    if (!first)
        return std::nullopt;  // no fork to compare with: reading reports it
    const std::uint32_t table = le::load32(first->data());
    if (table % 4 != 0 || table < 4 || table > forkLength)
        return std::nullopt;  // no table at all: the fork's damage, which reading reports
    if (table != decmpfs::tableLength(size))
        return "the fork holds " + std::to_string(table / 4 - 1) + " blocks, the header's " + sizeText(size) +
               " need " + std::to_string(blocks);
    if (blocks == 0)
        return std::nullopt;
    const auto entries = records.forkBytes(4 * (blocks - 1), 8);
    if (!entries)
        return std::nullopt;
    const std::uint32_t start = le::load32(entries->data());
    const std::uint32_t end = le::load32(entries->data() + 4);
    if (decmpfs::checkTableEntry(start, end, forkLength) != decmpfs::TableFault::none)
        return std::nullopt;  // a damaged table: reading reports it
    const auto block = records.forkBytes(start, end - start);
    if (!block)
        return std::nullopt;
    const std::uint64_t last = size - decmpfs::blockSize * (blocks - 1);
    return decodedSizeFault(*road.codec, *block, last, "the fork's last block",
                            "the " + sizeText(last) + " the header's " + sizeText(size) + " leave it");
}

}  // namespace

FileCompressionInfo FileCompressionInspector::inspect(const std::filesystem::path& url) const
{
    // A file that changes under every one of three reads is being rewritten
    // in a loop: the third read's failure is then reported as it stands.
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        const platform::FileStat st = lstatOrThrow<Error>(url);
        try {
            return inspect(url, st);
        } catch (const Error&) {
            if (attempt == attempts)
                throw;
            // A file replaced or changed between the lstat and its attribute
            // reads (another program, or one of our own workers, compressed or
            // decompressed it meanwhile) is read again instead of being
            // reported as damaged or unreadable.
            platform::FileStat again;
            if (platform::lstat(url, again) == 0 && platform::sameVersion(again, st))
                throw;
        }
    }
}

FileCompressionInfo FileCompressionInspector::inspect(const std::filesystem::path& url,
                                                      const platform::FileStat& st) const
{
    const auto logicalSize = static_cast<std::uint64_t>(st.size);
    const auto blockBytes = static_cast<std::uint64_t>(st.blocks) * 512;

    if ((st.flags & platform::UF_COMPRESSED) == 0) {
        const bool candidate = st.nlink <= 1 && S_ISREG(st.mode) && st.size >= minimumCompressibleSize;
        const FileCompressionStatus status = candidate ? FileCompressionStatus(FileCompressionStatus::uncompressed{})
                                                       : FileCompressionStatus::incompressible{};
        return FileCompressionInfo{status, logicalSize, blockBytes};
    }

    if (st.damage)
        throw Error(Error::decmpfsHeaderInvalid{std::string("the stored data is damaged: ") + st.damage});
    const Records records(url);
    if (!records.isFileOf(st))
        throw Error(Error::ioError{url, "replaced while it was inspected"});
    const auto attribute = decmpfsValue(url, records);
    const ssize_t forkSize = records.get(platform::kResourceForkXattrName, nullptr, 0);
    const std::uint64_t stored =
        static_cast<std::uint64_t>(std::max<ssize_t>(forkSize, 0)) + (attribute ? attribute->size() : 0);
    const std::uint64_t physicalSize = std::max(stored, blockBytes);
    if (!attribute)
        throw Error(Error::decmpfsHeaderMissingDespiteFlag{});

    try {
        const DecmpfsHeader header = DecmpfsHeader::parse(*attribute);
        if (auto fault = sizeFault(records, header, *attribute, static_cast<std::uint64_t>(std::max<ssize_t>(forkSize, 0))))
            throw Error(Error::decmpfsHeaderInvalid{std::move(*fault)});
        return FileCompressionInfo{FileCompressionStatus::compressed{header.compressionType, header.uncompressedSize},
                                   logicalSize, physicalSize};
    } catch (const DecmpfsHeaderError& error) {
        const auto* unknown = error.as<DecmpfsHeaderError::unknownCompressionType>();
        if (unknown && unknown->rawValue == datalessCompressionType)
            return FileCompressionInfo{FileCompressionStatus::datalessCloud{}, logicalSize, physicalSize};
        throw Error(Error::decmpfsHeaderInvalid{error.description()});
    }
}

std::optional<std::vector<std::uint8_t>>
FileCompressionInspector::readDecmpfsAttribute(const std::filesystem::path& url) const
{
    return decmpfsValue(url, Records(url));
}

}  // namespace kelvane::engine
