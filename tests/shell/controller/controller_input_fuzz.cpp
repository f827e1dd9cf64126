// Fuzz target: whatever a host or a peer may hand the controller. The first byte
// picks the door (state, component state, a processor message by id, a bank reply, a
// page text); the rest is the payload. One controller lives across inputs, as in a
// long session, and its own state must always read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/controller/halvo_controller.h"
#include "shell/documents/halvo_bridge_message.h"

namespace {

using namespace Steinberg;

// An IBStream over bytes that moves at most `chunk` bytes per call.
class Stream : public IBStream {
public:
    // The stream owns its bytes, so it does not depend on the fuzzer's buffer. A chunk of 0 lifts
    // the limit per call.
    Stream(std::vector<std::uint8_t> bytes, int32 chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // Counts are constant and release deletes nothing, because these objects live on the stack of
    // one fuzz call.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    // Returns kResultOk even at the end; a count of 0 in `got` is what tells the reader to stop.
    // With 100 bytes and a chunk of 37 the calls deliver 37, 37, 26 and then 0.
    tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override {
        std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), bytes_.size() - pos_);
        if (chunk_ > 0) take = std::min<std::size_t>(take, static_cast<std::size_t>(chunk_));
        if (take > 0) std::memcpy(buffer, bytes_.data() + pos_, take);  // an empty vector has no data
        pos_ += take;
        if (got) *got = static_cast<int32>(take);
        return kResultOk;
    }
    // Appends and reports how much it took, which may be less than asked, so a writer has to look
    // at `put`. The read position does not move.
    tresult PLUGIN_API write(void* buffer, int32 n, int32* put) override {
        std::size_t take = static_cast<std::size_t>(n);
        if (chunk_ > 0) take = std::min<std::size_t>(take, static_cast<std::size_t>(chunk_));
        bytes_.insert(bytes_.end(), static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + take);
        if (put) *put = static_cast<int32>(take);
        return kResultOk;
    }
    // No seeking: state has to be read from front to back.
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kNotImplemented; }
    tresult PLUGIN_API tell(int64*) override { return kNotImplemented; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    int32 chunk_;
};

class Attributes : public Vst::IAttributeList {
public:
    // Keeps the pointer without copying, so the bytes must outlive the message built on them.
    explicit Attributes(const std::uint8_t* d, std::size_t n) : data_(d), size_(n) {}
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API setInt(AttrID, int64) override { return kResultOk; }
    tresult PLUGIN_API getInt(AttrID, int64&) override { return kResultFalse; }
    tresult PLUGIN_API setFloat(AttrID, double) override { return kResultOk; }
    tresult PLUGIN_API getFloat(AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString(AttrID, const Vst::TChar*) override { return kResultOk; }
    tresult PLUGIN_API getString(AttrID, Vst::TChar*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API setBinary(AttrID, const void*, uint32) override { return kResultOk; }
    // "json" is the one attribute present. The pointer goes out in place, and the size may be 0
    // with a pointer that is not null.
    tresult PLUGIN_API getBinary(AttrID id, const void*& data, uint32& size) override {
        if (std::strcmp(id, "json") != 0) return kResultFalse;
        data = data_;
        size = static_cast<uint32>(size_);
        return kResultOk;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

class Message : public Vst::IMessage {
public:
    Message(const char* id, const std::uint8_t* d, std::size_t n) : id_(id), attributes_(d, n) {}
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    FIDString PLUGIN_API getMessageID() override { return id_; }
    void PLUGIN_API setMessageID(FIDString) override {}
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return &attributes_; }

private:
    const char* id_;
    Attributes attributes_;
};

// The last id is one the controller does not handle, so the refusal path gets input too.
const char* const kIds[] = {
    "halvo.runtimeBankResult", "halvo.diag.lifecycle",     "halvo.diag.transport",    "halvo.diag.signal",
    "halvo.diag.hostFacts",    "halvo.runtimeDiagnostics", "halvo.somethingElse",
};

// Made on the first input and never released, so state left by one input meets the next. It is
// initialized with a null host context and runs without a host.
halvo::HalvoController* controller() {
    static halvo::HalvoController* c = [] {
        auto* made = new halvo::HalvoController();
        made->initialize(nullptr);
        // A text for the page must at least look like a JSON object. Aborting is how the target
        // reports a broken rule to the fuzzer.
        made->setBridgeSink([](const std::string& text) {
            if (text.empty() || text.front() != '{' || text.back() != '}') std::abort();
        });
        return made;
    }();
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    halvo::HalvoController* c = controller();
    const std::uint8_t door = data[0];
    const std::uint8_t* rest = data + 1;
    const std::size_t n = size - 1;
    // The high four bits give 0 to 15, so chunks run from 0 to 555 in steps of 37. Byte 0x25 is
    // 37: 37 % 6 picks door 1, setComponentState, and 2 * 37 limits each read to 74 bytes.
    const auto chunk = static_cast<int32>((door >> 4) * 37);  // 0: whole reads
    switch (door % 6) {
        case 0: {
            Stream s(std::vector<std::uint8_t>(rest, rest + n), chunk);
            c->setState(&s);
            break;
        }
        case 1: {
            Stream s(std::vector<std::uint8_t>(rest, rest + n), chunk);
            c->setComponentState(&s);
            break;
        }
        case 2: {
            if (n < 1) break;
            Message m(kIds[rest[0] % (sizeof kIds / sizeof kIds[0])], rest + 1, n - 1);
            c->notify(&m);
            // A refused report must not take the place of a good one, so what is held is either
            // empty or passes the same check.
            if (!c->runtimeReport().empty() && !halvo::runtimeReportAcceptable(c->runtimeReport())) std::abort();
            break;
        }
        case 3:
            c->bankControl().adoptRuntimeBankReply(std::string(reinterpret_cast<const char*>(rest), n));
            break;
        case 4: {
            // A hosted bank would be fetched from the network: those texts stay out.
            halvo::BridgeMessage m;
            if (halvo::parseBridgeMessage(rest, n, m) && m.source == "hosted") break;
            c->handleBridgeMessage(rest, n);
            break;
        }
        default: {
            Vst::ParamID id = 0;
            // Channels run from -2 to 17 and controllers up to 255, so values outside the valid
            // ranges are tried too; the bus is 0 or 1.
            if (n >= 3) c->getMidiControllerAssignment(rest[0] % 2, static_cast<int16>(rest[1] % 20 - 2), rest[2], id);
            break;
        }
    }
    // What the controller holds must always save and read back.
    Stream saved({}, 0);
    // Reached after each door's work. Reading the saved bytes back also sets the state that the
    // next input starts from.
    if (c->getState(&saved) != kResultOk) std::abort();
    Stream again(saved.bytes(), 0);
    if (c->setState(&again) != kResultOk) std::abort();
    return 0;
}
