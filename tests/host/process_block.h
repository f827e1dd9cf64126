#pragma once
// What a host hands to IAudioProcessor::process, built in setup so that the
// calls themselves touch no heap (a test may count heap calls around process).
//
// ParameterChanges / ParamValueQueue / EventList have fixed capacities (named
// below); adding past them is refused with kResultFalse, as a host's full list
// would be. ProcessBlock owns 32-bit channel buffers for every audio bus of the
// component, the two parameter-change lists, the two event lists and a
// ProcessContext, and fills ProcessData to point at them.

#include <array>
#include <memory>
#include <vector>

#include "tests/host/host_object.h"
#include "vst3/abi/ivstaudioprocessor.h"
#include "vst3/abi/ivstcomponent.h"
#include "vst3/abi/ivsteditcontroller.h"

namespace vhost {

// Points per parameter per block: more than one change per few samples of a
// 1024-frame block is beyond what hosts send.
constexpr int kMaxQueuePoints = 128;
// Parameters changed in one block.
constexpr int kMaxParameterQueues = 64;
// Events per block per list: a dense chord burst on every channel.
constexpr int kMaxEvents = 1024;

class ParamValueQueue : public Embedded<Steinberg::Vst::IParamValueQueue> {
public:
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return count_; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    // Points keep ascending offsets: a point at an offset already present
    // replaces that point's value; one before the last is refused.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    void reset(Steinberg::Vst::ParamID id) {
        id_ = id;
        count_ = 0;
    }

private:
    struct Point {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };
    Steinberg::Vst::ParamID id_ = Steinberg::Vst::kNoParamId;
    Steinberg::int32 count_ = 0;
    std::array<Point, kMaxQueuePoints> points_{};
};

class ParameterChanges : public Embedded<Steinberg::Vst::IParameterChanges> {
public:
    Steinberg::int32 PLUGIN_API getParameterCount() override { return count_; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    // The queue of id, made when absent; null when the list is full.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    // Test side: one point for id at offset.
    bool add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, Steinberg::Vst::ParamValue value);
    void clear() { count_ = 0; }

private:
    Steinberg::int32 count_ = 0;
    std::array<ParamValueQueue, kMaxParameterQueues> queues_;
};

class EventList : public Embedded<Steinberg::Vst::IEventList> {
public:
    Steinberg::int32 PLUGIN_API getEventCount() override { return count_; }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;

    // Test side: note events on bus 0.
    bool noteOn(Steinberg::int32 offset, Steinberg::int16 pitch, float velocity, Steinberg::int32 noteId = -1,
                Steinberg::int16 channel = 0);
    bool noteOff(Steinberg::int32 offset, Steinberg::int16 pitch, Steinberg::int32 noteId = -1,
                 Steinberg::int16 channel = 0);
    void clear() { count_ = 0; }

private:
    Steinberg::int32 count_ = 0;
    std::array<Steinberg::Vst::Event, kMaxEvents> events_{};
};

class ProcessBlock {
public:
    // Buffers for every audio bus of component, each maxFrames long, and the
    // setup process() will run with.
    ProcessBlock(Steinberg::Vst::IComponent* component, Steinberg::int32 maxFrames,
                 Steinberg::Vst::SampleRate sampleRate = 48000.0,
                 Steinberg::int32 processMode = Steinberg::Vst::kRealtime);

    Steinberg::Vst::ProcessSetup& setup() { return setup_; }

    // The ProcessData for the next frames frames (at most maxFrames): output
    // buffers cleared to a marker value so untouched samples show, inputs silent,
    // the context's sample position where the last block ended. Call it once per
    // block, then process(), then advance() (or use run()).
    Steinberg::Vst::ProcessData& prepare(Steinberg::int32 frames);
    // Moves the context on by the prepared frames and clears the input lists.
    void advance();
    // prepare, process, advance: the result of process.
    Steinberg::tresult run(Steinberg::Vst::IAudioProcessor* processor, Steinberg::int32 frames);

    ParameterChanges& inputChanges() { return inChanges_; }
    ParameterChanges& outputChanges() { return outChanges_; }
    EventList& inputEvents() { return inEvents_; }
    EventList& outputEvents() { return outEvents_; }
    Steinberg::Vst::ProcessContext& context() { return context_; }
    Steinberg::Vst::ProcessData& data() { return data_; }

    Steinberg::int32 outputBusCount() const { return static_cast<Steinberg::int32>(outBuses_.size()); }
    Steinberg::int32 outputChannels(Steinberg::int32 bus) const;
    // Borrowed view of one output channel of the last prepared block.
    const float* output(Steinberg::int32 bus, Steinberg::int32 channel) const;
    // Largest magnitude over every output channel of the last block; a sample
    // still holding the marker (never written) counts as infinity.
    double outputPeak() const;

    // What prepare() writes into every output sample before process.
    static constexpr float kUnwritten = 1.0e30f;

private:
    struct Bus {
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };
    static void makeBuses(Steinberg::Vst::IComponent* component, Steinberg::Vst::BusDirection dir,
                          Steinberg::int32 maxFrames, std::vector<Bus>& buses,
                          std::vector<Steinberg::Vst::AudioBusBuffers>& records);

    Steinberg::int32 maxFrames_;
    Steinberg::int32 frames_ = 0;
    Steinberg::Vst::ProcessSetup setup_{};
    std::vector<Bus> inBuses_, outBuses_;
    std::vector<Steinberg::Vst::AudioBusBuffers> inRecords_, outRecords_;
    ParameterChanges inChanges_, outChanges_;
    EventList inEvents_, outEvents_;
    Steinberg::Vst::ProcessContext context_{};
    Steinberg::Vst::ProcessData data_{};
};

}  // namespace vhost
