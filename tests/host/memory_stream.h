#pragma once
// MemoryStream: an IBStream over a byte vector, for state round trips.
//
// A real host's stream may move fewer bytes per call than asked (a socket, a
// chunked file). setReadChunk(n) / setWriteChunk(n) make every read or write move
// at most n bytes (0 = no limit), so a test shows a plug-in loops on short counts
// instead of treating one call as the whole transfer. setWriteCapacity(n) makes
// the stream full after n bytes in all: writes then move nothing, like a full disk.
//
// Seeking past the end is allowed; a read there gets 0 bytes and a write fills
// the gap with zeros. A position below 0 is refused with kInvalidArgument.

#include <cstdint>
#include <vector>

#include "tests/host/host_object.h"
#include "vst3/abi/ibstream.h"

namespace vhost {

class MemoryStream : public HostObject<Steinberg::IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

    void setReadChunk(Steinberg::int32 n) { readChunk_ = n; }
    void setWriteChunk(Steinberg::int32 n) { writeChunk_ = n; }
    void setWriteCapacity(std::size_t n) { writeCapacity_ = n; }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    Steinberg::int64 position() const { return pos_; }
    void rewind() { pos_ = 0; }
    // How many read and write calls the plug-in made (to see it looped).
    int readCalls() const { return readCalls_; }
    int writeCalls() const { return writeCalls_; }

private:
    std::vector<std::uint8_t> bytes_;
    Steinberg::int64 pos_ = 0;
    Steinberg::int32 readChunk_ = 0;
    Steinberg::int32 writeChunk_ = 0;
    std::size_t writeCapacity_ = SIZE_MAX;
    int readCalls_ = 0;
    int writeCalls_ = 0;
};

}  // namespace vhost
