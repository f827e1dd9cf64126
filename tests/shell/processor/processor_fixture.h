#pragma once
// A processor on the fake kernel, initialised with the test host's context and
// connected directly to a stand-in controller that keeps every message it gets.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_kernel.h"
#include "shell/processor/halvo_processor.h"
#include "tests/host/connection.h"
#include "tests/host/host_context.h"
#include "tests/host/memory_stream.h"
#include "tests/host/process_block.h"

namespace proctest {

struct Received {
    std::string id;
    std::string payload;
    bool hasPayload = false;
    std::thread::id thread = std::this_thread::get_id();  // where it was delivered
};

// The controller's connection point, as far as the processor can tell.
class PeerPoint : public vhost::HostObject<Steinberg::Vst::IConnectionPoint> {
public:
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint*) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint*) override {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override {
        Received r;
        if (message->getMessageID() != nullptr) r.id = message->getMessageID();
        const void* data = nullptr;
        Steinberg::uint32 size = 0;
        if (message->getAttributes() != nullptr &&
            message->getAttributes()->getBinary("json", data, size) == Steinberg::kResultOk) {
            r.payload.assign(static_cast<const char*>(data), size);
            r.hasPayload = true;
        }
        received.push_back(std::move(r));
        return Steinberg::kResultOk;
    }

    int count(const std::string& id) const {
        int n = 0;
        for (const Received& r : received) n += r.id == id ? 1 : 0;
        return n;
    }
    // The payload of the last message `id`; empty when none came.
    std::string last(const std::string& id) const {
        for (auto it = received.rbegin(); it != received.rend(); ++it) {
            if (it->id == id) return it->payload;
        }
        return std::string();
    }

    std::vector<Received> received;
};

class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::resetAll();
        processor = new halvo::HalvoProcessor(fake::api());
        ASSERT_EQ(processor->initialize(host.get()), Steinberg::kResultOk);
        connection = std::make_unique<vhost::Connection>(processor, peer.get(), vhost::ConnectionMode::Direct);
        ASSERT_EQ(connection->connect(), Steinberg::kResultOk);
    }
    void TearDown() override {
        connection.reset();
        processor->terminate();
        processor->release();
    }

    // setupProcessing, setActive(true) and setProcessing(true) at `rate`.
    void activate(vhost::ProcessBlock& block) {
        ASSERT_EQ(processor->setupProcessing(block.setup()), Steinberg::kResultOk);
        ASSERT_EQ(processor->setActive(true), Steinberg::kResultOk);
        processor->setProcessing(true);
    }

    // A message to the processor with an optional "json" payload.
    Steinberg::tresult send(const char* id, const std::string* payload) {
        vhost::Ref<vhost::Message> message = vhost::makeHost<vhost::Message>();
        message->setMessageID(id);
        if (payload != nullptr) {
            message->getAttributes()->setBinary("json", payload->data(), static_cast<Steinberg::uint32>(payload->size()));
        }
        return processor->notify(message.get());
    }
    Steinberg::tresult send(const char* id, const std::string& payload) { return send(id, &payload); }

    std::string state() {
        vhost::Ref<vhost::MemoryStream> stream = vhost::makeHost<vhost::MemoryStream>();
        EXPECT_EQ(processor->getState(stream.get()), Steinberg::kResultOk);
        return std::string(stream->bytes().begin(), stream->bytes().end());
    }
    Steinberg::tresult restore(const std::string& text, Steinberg::int32 readChunk = 0) {
        vhost::Ref<vhost::MemoryStream> stream =
            vhost::makeHost<vhost::MemoryStream>(std::vector<std::uint8_t>(text.begin(), text.end()));
        stream->setReadChunk(readChunk);
        return processor->setState(stream.get());
    }

    // Fake kernel slot of the processor's current instance.
    int slot() const { return static_cast<int>((processor->kernelEngine().instanceToken() - 1) % fake::SLOTS); }
    int pushes(std::uint32_t kind) const { return fake::countLog(processor->kernelEngine().instanceToken(), kind); }

    vhost::Ref<vhost::HostApplication> host = vhost::makeHost<vhost::HostApplication>();
    vhost::Ref<PeerPoint> peer = vhost::makeHost<PeerPoint>();
    halvo::HalvoProcessor* processor = nullptr;
    std::unique_ptr<vhost::Connection> connection;
};

}  // namespace proctest
