// SPDX-License-Identifier: MIT
#include "platform/FileHandle.h"

#include "platform/DecmpfsForkReader.h"
#include "platform/DecmpfsFormat.h"
#include "platform/DecmpfsRecord.h"
#include "platform/InodeRecords.h"
#include "platform/KelvanefsMount.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kelvane::platform {

// The reading strategy behind a FileHandle, chosen once by ofDescriptor. Its defaults close
// nothing and return 0, hint size 0, count as decoding and report no damage, so a subclass
// overrides only what applies to it.
class FileHandle::Source {
public:
    virtual ~Source() = default;
    virtual ssize_t read(std::span<std::uint8_t> into) = 0;
    virtual int close() { return 0; }
    // Bytes the whole file is expected to hold, for reserving.
    virtual std::uint64_t sizeHint() const { return 0; }
    virtual bool decodes() const { return true; }
    virtual const char* damage() const { return nullptr; }
    // Positional block read (see FileHandle::readBlock).
    virtual ssize_t readBlock(std::uint64_t, std::span<std::uint8_t>) const
    {
        // FailedSource does not override this, so its block reads fail with EIO whatever error its
        // sequential reads report.
        errno = EIO;
        return -1;
    }
};

namespace {

using inode::Ref;

constexpr const char* kLinuxDecmpfsAttribute = "user.com.apple.decmpfs";
constexpr const char* kLinuxForkAttribute = "user.com.apple.ResourceFork";
// Growth step readToEnd uses when the buffer still has room to fill.
constexpr std::size_t kReadToEndChunk = 1 << 20;
// Caps the reservation taken from sizeHint at 256 MiB, so a large recorded size is not reserved up
// front.
constexpr std::uint64_t kMaxReserve = 256u << 20;

class DescriptorSource final : public FileHandle::Source {
public:
    DescriptorSource(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    ssize_t read(std::span<std::uint8_t> into) override
    {
        // Retries only on EINTR; an end of file (0) or any other error is returned to the caller
        // unchanged.
        for (;;) {
            const ssize_t got = ::read(fd_.get(), into.data(), into.size());
            if (got >= 0 || errno != EINTR)
                return got;
        }
    }
    int close() override { return fd_.close(); }
    std::uint64_t sizeHint() const override { return size_; }
    bool decodes() const override { return false; }
    ssize_t readBlock(std::uint64_t index, std::span<std::uint8_t> into) const override
    {
        // Positional: block `index` begins at index * blockSize, and at most one block is read,
        // even if `into` is larger.
        const std::size_t want = std::min<std::size_t>(into.size(), decmpfs::blockSize);
        return inode::preadFully(fd_.get(), into.data(), want, static_cast<off_t>(index * decmpfs::blockSize));
    }

private:
    UniqueFd fd_;
    std::uint64_t size_;
};

class MemorySource final : public FileHandle::Source {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    ssize_t read(std::span<std::uint8_t> into) override
    {
        // position_ never passes bytes_.size(), so the subtraction cannot wrap; at the end `take`
        // is 0, which reports end of file.
        const std::size_t take = std::min(into.size(), bytes_.size() - position_);
        if (take)
            std::memcpy(into.data(), bytes_.data() + position_, take);
        position_ += take;
        return static_cast<ssize_t>(take);
    }
    std::uint64_t sizeHint() const override { return bytes_.size(); }
    ssize_t readBlock(std::uint64_t index, std::span<std::uint8_t> into) const override
    {
        const std::uint64_t start = index * decmpfs::blockSize;
        // With 64 KiB blocks and 100 000 bytes, block 1 starts at 65536 and takes 34464 bytes, and
        // block 2 returns 0.
        if (start >= bytes_.size())
            return 0;
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>({into.size(), decmpfs::blockSize, bytes_.size() - start}));
        std::memcpy(into.data(), bytes_.data() + start, take);
        return static_cast<ssize_t>(take);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// A compressed file whose data cannot be had: every read fails the same way.
class FailedSource final : public FileHandle::Source {
public:
    // `damage` is kept only as a pointer and handed back by damage(); `error` becomes errno on
    // every read.
    explicit FailedSource(int error, const char* damage = nullptr) : error_(error), damage_(damage) {}
    ssize_t read(std::span<std::uint8_t>) override
    {
        errno = error_;
        return -1;
    }
    const char* damage() const override { return damage_; }

private:
    int error_;
    const char* damage_;
};

// Serves a fork-stored compressed file through a DecmpfsForkReader whose read callback captures
// `this`. It is created only through make_unique here, so that pointer stays valid.
class ForkSource final : public FileHandle::Source {
public:
    // The fork begins the data stream of `fd`; appended bytes may follow it.
    ForkSource(UniqueFd fd, std::uint32_t type, std::uint64_t size, const inode::State& state)
        : fd_(std::move(fd)), size_(size + state.appendedLength),
          reader_(decmpfs::DecmpfsForkReader::ofDataStream(
              type, size, state, [this](void* into, std::size_t length, std::uint64_t offset) {
                  return inode::preadFully(fd_.get(), into, length, static_cast<off_t>(offset));
              }))
    {
    }
    // The fork is held in memory (it came from an attribute).
    ForkSource(std::vector<std::uint8_t> fork, std::uint32_t type, std::uint64_t size)
        : fork_(std::move(fork)), size_(size),
          reader_(type, size, fork_.size(), [this](void* into, std::size_t length, std::uint64_t offset) {
              // An offset at or past the end of the in-memory fork reads as 0 bytes rather than
              // failing.
              if (offset > fork_.size())
                  return ssize_t{0};
              const std::size_t take = std::min<std::size_t>(length, fork_.size() - offset);
              if (take)
                  std::memcpy(into, fork_.data() + offset, take);
              return static_cast<ssize_t>(take);
          })
    {
    }

    // Must succeed before any read; compressedSource turns a failure into a FailedSource that
    // carries this errno.
    bool open() { return reader_.open(); }
    ssize_t read(std::span<std::uint8_t> into) override { return reader_.read(into); }
    // The file as read is cut into 64 KiB blocks: the decoded ones, then what
    // another program appended, so the block that holds the end of the
    // decoded bytes may go on with the first appended ones.
    ssize_t readBlock(std::uint64_t index, std::span<std::uint8_t> into) const override
    {
        // Example, assuming blockLength(1) is 34464: decoded size 100 000 plus 50 000 appended
        // makes size_ 150 000. Block 1 decodes 34464 bytes, then takes 31072 appended bytes from
        // appended offset 0. Block 2 reads only appended bytes, from offset 31072, 18928 of them.
        const std::uint64_t start = index * decmpfs::blockSize;
        if (start >= size_)
            return 0;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - start, decmpfs::blockSize));
        // A short buffer is refused rather than truncated, since a block may need the full `want`
        // bytes.
        if (into.size() < want) {
            errno = EINVAL;
            return -1;
        }
        std::size_t done = 0;
        if (index < reader_.blocks()) {
            if (!reader_.readBlock(static_cast<std::size_t>(index), into))
                return -1;
            done = reader_.blockLength(static_cast<std::size_t>(index));
        }
        while (done < want) {
            const ssize_t got = reader_.readAppendedAt(into.subspan(done, want - done),
                                                       start + done - reader_.logicalSize());
            // Fewer appended bytes than size_ counted means the file shrank after opening; a short
            // block would hide that, so the read fails.
            if (got <= 0) {
                if (got == 0)
                    errno = EIO;  // the appended bytes went away under us
                return -1;
            }
            done += static_cast<std::size_t>(got);
        }
        return static_cast<ssize_t>(done);
    }
    // A fork read from an attribute has no descriptor to close.
    int close() override { return fd_ ? fd_.close() : 0; }
    std::uint64_t sizeHint() const override { return size_; }

private:
    UniqueFd fd_;
    std::vector<std::uint8_t> fork_;
    std::uint64_t size_;
    // Declared after fd_ and fork_, so those are built first: the second constructor passes
    // fork_.size() to this member's constructor.
    decmpfs::DecmpfsForkReader reader_;
};

// Parses the decmpfs header. Inline types are decoded whole into a MemorySource; fork types decode
// from the data stream or from the fork attribute. Any failure still yields a handle, one whose
// reads fail.
std::unique_ptr<FileHandle::Source> compressedSource(UniqueFd fd, const inode::State& state)
{
    const Ref ref = Ref::ofFd(fd.get());
    std::vector<std::uint8_t> record;
    // A missing or unreadable record is reported as EIO, whatever errno the attribute read left.
    if (inode::rawGetAll(ref, kLinuxDecmpfsAttribute, record) != 0)
        return std::make_unique<FailedSource>(EIO);
    const auto header = decmpfs::readHeader(record);
    if (!header)
        return std::make_unique<FailedSource>(EIO);

    if (decmpfs::isInlineType(header->type)) {
        std::vector<std::uint8_t> bytes;
        if (!decmpfs::decodeInline(*header, std::span(record).subspan(decmpfs::headerSize), bytes))
            return std::make_unique<FailedSource>(EIO);
        return std::make_unique<MemorySource>(std::move(bytes));
    }
    if (!decmpfs::isForkType(header->type))
        return std::make_unique<FailedSource>(EIO);

    std::unique_ptr<ForkSource> source;
    // Only this branch takes over `fd`; with the fork in an attribute the decoded bytes come from
    // memory alone.
    if (state.forkInData) {
        source = std::make_unique<ForkSource>(std::move(fd), header->type, header->size, state);
    } else {
        std::vector<std::uint8_t> fork;
        if (inode::rawGetAll(ref, kLinuxForkAttribute, fork) != 0)
            return std::make_unique<FailedSource>(EIO);
        source = std::make_unique<ForkSource>(std::move(fork), header->type, header->size);
    }
    if (!source->open())
        return std::make_unique<FailedSource>(errno);
    return source;
}

}  // namespace

FileHandle::FileHandle(std::unique_ptr<Source> source) : source_(std::move(source)) {}
FileHandle::FileHandle(FileHandle&&) noexcept = default;
FileHandle& FileHandle::operator=(FileHandle&&) noexcept = default;
FileHandle::~FileHandle() = default;

std::optional<FileHandle> FileHandle::openForReading(const std::filesystem::path& path)
{
    const auto below = pathForCalls(path);
    if (!below)
        return std::nullopt;
    // A failed open gives an empty UniqueFd, which ofDescriptor turns into nullopt while keeping
    // open's errno.
    return ofDescriptor(UniqueFd(::open(below->c_str(), O_RDONLY | O_CLOEXEC)));
}

std::optional<FileHandle> FileHandle::reopenForReading(int fd)
{
    return ofDescriptor(inode::reopen(Ref::ofFd(fd), O_RDONLY));
}

// Picks the source. For a compressed file: damaged fails every read, written over reads the stream
// as stored, anything else is decoded. An uncompressed file whose stream holds the fork reads as
// empty; any other file reads as stored.
std::optional<FileHandle> FileHandle::ofDescriptor(UniqueFd fd)
{
    if (!fd)
        return std::nullopt;
    inode::State state;
    if (inode::readState(Ref::ofFd(fd.get()), state) != 0)
        return std::nullopt;
    if (state.compressed) {
        // Never a byte of a fork that is not the recorded one: a program's
        // bytes read as they are, damage fails every read.
        inode::StoredVerdict verdict{};
        if (inode::judgeFork(Ref::ofFd(fd.get()), state, verdict) != 0)
            return std::nullopt;
        if (verdict == inode::StoredVerdict::damaged)
            return FileHandle(std::make_unique<FailedSource>(EIO, state.damage ? state.damage : inode::kForkNotRecorded));
        if (verdict != inode::StoredVerdict::writtenOver)
            return FileHandle(compressedSource(std::move(fd), state));
        const auto size = static_cast<std::uint64_t>(state.dataStreamSize());
        return FileHandle(std::make_unique<DescriptorSource>(std::move(fd), size));
    }
    if (state.forkInData)  // the stream is the fork; the data fork is empty
        return FileHandle(std::make_unique<MemorySource>(std::vector<std::uint8_t>{}));
    const auto size = static_cast<std::uint64_t>(state.dataStreamSize());
    return FileHandle(std::make_unique<DescriptorSource>(std::move(fd), size));
}

ssize_t FileHandle::read(std::span<std::uint8_t> into)
{
    if (!source_) {
        errno = EBADF;
        return -1;
    }
    return source_->read(into);
}

// Makes a single read call, so fewer than `count` bytes do not mean the end; `out` is shrunk to
// what arrived.
int FileHandle::read(std::size_t count, std::vector<std::uint8_t>& out)
{
    out.resize(count);
    const ssize_t got = read(std::span(out));
    if (got < 0) {
        out.clear();
        return -1;
    }
    out.resize(static_cast<std::size_t>(got));
    return 0;
}

// Example: a 3 MiB MemorySource reserves 3 MiB, fills it in one read, and the probe then reads 0.
// The exact-size buffer is never regrown just to learn that the end was reached.
int FileHandle::readToEnd(std::vector<std::uint8_t>& out)
{
    out.clear();
    if (source_)
        out.reserve(static_cast<std::size_t>(std::min(source_->sizeHint(), kMaxReserve)));
    // A 64 KiB stack buffer, so checking for more bytes does not grow `out`.
    std::uint8_t probe[65536];
    for (;;) {
        const std::size_t before = out.size();
        if (before == out.capacity()) {
            // Full as expected: a small read tells whether more follows.
            const ssize_t got = read(std::span(probe));
            // On failure `out` keeps the bytes read before it.
            if (got <= 0)
                return got < 0 ? -1 : 0;
            out.insert(out.end(), probe, probe + got);
            continue;
        }
        // Grows to the full reserved capacity, or by 1 MiB past what was read once that capacity
        // is used up.
        out.resize(std::max(out.capacity(), before + kReadToEndChunk));
        const ssize_t got = read(std::span(out).subspan(before));
        if (got < 0) {
            // Drops the unfilled tail so `out` holds only bytes actually read.
            out.resize(before);
            return -1;
        }
        out.resize(before + static_cast<std::size_t>(got));
        if (got == 0)
            return 0;
    }
}

// For a fork-stored file this includes appended bytes; a FailedSource reports 0.
std::uint64_t FileHandle::size() const { return source_ ? source_->sizeHint() : 0; }

bool FileHandle::decodes() const { return source_ && source_->decodes(); }

const char* FileHandle::damage() const { return source_ ? source_->damage() : nullptr; }

ssize_t FileHandle::readBlock(std::uint64_t index, std::span<std::uint8_t> into) const
{
    if (!source_) {
        errno = EBADF;
        return -1;
    }
    return source_->readBlock(index, into);
}

int FileHandle::close()
{
    if (!source_) {
        errno = EBADF;
        return -1;
    }
    const int result = source_->close();
    // Reset even when close fails, so every later call sees EBADF rather than a half-closed
    // source.
    source_.reset();
    return result;
}

namespace {

// nullopt means opening failed, and errno still holds the reason.
int readToEnd(std::optional<FileHandle> handle, std::vector<std::uint8_t>& out)
{
    if (!handle)
        return -1;
    return handle->readToEnd(out);
}

}  // namespace

int readWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out)
{
    return readToEnd(FileHandle::openForReading(path), out);
}

int readWholeFile(int fd, std::vector<std::uint8_t>& out)
{
    return readToEnd(FileHandle::reopenForReading(fd), out);
}

}  // namespace kelvane::platform
