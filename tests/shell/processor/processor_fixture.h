#pragma once
// A processor on the fake kernel, initialised with the test host's context and
// connected directly to a stand-in controller that keeps every message it gets.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/processor/halvo_processor.h"
#include "tests/host/connection.h"
#include "tests/host/host_context.h"
#include "tests/host/memory_stream.h"
#include "tests/host/process_block.h"
#include "tests/host/recording_peer.h"
#include "tests/shell/processor/engine/fake_kernel.h"

namespace proctest {

// The controller's connection point, as far as the processor can tell.
using PeerPoint = vhost::RecordingPeer;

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
