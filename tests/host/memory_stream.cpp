/*
 * Copies bytes between the caller and a growing vector at one position shared by read, write and
 * seek. A transfer is cut to the chunk limit and to the data or room left, and a short or empty
 * one still returns kResultOk, so the caller has to look at the reported count. Seek keeps the
 * position from 0 to kMaxPosition, which lets write add to it without overflow.
 */
#include "tests/host/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vhost {

using namespace Steinberg;

namespace {
// The largest position a stream accepts: far beyond any state, small enough that
// growing the vector to it is a plain allocation failure rather than overflow.
constexpr int64 kMaxPosition = std::numeric_limits<int32>::max();
}  // namespace

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    ++readCalls_;
    // Zeroed first so that a refused call also reports a count.
    if (numBytesRead) *numBytesRead = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
    const int64 size = static_cast<int64>(bytes_.size());
    // With 8 bytes, position 6 and a request for 5, n is 2; at or past the end it is 0.
    int64 n = pos_ < size ? std::min<int64>(numBytes, size - pos_) : 0;
    if (readChunk_ > 0) n = std::min<int64>(n, readChunk_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += n;
    if (numBytesRead) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    ++writeCalls_;
    if (numBytesWritten) *numBytesWritten = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
    int64 n = numBytes;
    if (writeChunk_ > 0) n = std::min<int64>(n, writeChunk_);
    // Capacity counts from the start of the stream, not from this call: capacity 5 at position 3
    // leaves room for 2.
    const int64 room = writeCapacity_ > static_cast<std::size_t>(pos_)
                           ? static_cast<int64>(std::min<std::size_t>(writeCapacity_ - pos_, kMaxPosition))
                           : 0;
    n = std::min(n, room);
    n = std::min(n, kMaxPosition - pos_);
    if (n > 0) {
        const std::size_t end = static_cast<std::size_t>(pos_ + n);
        // Grows only when needed, so overwriting in the middle keeps the bytes after it.
        if (bytes_.size() < end) bytes_.resize(end, 0);
        std::memcpy(bytes_.data() + pos_, buffer, static_cast<std::size_t>(n));
        pos_ += n;
    }
    if (numBytesWritten) *numBytesWritten = static_cast<int32>(n);
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    switch (mode) {
        case IBStream::kIBSeekSet: base = 0; break;
        case IBStream::kIBSeekCur: base = pos_; break;
        case IBStream::kIBSeekEnd: base = static_cast<int64>(bytes_.size()); break;
        // An unknown mode leaves the position where it was.
        default: return kInvalidArgument;
    }
    // base and pos are both bounded by int64, but their sum is checked before it is formed.
    if ((pos > 0 && base > kMaxPosition - pos) || base + pos < 0) return kInvalidArgument;
    pos_ = base + pos;
    if (result) *result = pos_;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = pos_;
    return kResultOk;
}

}  // namespace vhost
