/*
 * Supplies the buffers, parameter queues, event lists and transport a plug-in sees in one process
 * call. A test queues input, then run calls prepare, the plug-in and advance in that order:
 * prepare resets what the plug-in writes, and advance moves the transport and empties the input
 * lists. Output therefore stays readable until the next prepare, while queued input lasts for one
 * block. The queues and lists have fixed limits and refuse an entry beyond them.
 */
#include "tests/host/process_block.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

// ---- ParamValueQueue

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= count_) return kInvalidArgument;
    sampleOffset = points_[static_cast<std::size_t>(index)].offset;
    value = points_[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    if (sampleOffset < 0) return kInvalidArgument;
    if (count_ > 0) {
        Point& last = points_[static_cast<std::size_t>(count_ - 1)];
        // Offsets must not go back, so the last point is also the latest; the instrument's gain
        // relies on that.
        if (sampleOffset < last.offset) return kInvalidArgument;
        // With points at 0 and 10, adding another at 10 overwrites index 1, while one at 5 is
        // refused. This comes before the limit check, so a full queue can still take a new value
        // at its last offset.
        if (sampleOffset == last.offset) {
            last.value = value;
            index = count_ - 1;
            return kResultOk;
        }
    }
    if (count_ >= kMaxQueuePoints) return kResultFalse;
    points_[static_cast<std::size_t>(count_)] = {sampleOffset, value};
    index = count_++;
    return kResultOk;
}

// ---- ParameterChanges

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= count_) return nullptr;
    // Borrowed: the queue stays in this list's storage and is reused after a clear.
    return &queues_[static_cast<std::size_t>(index)];
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    // One queue per parameter: asking again for the same id returns the queue it already has, with
    // its points kept.
    for (int32 i = 0; i < count_; ++i) {
        if (queues_[static_cast<std::size_t>(i)].getParameterId() == id) {
            index = i;
            return &queues_[static_cast<std::size_t>(i)];
        }
    }
    if (count_ >= kMaxParameterQueues) return nullptr;
    ParamValueQueue& q = queues_[static_cast<std::size_t>(count_)];
    // Slots are reused, so the new id has to be set before the queue is handed out.
    q.reset(id);
    index = count_++;
    return &q;
}

bool ParameterChanges::add(ParamID id, int32 offset, ParamValue value) {
    int32 index = 0;
    IParamValueQueue* q = addParameterData(id, index);
    // index first receives the queue's place and then the point's; neither is passed on. The queue
    // stays in the list even when the point is refused.
    return q && q->addPoint(offset, value, index) == kResultOk;
}

// ---- EventList

tresult PLUGIN_API EventList::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= count_) return kInvalidArgument;
    e = events_[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Event& e) {
    if (count_ >= kMaxEvents) return kResultFalse;
    // Events keep the order they were added in and are not sorted by offset, so a test can hand
    // over an unsorted list on purpose.
    events_[static_cast<std::size_t>(count_++)] = e;
    return kResultOk;
}

bool EventList::noteOn(int32 offset, int16 pitch, float velocity, int32 noteId, int16 channel) {
    Event e{};
    e.busIndex = 0;
    e.sampleOffset = offset;
    e.flags = Event::kIsLive;
    e.type = Event::kNoteOnEvent;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.tuning = 0;
    e.noteOn.velocity = velocity;
    e.noteOn.length = 0;
    e.noteOn.noteId = noteId;
    // False means the list is full and the note was not queued, which is why tests assert on it.
    return addEvent(e) == kResultOk;
}

bool EventList::noteOff(int32 offset, int16 pitch, int32 noteId, int16 channel) {
    Event e{};
    e.busIndex = 0;
    e.sampleOffset = offset;
    e.flags = Event::kIsLive;
    e.type = Event::kNoteOffEvent;
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.velocity = 0;
    e.noteOff.noteId = noteId;
    e.noteOff.tuning = 0;
    return addEvent(e) == kResultOk;
}

// ---- ProcessBlock

void ProcessBlock::makeBuses(IComponent* component, BusDirection dir, int32 maxFrames, std::vector<Bus>& buses,
                             std::vector<AudioBusBuffers>& records) {
    const int32 count = component ? component->getBusCount(kAudio, dir) : 0;
    // Sized once, before the loop takes addresses inside the buses, since a later resize could
    // move them.
    buses.resize(static_cast<std::size_t>(std::max(count, 0)));
    records.resize(buses.size());
    for (std::size_t b = 0; b < buses.size(); ++b) {
        BusInfo info{};
        int32 channels = 0;
        // A bus that gives no info stays in the list with 0 channels, so bus indices still match
        // the component's.
        if (component->getBusInfo(kAudio, dir, static_cast<int32>(b), info) == kResultOk)
            channels = std::max(info.channelCount, 0);
        Bus& bus = buses[b];
        bus.channels.assign(static_cast<std::size_t>(channels),
                            std::vector<float>(static_cast<std::size_t>(maxFrames), 0.0f));
        bus.pointers.clear();
        // Raw pointers into the channel vectors, which must keep their size from here on. The
        // record below points in turn at this pointer list.
        for (auto& ch : bus.channels) bus.pointers.push_back(ch.data());
        records[b] = AudioBusBuffers{};
        records[b].numChannels = channels;
        records[b].channelBuffers32 = bus.pointers.empty() ? nullptr : bus.pointers.data();
    }
}

ProcessBlock::ProcessBlock(IComponent* component, int32 maxFrames, SampleRate sampleRate, int32 processMode)
    : maxFrames_(maxFrames) {
    setup_.processMode = processMode;
    setup_.symbolicSampleSize = kSample32;
    setup_.maxSamplesPerBlock = maxFrames;
    setup_.sampleRate = sampleRate;
    // Bus layouts are read here once, so a component that changes its buses later needs a new
    // block.
    makeBuses(component, kInput, maxFrames, inBuses_, inRecords_);
    makeBuses(component, kOutput, maxFrames, outBuses_, outRecords_);
    // The flags tell the plug-in which context fields it may read; the tempo, time signature and
    // continuous time they announce are kept filled in.
    context_.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                     ProcessContext::kContTimeValid;
    context_.sampleRate = sampleRate;
    context_.tempo = 120.0;
    context_.timeSigNumerator = 4;
    context_.timeSigDenominator = 4;
}

ProcessData& ProcessBlock::prepare(int32 frames) {
    // A request above maxFrames_ is cut to it, since the buffers hold no more.
    frames_ = std::clamp(frames, 0, maxFrames_);
    for (auto& bus : inBuses_)
        for (auto& ch : bus.channels) std::fill(ch.begin(), ch.end(), 0.0f);
    // Marks the frames to be rendered so that outputPeak can tell one the plug-in skipped from one
    // it set to zero. Frames after frames_ keep what an earlier block left there.
    for (auto& bus : outBuses_)
        for (auto& ch : bus.channels) std::fill(ch.begin(), ch.begin() + frames_, kUnwritten);
    // The inputs are zeros, so the bit of each channel is set: stereo gives 3. A shift by 64 would
    // be undefined, hence the first case.
    for (std::size_t b = 0; b < inRecords_.size(); ++b)
        inRecords_[b].silenceFlags = inRecords_[b].numChannels >= 64 ? ~0ull : (1ull << inRecords_[b].numChannels) - 1;
    // Cleared so that a silence bit seen after the call was set by the plug-in.
    for (auto& r : outRecords_) r.silenceFlags = 0;
    outChanges_.clear();
    outEvents_.clear();

    // Rebuilt for each block, so changes the plug-in made to the structure do not carry over.
    data_ = ProcessData{};
    data_.processMode = setup_.processMode;
    data_.symbolicSampleSize = setup_.symbolicSampleSize;
    data_.numSamples = frames_;
    data_.numInputs = static_cast<int32>(inRecords_.size());
    data_.numOutputs = static_cast<int32>(outRecords_.size());
    data_.inputs = inRecords_.empty() ? nullptr : inRecords_.data();
    data_.outputs = outRecords_.empty() ? nullptr : outRecords_.data();
    // Passed as they stand, not cleared: they hold what the test queued since the last advance.
    data_.inputParameterChanges = &inChanges_;
    data_.outputParameterChanges = &outChanges_;
    data_.inputEvents = &inEvents_;
    data_.outputEvents = &outEvents_;
    data_.processContext = &context_;
    return data_;
}

void ProcessBlock::advance() {
    // Moves by the clamped frame count: after two 512-frame blocks both times stand 1024 later.
    context_.projectTimeSamples += frames_;
    context_.continousTimeSamples += frames_;
    inChanges_.clear();
    inEvents_.clear();
}

tresult ProcessBlock::run(IAudioProcessor* processor, int32 frames) {
    ProcessData& d = prepare(frames);
    const tresult r = processor->process(d);
    // Runs even when process fails, so the next block does not see this one's events again.
    advance();
    return r;
}

int32 ProcessBlock::outputChannels(int32 bus) const {
    // An unknown bus counts as 0 channels, which makes output return null for it through its own
    // channel check.
    if (bus < 0 || bus >= outputBusCount()) return 0;
    return static_cast<int32>(outBuses_[static_cast<std::size_t>(bus)].channels.size());
}

const float* ProcessBlock::output(int32 bus, int32 channel) const {
    if (channel < 0 || channel >= outputChannels(bus)) return nullptr;
    return outBuses_[static_cast<std::size_t>(bus)].channels[static_cast<std::size_t>(channel)].data();
}

double ProcessBlock::outputPeak() const {
    double peak = 0;
    for (const auto& bus : outBuses_)
        for (const auto& ch : bus.channels)
            for (int32 i = 0; i < frames_; ++i) {
                const float s = ch[static_cast<std::size_t>(i)];
                // Infinity cannot pass for a real level, so a skipped or non-finite sample fails
                // tests that expect silence as well as those that expect a given peak. A block of
                // 0 frames gives 0.
                if (s == kUnwritten || !std::isfinite(s)) return std::numeric_limits<double>::infinity();
                peak = std::max(peak, static_cast<double>(std::fabs(s)));
            }
    return peak;
}

}  // namespace vhost
