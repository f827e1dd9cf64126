#pragma once
// HalvoController: the module's edit controller. It owns the host-visible parameter
// set (the 20 parameters of HALVO_PARAMS and the program-change parameter of the
// "Factory Presets" list), the root unit, the MIDI controller assignment from its CC
// map, the host's identity, the diagnostics the editor page reads (host facts,
// preset state, lifecycle log, transport memory, feed subscription), the bank control
// with its bridge, and the bridge sink through which every page-bound text leaves.
//
// Everything runs on the host's main thread (the cadence clock fires on the host's
// run loop there); no locks, no atomics. The processor and the controller share
// nothing but VST3 messages.
//
// Ownership: an FObject, reference-counted (createInstance hands out the first
// reference). Interface pointers handed in are borrowed; texts handed in are copied.
// The bank bridge and the bank control live inside the controller by value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/banks/bank_control.h"
#include "shell/controller/bridge_host.h"
#include "shell/controller/halvo_cadence_clock.h"
#include "shell/controller/halvo_web_view_gate.h"
#include "shell/documents/halvo_bridge_message.h"
#include "shell/documents/halvo_cc_map.h"
#include "shell/documents/halvo_host_facts.h"
#include "shell/documents/halvo_identity_blocks.h"
#include "shell/documents/halvo_json.h"
#include "shell/documents/halvo_lifecycle_log.h"
#include "shell/documents/halvo_transport_feed.h"
#include "shell/params/halvo_params.h"
#include "vst3/abi/ivstmidimapping.h"
#include "vst3/abi/linux_runloop.h"
#include "vst3/sdk/editcontroller.h"

namespace halvo {

// The id of the "Factory Presets" program list, of the root unit's program list and
// of the program-change parameter (decimal 1057030145).
inline constexpr Steinberg::int32 kFactoryPresetListId = 0x3F010001;
// Both cadence clocks run at the page's frame rate.
inline constexpr double kCadenceIntervalSeconds = 1.0 / 30.0;
// Bytes read per state-stream read call.
inline constexpr Steinberg::int32 kStateReadChunk = 4096;
// Largest runtime report the processor may send (64 KiB).
inline constexpr std::size_t kRuntimeReportMaxBytes = 65536;
// Nesting allowed inside a runtime report: the dialect's own limit.
inline constexpr int kRuntimeReportMaxDepth = kJsonMaxDepth;

// Whether `text` is one JSON object that the dialect's skipValue reads (nesting at
// most 32) followed only by white space: the only runtime report stored, relayed or
// put into the hello, since it is inserted into script that runs in the editor.
bool runtimeReportAcceptable(std::string_view text);

// The host kind a host name reveals (the first needle found, in a fixed order).
DiagnosticValidatorHost classifyHostName(std::string_view name);

// The factory-preset row a program-change value selects: round(value x 12), halves
// away from zero, saturating (NaN and negatives give 0), at most 12.
std::uint32_t programChangeRow(double normalized);

class HalvoController : public Steinberg::Vst::EditControllerEx1,
                        public Steinberg::Vst::IMidiMapping,
                        public BridgeHost {
public:
    using tresult = Steinberg::tresult;
    using ParamID = Steinberg::Vst::ParamID;
    using ParamValue = Steinberg::Vst::ParamValue;

    // The controller's BankControlHost: the bank control's only way to the page, the
    // parameters, the processor and the platform.
    class BankBridge : public BankControlHost {
    public:
        explicit BankBridge(HalvoController* controller) : controller_(controller) {}
        ~BankBridge() override = default;
        void sendBankJson(const std::string& json) override;
        void editParam(std::uint32_t index, double plain) override;
        double readParam(std::uint32_t index) override;
        void requestRuntimeBank(const std::string& source, const std::string& path, const std::string& sha256,
                                const std::string& instrument) override;
        bool applyPadOverrides(const SamplerPadOverrides& pads) override;
        bool pickFolder(std::string& path, std::string& error) override;
        void notePresetSelected(const std::string& id, const std::string& name) override;

    private:
        HalvoController* controller_;  // the owner; not owned
    };

    // A new controller as its IEditController, with one reference. context: the
    // `const EditorFactory*` its editor is made by (borrowed, static), or null for a
    // controller without an editor.
    static Steinberg::FUnknown* createInstance(void* context);

    // editor: borrowed and static, or null (createView then gives no view).
    explicit HalvoController(const EditorFactory* editor = nullptr);
    ~HalvoController() override;

    OBJ_METHODS(HalvoController, EditControllerEx1)
    REFCOUNT_METHODS(EditControllerEx1)
    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;

    // IPluginBase
    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    tresult PLUGIN_API terminate() override;
    // IConnectionPoint: the processor's messages.
    tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;
    // IEditController
    tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API setParamNormalized(ParamID tag, ParamValue value) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
    // IMidiMapping
    tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                   Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                   ParamID& id) override;
    // BridgeHost
    void handleBridgeMessage(const void* data, std::size_t size) override;
    void setBridgeSink(BridgeSink sink) override;
    void onEditorOpened() override;
    void onEditorClosed() override;
    void onEditorError(const char* reason) override;

    // ---- shared operations ---------------------------------------------------
    void captureHostIdentity(Steinberg::FUnknown* context);
    void refreshPresetState();
    bool presetDirty();
    DiagnosticLifecycleEvent& recordLifecycle(std::uint8_t kind, std::int64_t frame = -1);
    void emitLifecycle(std::uint8_t kind, std::int64_t frame = -1);
    void publishLastLifecycle();
    void sendToUi(const std::string& text);
    void sendParamChanged(ParamID id, ParamValue normalized);
    void applyFactoryPreset(std::uint32_t row);
    void adoptCcMap(const CcMap& map, bool notifyUi);
    void sendCcMapToProcessor();
    void sendPresetLoadedToProcessor(std::string_view text);
    void sendBankState(const char* reason, const char* errorCode, const char* requestedId);
    void startCadenceClock();
    void stopCadenceClock();
    // Linux: a run loop the host offers later than initialize (through the editor's
    // plug frame). Starts the clock when none runs yet; borrowed.
    void offerRunLoop(Steinberg::Linux::IRunLoop* loop);

    // ---- processor link --------------------------------------------------------
    void tickCadence();
    void pollTransport();
    void drainProcessorFeeds();
    void sendResetCounters();
    void replayLifecycle();
    void adoptTransportFact(const TransportFact& fact);
    void adoptHostFacts(const HostFacts& incoming);
    void adoptSignalMessage(const void* data, std::size_t size) {}
    double cadenceIntervalSeconds() const;

    // ---- page stimuli: the page may ask for them, this build plays none --------------
    void bridgeHostTempo(const TransportFact& fact) {}
    void handleStimulus(const DiagnosticStimulusFact& stimulus, const std::string& kind) {}
    void sendStimulusToProcessor(const DiagnosticStimulusFact& stimulus) {}
    bool applyPresetStimulus(const DiagnosticStimulusFact& stimulus) { return false; }
    void sendDiagnosticReport() {}

    // ---- what tests and the page bridge read ----------------------------------
    BankControl& bankControl() { return bankControl_; }
    const EditorFactory* editorFactory() const { return editorFactory_; }
    const CcMap& ccMap() const { return ccMap_; }
    bool hasCcMap() const { return hasCcMap_; }
    const std::string& runtimeReport() const { return runtimeReport_; }
    const HostFacts& hostFacts() const { return hostFacts_; }
    const PresetStateFacts& presetState() const { return presetState_; }
    const DiagnosticLifecycleLog& lifecycleLog() const { return lifecycleLog_; }
    bool cadenceClockRunning() const { return cadenceClock_ != nullptr; }
    bool helloSent() const { return helloSent_; }
    std::uint32_t hostChangedSequence() const { return hostChangedSequence_; }
    DiagnosticFeedMask feedMask() const { return feedMask_; }
    double feedHz() const { return feedHz_; }
    bool transportResetPending() const { return transportResetPending_; }
    bool haveLastTransport() const { return haveLastTransport_; }
    // The page bridge's subscription and edit bookkeeping.
    void setFeedSubscription(DiagnosticFeedMask mask, double hz);
    void setPendingEdit(std::int32_t id, double value) {
        pendingEditId_ = id;
        pendingEditValue_ = value;
    }

private:
    friend class BankBridge;
    friend class PageBridge;  // the page's vocabulary and the editor's sink
    // What a message to the processor carries: `json` as the payload attribute and
    // `reset` as the reset attribute, each when given. A message whose host gives it
    // no attribute list goes without them, unless it needs them to mean anything.
    struct Outgoing {
        std::optional<std::string_view> json = std::nullopt;
        std::optional<std::int64_t> reset = std::nullopt;
        bool needsAttributes = false;
    };
    // A new message with `id`, or null (no host yet).
    Steinberg::IPtr<Steinberg::Vst::IMessage> newMessage(const char* id);
    // Every message to the processor leaves here. kNotInitialized for a null message
    // (no host yet), kResultFalse when it needs an attribute list and has none (it is
    // not sent), else what sending answered (kResultFalse without a connection).
    tresult sendToProcessor(Steinberg::IPtr<Steinberg::Vst::IMessage> message, const Outgoing& what);
    tresult sendToProcessor(const char* id, const Outgoing& what);
    tresult sendToProcessor(const char* id);  // no attributes
    // Reads the whole stream into `text`; false for a null stream.
    static bool readStream(Steinberg::IBStream* stream, std::string& text);
    void adoptRuntimeReport(const void* data, std::size_t size);
    bool pendingEditMatches(ParamID id, ParamValue value) const {
        return pendingEditId_ >= 0 && static_cast<ParamID>(pendingEditId_) == id && pendingEditValue_ == value;
    }

    const EditorFactory* editorFactory_;  // borrowed, static; may be null
    BankBridge bankBridge_;
    BankControl bankControl_;
    BridgeSink bridgeSink_;
    std::int32_t pendingEditId_ = -1;
    double pendingEditValue_ = -1.0;
    CcMap ccMap_;
    bool hasCcMap_ = false;
    std::string runtimeReport_;
    HostFacts hostFacts_;
    bool helloSent_ = false;
    std::uint32_t hostChangedSequence_ = 0;
    PresetStateFacts presetState_;
    double factoryValues_[HALVO_PARAM_COUNT] = {};
    bool factoryValuesKnown_ = false;
    DiagnosticFeedMask feedMask_ = 0;
    double feedHz_ = 0;
    DiagnosticLifecycleLog lifecycleLog_;
    TransportFact lastTransport_;
    bool haveLastTransport_ = false;
    double lastTransportSentMs_ = -1.0;
    bool transportResetPending_ = false;
    HalvoCadenceClock* cadenceClock_ = nullptr;  // owned reference
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop_;
    double rememberedTempo_ = 0;
    std::int32_t rememberedNumerator_ = 0;
    std::int32_t rememberedDenominator_ = 0;
};

}  // namespace halvo
