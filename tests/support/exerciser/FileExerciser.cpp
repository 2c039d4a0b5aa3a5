// SPDX-License-Identifier: MIT
#include "support/exerciser/FileExerciser.h"

#include "support/exerciser/GuardedCopy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kelvane::test {

namespace {

// Renders bytes as a quoted C-style string: a newline becomes \n, quotes and backslashes are
// escaped, and other bytes outside 0x20..0x7e become \xNN (so 0x07 becomes \x07). A run of file
// bytes therefore stays on one line of a failure message.
std::string printable(const std::uint8_t* bytes, std::size_t count)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t c = bytes[i];
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

// One byte as hex and as text; for example, 0x41 gives 0x41 "A". The 32-char buffer holds the
// longest form, such as 0x07 "\x07".
std::string byteText(std::uint8_t c)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%02x %s", c, printable(&c, 1).c_str());
    return text;
}

// Queried once and kept in a function-local static, since both mapped operations need it to align
// every mapping.
std::uint64_t pageSize()
{
    static const std::uint64_t size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

// The table is indexed by the enum's value, so its entries must stay in the same order as Kind and
// number kKinds.
const char* FileExerciser::name(Kind kind)
{
    static const char* const names[kKinds] = {
        "read",       "write",       "truncateUp", "truncateDown", "allocate",   "allocateKeepSize",
        "mappedRead", "mappedWrite", "fsync",      "reopen",       "checkWhole",
    };
    return names[static_cast<std::size_t>(kind)];
}

// Truncations show only their target size, which is kept in length; fsync and reopen show no
// range; the rest show offset+length, e.g. "#12 write 300+40 (size 256)".
std::string FileExerciser::Operation::text() const
{
    std::string out = "#" + std::to_string(index) + " " + name(kind);
    switch (kind) {
        case Kind::truncateUp:
        case Kind::truncateDown: out += " to " + std::to_string(length); break;
        case Kind::fsync:
        case Kind::reopen: break;
        default: out += " " + std::to_string(offset) + "+" + std::to_string(length); break;
    }
    if (synced)
        out += ", msync";
    return out + " (size " + std::to_string(sizeBefore) + ")";
}

// recent holds the operations done before the failing one, at most kRecent of them, as remember
// keeps them.
std::string FileExerciser::Failure::description() const
{
    std::string out = "seed " + std::to_string(seed) + ", operation " + operation.text() + ": " + what + "\n";
    out += "the " + std::to_string(recent.size()) + " operations before it:\n";
    for (const auto& before : recent)
        out += "  " + before.text() + "\n";
    return out;
}

// done counts every kind, including the opening and closing checkWhole and each reopen, while
// operations counts only those chosen by step, so the two totals differ.
std::string FileExerciser::Report::summary() const
{
    std::string out = "seed " + std::to_string(seed) + ": " + std::to_string(operations) + " operations (";
    for (std::size_t k = 0; k < kKinds; ++k)
        out += std::string(k ? ", " : "") + name(static_cast<Kind>(k)) + " " + std::to_string(done[k]);
    out += ", msync " + std::to_string(msyncs) + "), ";
    out += failure ? "FAILED at operation #" + std::to_string(failure->operation.index) : std::string("no failure");
    return out;
}

// awayRng_ has its own engine and seed, so drawing sleep lengths after a close does not advance
// rng_: the same seed yields the same operations whether or not awayAfterClose is set.
FileExerciser::FileExerciser(std::filesystem::path path, std::vector<std::uint8_t> initial, Options options)
    : path_(std::move(path)), model_(std::move(initial)), options_(options), rng_(options.seed),
      awayRng_(options.seed ^ 0x9e3779b97f4a7c15u)
{
}

FileExerciser::~FileExerciser() { close(); }

// Draws uniformly from 0 to bound-1 (below(70) gives 0 to 69). A bound of 0 returns 0 without
// touching rng_, so an empty range uses no draw.
std::uint64_t FileExerciser::below(std::uint64_t bound)
{
    return bound == 0 ? 0 : std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng_);
}

// The run opens the file, checks it whole against model_, then performs operations until the
// count, the stop flag or the deadline ends them. It reopens every reopenEvery operations and
// finishes with a second whole check. Any failure records itself in report_ through fail, which
// also closes the descriptor, so each early return just hands back report_.
FileExerciser::Report FileExerciser::run()
{
    report_ = {};
    report_.seed = options_.seed;
    recent_.clear();
    // The fields in order are index, kind, offset, length, sizeBefore and synced; the opening
    // check is numbered 0.
    Operation first{0, Kind::checkWhole, 0, model_.size(), model_.size(), false};
    if (!open()) {
        failCall(first, "open", errno);
        return report_;
    }
    if (!checkWhole(first))
        return report_;
    ++report_.done[static_cast<std::size_t>(Kind::checkWhole)];
    int sinceOpen = 0;
    std::uint64_t index = 1;
    for (; index <= options_.operations; ++index) {
        if ((options_.stop && options_.stop->load(std::memory_order_relaxed)) ||
            std::chrono::steady_clock::now() >= options_.deadline)
            break;
        if (options_.reopenEvery > 0 && sinceOpen == options_.reopenEvery) {
            Operation reopen{index, Kind::reopen, 0, 0, model_.size(), false};
            // close's errno is saved at once, and fd_ is cleared before failing, so fail's own
            // close does not close the descriptor a second time.
            const bool closed = ::close(fd_) == 0;
            const int error = errno;
            fd_ = -1;
            // close reports what the last flush could not write.
            if (!closed) {
                failCall(reopen, "close", error);
                return report_;
            }
            if (options_.awayAfterClose.count() > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(
                    0, options_.awayAfterClose.count())(awayRng_)));
            if (!open()) {
                failCall(reopen, "open", errno);
                return report_;
            }
            // After reopening only the size is compared; the bytes are checked by later reads and
            // by the final checkWhole.
            if (!checkSize(reopen, "opening again"))
                return report_;
            ++report_.done[static_cast<std::size_t>(Kind::reopen)];
            remember(reopen);
            sinceOpen = 0;
        }
        Operation op;
        op.index = index;
        op.sizeBefore = model_.size();
        if (!step(op))
            return report_;
        ++report_.operations;
        ++report_.done[static_cast<std::size_t>(op.kind)];
        remember(op);
        ++sinceOpen;
    }
    // Here index is one past the last completed operation, which is also the number of the
    // operation that never started when the stop flag or deadline ended the loop.
    Operation last{index, Kind::checkWhole, 0, model_.size(), model_.size(), false};
    if (checkWhole(last))
        ++report_.done[static_cast<std::size_t>(Kind::checkWhole)];
    close();
    return report_;
}

// Keeps a sliding window of the last kRecent operations for fail to copy; the whole-file checks
// are never added to it.
void FileExerciser::remember(const Operation& op)
{
    recent_.push_back(op);
    while (recent_.size() > kRecent)
        recent_.pop_front();
}

// Retries only on EINTR; on any other failure it returns false with errno still as open left it,
// which the callers pass to failCall.
bool FileExerciser::open()
{
    for (;;) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0 || errno != EINTR)
            return fd_ >= 0;
    }
}

// Can be called when no descriptor is open, as the destructor does after fail or run has already
// closed it.
void FileExerciser::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// The weights out of 70 are: read 18, write 18, truncate 8, allocate 3, allocateKeepSize 3,
// mappedRead 8, mappedWrite 9, fsync 3. On an empty file, a mapping draw (50 to 66) is turned into
// 20, a write.
bool FileExerciser::step(Operation& op)
{
    const std::uint64_t size = model_.size();
    const std::uint64_t maxLength = std::max<std::uint64_t>(1, options_.maxLength);
    const std::uint64_t maxSize = std::max(options_.maxSize, maxLength);
    // lengthUpTo(most) gives 1 to most, and still 1 when most is 0.
    const auto lengthUpTo = [&](std::uint64_t most) { return 1 + below(std::max<std::uint64_t>(1, most)); };
    // Weights out of 70; a mapping needs a byte to map, else it is a write.
    std::uint64_t pick = below(70);
    if (size == 0 && pick >= 50 && pick < 67)
        pick = 20;
    if (pick < 18) {
        op.kind = Kind::read;
        op.offset = below(size + 1);  // at the end too: nothing to read there
        op.length = lengthUpTo(maxLength);
    } else if (pick < 36) {
        op.kind = Kind::write;
        op.offset = below(std::min(size + maxLength / 2, maxSize));  // sometimes past the end, leaving a hole
        // The length is capped at maxSize - offset, so a write never makes the file longer than
        // maxSize; with size 100, maxLength 64 and maxSize 1000, offsets run from 0 to 131.
        op.length = lengthUpTo(std::min(maxLength, maxSize - op.offset));
    } else if (pick < 44) {
        const std::uint64_t target = below(maxSize + 1);
        // A target equal to the size counts as truncateUp and leaves the size unchanged.
        op.kind = target >= size ? Kind::truncateUp : Kind::truncateDown;
        op.length = target;
    } else if (pick < 50) {
        op.kind = pick < 47 ? Kind::allocate : Kind::allocateKeepSize;
        op.offset = below(std::min(size + maxLength / 2, maxSize));
        op.length = lengthUpTo(std::min(maxLength, maxSize - op.offset));
    } else if (pick < 67) {
        op.kind = pick < 58 ? Kind::mappedRead : Kind::mappedWrite;
        // The offset stays below the size and the length is at most size - offset, which keeps the
        // whole mapped range inside the file.
        op.offset = below(size);
        op.length = lengthUpTo(std::min(maxLength, size - op.offset));
        // Half the mapped writes are flushed with msync; mapped reads never are.
        op.synced = op.kind == Kind::mappedWrite && below(2) == 0;
    } else {
        op.kind = Kind::fsync;
    }
    // beforeEach sees the chosen operation before it runs, and the switch reads op.kind only after
    // that call.
    if (options_.beforeEach)
        options_.beforeEach(op);
    switch (op.kind) {
        case Kind::read: return doRead(op);
        case Kind::write: return doWrite(op);
        case Kind::truncateUp:
        case Kind::truncateDown: return doTruncate(op);
        case Kind::allocate:
        case Kind::allocateKeepSize: return doAllocate(op);
        case Kind::mappedRead: return doMappedRead(op);
        case Kind::mappedWrite: return doMappedWrite(op);
        case Kind::fsync: return doFsync(op);
        case Kind::reopen:
        case Kind::checkWhole: break;
    }
    return true;
}

// For index 12 the tag is "op12 ", and the byte at file offset o is tag[o % 5], so offset 7 holds
// '1' whatever offset the write began at.
std::vector<std::uint8_t> FileExerciser::pattern(std::uint64_t index, std::uint64_t offset, std::uint64_t length) const
{
    // Text that names its operation wherever it is cut, and compresses.
    const std::string tag = "op" + std::to_string(index) + " ";
    std::vector<std::uint8_t> out(length);
    for (std::uint64_t k = 0; k < length; ++k)
        out[k] = static_cast<std::uint8_t>(tag[(offset + k) % tag.size()]);
    return out;
}

// Appends to got, which the caller starts at 0, until want bytes have arrived or pread returns 0
// at the end of the file; EINTR is retried and any other error fails op.
bool FileExerciser::readAt(const Operation& op, std::uint8_t* into, std::size_t want, std::uint64_t offset,
                           std::size_t& got)
{
    while (got < want) {
        const ssize_t n = ::pread(fd_, into + got, want - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failCall(op, "pread", errno);
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool FileExerciser::doRead(const Operation& op)
{
    std::vector<std::uint8_t> buffer(op.length);
    std::size_t got = 0;
    if (!readAt(op, buffer.data(), op.length, op.offset, got))
        return false;
    const std::uint64_t size = model_.size();
    // The expected length stops at the model's end: with size 100, offset 90 and length 20 it is
    // 10, and at offset 100 it is 0.
    const std::uint64_t expected = op.offset < size ? std::min(op.length, size - op.offset) : 0;
    return compare(op, op.offset, buffer.data(), got, expected, "pread");
}

bool FileExerciser::doWrite(const Operation& op)
{
    const std::vector<std::uint8_t> data = pattern(op.index, op.offset, op.length);
    std::size_t put = 0;
    while (put < data.size()) {
        const ssize_t n = ::pwrite(fd_, data.data() + put, data.size() - put, static_cast<off_t>(op.offset + put));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failCall(op, "pwrite", errno);
        }
        // A return of 0 from pwrite is reported as a failure instead of being retried without end.
        if (n == 0)
            return fail(op, "pwrite wrote nothing at " + std::to_string(op.offset + put));
        put += static_cast<std::size_t>(n);
    }
    // Writing past the end leaves a hole that reads as zeros, so the model is grown with zeros
    // before the pattern is copied in.
    if (op.offset + op.length > model_.size())
        model_.resize(op.offset + op.length, 0);
    std::copy(data.begin(), data.end(), model_.begin() + static_cast<std::ptrdiff_t>(op.offset));
    return checkSize(op, "pwrite");
}

bool FileExerciser::doTruncate(const Operation& op)
{
    while (::ftruncate(fd_, static_cast<off_t>(op.length)) != 0) {
        if (errno != EINTR)
            return failCall(op, "ftruncate", errno);
    }
    // Growing fills the model with zeros, as a file extended by ftruncate reads as zeros there.
    model_.resize(op.length, 0);
    return checkSize(op, "ftruncate");
}

bool FileExerciser::doAllocate(const Operation& op)
{
    const bool keep = op.kind == Kind::allocateKeepSize;
    while (::fallocate(fd_, keep ? FALLOC_FL_KEEP_SIZE : 0, static_cast<off_t>(op.offset), static_cast<off_t>(op.length)) != 0) {
        if (errno != EINTR)
            return failCall(op, keep ? "fallocate(FALLOC_FL_KEEP_SIZE)" : "fallocate", errno);
    }
    // Allocation leaves existing bytes alone and new ones read as zeros, so the model can only
    // grow; with FALLOC_FL_KEEP_SIZE the size and the model stay as they are.
    if (!keep && op.offset + op.length > model_.size())
        model_.resize(op.offset + op.length, 0);
    return checkSize(op, "fallocate");
}

bool FileExerciser::doMappedRead(const Operation& op)
{
    // mmap needs a page-aligned file offset, so the mapping starts at the page holding op.offset:
    // with 4096-byte pages and offset 5000, start is 4096 and the copy begins 904 bytes in.
    const std::uint64_t start = op.offset & ~(pageSize() - 1);
    const std::size_t span = op.offset + op.length - start;
    void* mapped = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(start));
    if (mapped == MAP_FAILED)
        return failCall(op, "mmap", errno);
    std::vector<std::uint8_t> buffer(op.length);
    void* faulted = nullptr;
    // When copyCatchingSigbus returns false, faulted is taken as the address it stopped at and is
    // turned back into a file offset for the message.
    const bool copied = copyCatchingSigbus(buffer.data(), static_cast<std::uint8_t*>(mapped) + (op.offset - start), op.length, &faulted);
    ::munmap(mapped, span);
    // The mapping is already released here, so every path out of the method unmaps it.
    if (!copied)
        return fail(op, "SIGBUS reading the mapping, at file offset " +
                            std::to_string(start + static_cast<std::uint64_t>(static_cast<std::uint8_t*>(faulted) -
                                                                             static_cast<std::uint8_t*>(mapped))));
    return compare(op, op.offset, buffer.data(), buffer.size(), op.length, "the mapping");
}

bool FileExerciser::doMappedWrite(const Operation& op)
{
    const std::uint64_t start = op.offset & ~(pageSize() - 1);
    const std::size_t span = op.offset + op.length - start;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(start));
    if (mapped == MAP_FAILED)
        return failCall(op, "mmap", errno);
    const std::vector<std::uint8_t> data = pattern(op.index, op.offset, op.length);
    void* faulted = nullptr;
    // The bytes are the same pattern doWrite would use, so a mapped write also leaves its
    // operation's tag in the file.
    const bool copied = copyCatchingSigbus(static_cast<std::uint8_t*>(mapped) + (op.offset - start), data.data(), op.length, &faulted);
    int syncError = 0;
    // msync runs only when the copy succeeded and the operation was marked synced; its errno is
    // kept until after munmap.
    if (copied && op.synced && ::msync(mapped, span, MS_SYNC) != 0)
        syncError = errno;
    ::munmap(mapped, span);
    if (!copied)
        return fail(op, "SIGBUS writing the mapping, at file offset " +
                            std::to_string(start + static_cast<std::uint64_t>(static_cast<std::uint8_t*>(faulted) -
                                                                             static_cast<std::uint8_t*>(mapped))));
    if (syncError)
        return failCall(op, "msync", syncError);
    if (op.synced)
        ++report_.msyncs;
    // The model changes only once the copy and any msync have succeeded; a mapped write never
    // changes the size, so no checkSize follows.
    std::copy(data.begin(), data.end(), model_.begin() + static_cast<std::ptrdiff_t>(op.offset));
    return true;
}

bool FileExerciser::doFsync(const Operation& op)
{
    // fsync changes no content, so the model stays as it is and nothing is compared.
    while (::fsync(fd_) != 0) {
        if (errno != EINTR)
            return failCall(op, "fsync", errno);
    }
    return true;
}

// Compares the size from fstat with the model's size; `after` names, in the message, the call that
// came just before.
bool FileExerciser::checkSize(const Operation& op, const char* after)
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return failCall(op, "fstat", errno);
    if (static_cast<std::uint64_t>(st.st_size) == model_.size())
        return true;
    return fail(op, std::string("after ") + after + " fstat gives size " + std::to_string(st.st_size) + ", expected " +
                        std::to_string(model_.size()));
}

// Reads size + 1 bytes in 1 MiB chunks and expects one byte fewer in the last: for size 10 it asks
// for 11 and expects 10, so an eleventh byte shows up as a length mismatch. A short read ends the
// loop once its bytes have been compared.
bool FileExerciser::checkWhole(const Operation& op)
{
    if (!checkSize(op, "all before"))
        return false;
    // One byte more than expected, to see a file that is longer.
    constexpr std::size_t kChunk = 1u << 20;
    std::vector<std::uint8_t> buffer(kChunk);
    std::uint64_t offset = 0;
    const std::uint64_t size = model_.size();
    while (offset <= size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size + 1 - offset));
        std::size_t got = 0;
        if (!readAt(op, buffer.data(), want, offset, got))
            return false;
        const std::uint64_t expected = std::min<std::uint64_t>(want, size - offset);
        if (!compare(op, offset, buffer.data(), got, expected, "reading the whole file"))
            return false;
        if (got < want)
            break;
        // When the size is exactly 1 MiB, the first chunk reads 1 MiB; the second asks for 1 byte,
        // expects 0 and ends on the short read.
        offset += want;
    }
    return true;
}

bool FileExerciser::compare(const Operation& op, std::uint64_t offset, const std::uint8_t* got, std::size_t gotLength,
                            std::uint64_t expectedLength, const char* how)
{
    // The start is clamped to the model's end, so a read at or past the end gets a valid pointer
    // and has nothing to compare.
    const std::uint8_t* expected = model_.data() + std::min<std::uint64_t>(offset, model_.size());
    const std::size_t common = static_cast<std::size_t>(std::min<std::uint64_t>(gotLength, expectedLength));
    const auto differ = std::mismatch(got, got + common, expected);
    // Contents are compared over the common length first, so a wrong byte is reported before a
    // wrong length.
    if (differ.first != got + common) {
        const std::size_t at = static_cast<std::size_t>(differ.first - got);
        // At most 24 bytes are shown, never past the common length.
        const std::size_t shown = std::min<std::size_t>(24, common - at);
        // The first wrong byte, the run of bytes from there, and which
        // operation last wrote the bytes found (a tag names it).
        return fail(op, std::string(how) + ": byte " + std::to_string(offset + at) + " is " + byteText(got[at]) +
                            ", expected " + byteText(expected[at]) + "; from there the file has " +
                            printable(got + at, shown) + ", expected " + printable(expected + at, shown));
    }
    if (gotLength != expectedLength)
        return fail(op, std::string(how) + ": " + std::to_string(gotLength) + " bytes from offset " + std::to_string(offset) +
                            ", expected " + std::to_string(expectedLength) + " (expected size " +
                            std::to_string(model_.size()) + ")");
    return true;
}

// Records the failure with a copy of the recent window and closes the descriptor; every caller
// passes the false on upward, so the first failure ends the run.
bool FileExerciser::fail(const Operation& op, std::string what)
{
    Failure failure;
    failure.seed = options_.seed;
    failure.operation = op;
    failure.what = std::move(what);
    failure.recent.assign(recent_.begin(), recent_.end());
    report_.failure = std::move(failure);
    close();
    return false;
}

// The message is the call's name, strerror's text and the errno number, e.g. "pwrite failed: No
// space left on device (errno 28)".
bool FileExerciser::failCall(const Operation& op, const char* call, int error)
{
    return fail(op, std::string(call) + " failed: " + std::strerror(error) + " (errno " + std::to_string(error) + ")");
}

}  // namespace kelvane::test
