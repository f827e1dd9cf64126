// HalvoController: construction, start and end, parameters and factory presets, the
// MIDI controller assignment, the editor gate and the bank bridge.

#include "shell/controller/halvo_controller.h"

#include <cmath>
#include <cstring>
#include <cstdio>
#include <new>

#include "shell/banks/bank_texts.h"
#include "shell/banks/hosted_bank.h"
#include "shell/controller/halvo_parameter.h"
#include "shell/documents/halvo_diag_text.h"
#include "shell/documents/halvo_json.h"
#include "shell/documents/halvo_message_ids.h"
#include "vst3/abi/ivsthostapplication.h"
#include "vst3/sdk/ustring.h"

namespace halvo {

using Steinberg::FUnknown;
using Steinberg::FUnknownPtr;
using Steinberg::IPtr;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::owned;
using Steinberg::tresult;
using Steinberg::Vst::IAttributeList;
using Steinberg::Vst::IMessage;
using Steinberg::Vst::ParameterInfo;

namespace {

// Host-name needles, tested in this order; the first found decides.
struct HostNeedle {
    const char* text;
    DiagnosticValidatorHost kind;
};
// clap-validator holds the word validator, so its rows must stand before the plain ones; otherwise
// it would be classed as kValidatorSteinberg. The search is case-sensitive, hence the two
// spellings.
constexpr HostNeedle kHostNeedles[] = {
    {"pluginval", kValidatorPluginval},   {"Pluginval", kValidatorPluginval},
    {"auval", kValidatorAuval},           {"clap-validator", kValidatorClapValidator},
    {"clap_validator", kValidatorClapValidator}, {"Validator", kValidatorSteinberg},
    {"validator", kValidatorSteinberg},   {"Halvo", kValidatorHalvoProbe},
    {"halvo", kValidatorHalvoProbe},
};

// The largest program row.
constexpr std::uint32_t kLastFactoryRow = HALVO_FACTORY_PRESET_COUNT - 1;

// A host name has at most 127 characters besides its terminator.
constexpr Steinberg::int32 kHostNameBytes = 128;

// The clock keeps this pointer without a reference, so terminate and the destructor both stop the
// clock before the controller goes.
void cadenceTrampoline(void* context) { static_cast<HalvoController*>(context)->tickCadence(); }

}  // namespace

DiagnosticValidatorHost classifyHostName(std::string_view name) {
    for (const HostNeedle& needle : kHostNeedles) {
        if (name.find(needle.text) != std::string_view::npos) return needle.kind;
    }
    return kValidatorNone;
}

std::uint32_t programChangeRow(double normalized) {
    // Maps 0 to 1 onto the rows from 0 to the last. With 12 as the last row, 0.5 gives 6, and 0.3
    // gives 3.6, which rounds to row 4.
    const double scaled = std::round(normalized * static_cast<double>(kLastFactoryRow));
    if (!(scaled > 0)) return 0;  // NaN and negatives
    // Tested before the cast, since converting a double that does not fit into an integer type is
    // undefined; infinity ends here too.
    if (scaled >= static_cast<double>(kLastFactoryRow)) return kLastFactoryRow;
    return static_cast<std::uint32_t>(scaled);  // 0 < scaled < 12, a whole number
}

// Accepts exactly one JSON object: it must start with a brace, be skippable as a whole, and be
// followed by white space at most.
bool runtimeReportAcceptable(std::string_view text) {
    Reader r = makeReader(text.data(), text.size());
    if (!peekChar(r, '{')) return false;
    if (!skipValue(r, 0)) return false;
    return atEndAfterWhitespace(r);
}

// ---- life -------------------------------------------------------------------

FUnknown* HalvoController::createInstance(void* context) {
    auto* controller = new (std::nothrow) HalvoController(static_cast<const EditorFactory*>(context));
    if (!controller) return nullptr;
    // The class reaches FUnknown through several bases, so the cast names the one whose pointer is
    // handed out.
    return static_cast<Steinberg::Vst::IEditController*>(controller);
}

HalvoController::HalvoController(const EditorFactory* editor)
    : editorFactory_(editor), bankBridge_(this), bankControl_(&bankBridge_) {}

// Covers a controller released without terminate; after terminate there is no clock left to stop.
HalvoController::~HalvoController() { stopCadenceClock(); }

tresult PLUGIN_API HalvoController::queryInterface(const Steinberg::TUID iid, void** obj) {
    if (!obj) return Steinberg::kInvalidArgument;
    *obj = nullptr;
    if (!iid) return Steinberg::kInvalidArgument;
    if (Steinberg::queryOwnInterface<Steinberg::Vst::IMidiMapping, Steinberg::Vst::IUnitInfo>(this, iid, obj))
        return kResultOk;
    return EditControllerEx1::queryInterface(iid, obj);
}

tresult PLUGIN_API HalvoController::initialize(FUnknown* context) {
    // Nothing thrown below may cross into the host.
    try {
        const tresult result = EditController::initialize(context);
        // When the base refuses, nothing below runs: no parameter is added and no clock starts.
        if (result != kResultOk) return result;
        captureHostIdentity(context);

        // Added in table order; the rest of the class uses a parameter's id as its row in
        // HALVO_PARAMS.
        for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
            parameters.addParameter(new HalvoParameter(HALVO_PARAMS[i]));
        }

        // The unit names the list by kFactoryPresetListId, the same id that setParamNormalized
        // later recognises as the preset selector.
        addUnit(new Steinberg::Vst::Unit(u"Root", Steinberg::Vst::kRootUnitId, Steinberg::Vst::kNoParentUnitId,
                                         kFactoryPresetListId));
        auto* list = new Steinberg::Vst::ProgramList(u"Factory Presets", kFactoryPresetListId,
                                                     Steinberg::Vst::kRootUnitId);
        for (const halvo_factory_preset& preset : HALVO_FACTORY_PRESETS) {
            Steinberg::UString128 name(preset.name);
            list->addProgram(name.data16());
        }
        Steinberg::Vst::Parameter* programChange = list->getParameter();  // new reference
        // The selector stays out of host automation; its change applies a whole preset and edits
        // every table parameter.
        programChange->getInfo().flags &= ~ParameterInfo::kCanAutomate;
        parameters.addParameter(programChange);  // takes the reference over
        addProgramList(list);

        refreshPresetState();
        emitLifecycle(kLifecycleCreated);

        // The cadence clock runs on the host's run loop. A host that offers none through
        // its context offers one through the editor's plug frame (offerRunLoop).
        runLoop_ = FUnknownPtr<Steinberg::Linux::IRunLoop>(context);
        // Does nothing while runLoop_ is null, so a later offerRunLoop can still start the clock.
        startCadenceClock();
        return result;
    } catch (...) {
        return Steinberg::kInternalError;
    }
}

tresult PLUGIN_API HalvoController::terminate() {
    // Nothing thrown below may cross into the host.
    try {
        // Recorded and published first, while the controller is still whole. The clock stops
        // before the loop's reference goes and before the base clears its state, so no tick finds
        // a half-ended controller.
        emitLifecycle(kLifecycleDestroyed);
        stopCadenceClock();
        runLoop_ = nullptr;
        return EditControllerEx1::terminate();
    } catch (...) {
        return Steinberg::kInternalError;
    }
}

void HalvoController::captureHostIdentity(FUnknown* context) {
    if (!context) return;
    FUnknownPtr<Steinberg::Vst::IHostApplication> host(context);
    if (!host) return;
    Steinberg::Vst::String128 name16 = {};
    if (host->getName(name16) != kResultOk) return;
    name16[127] = 0;  // whatever the host wrote, it ends here
    char name[kHostNameBytes] = {};
    Steinberg::UString(name16, 128).toAscii(name, kHostNameBytes);
    setFieldText(hostFacts_.hostName, name);
    hostFacts_.validatorHost = classifyHostName(name);
}

void HalvoController::startCadenceClock() {
    // One clock at most: a second call, a missing loop or an uninitialized controller changes
    // nothing.
    if (cadenceClock_ || !runLoop_ || !initialized) return;
    // halvoStartCadenceClock looks only at the thread's current loop, so the host's loop is made
    // current for the call. If no clock comes back, cadenceClock_ stays null and a later offer may
    // try again.
    CadenceRunLoopScope scope(runLoop_.get());
    cadenceClock_ = halvoStartCadenceClock(&cadenceTrampoline, this, kCadenceIntervalSeconds);
}

void HalvoController::stopCadenceClock() {
    if (!cadenceClock_) return;
    halvoStopCadenceClock(cadenceClock_);
    // Nulled so that the destructor after terminate does not give the same reference back twice.
    cadenceClock_ = nullptr;
}

void HalvoController::offerRunLoop(Steinberg::Linux::IRunLoop* loop) {
    // An offer is ignored once a clock runs, so opening an editor does not move a ticking clock to
    // another loop.
    if (!loop || !initialized || cadenceClock_) return;
    runLoop_ = loop;
    startCadenceClock();
}

// ---- presets and parameters -------------------------------------------------------

void HalvoController::refreshPresetState() {
    presetState_.factoryCount = HALVO_FACTORY_PRESET_COUNT;
    presetState_.dirty = presetDirty();
    presetState_.userPresetsSupported = false;
    presetState_.bank = BankFacts{};
    // Only the first compiled bank is described; with none the default facts set above remain.
    if (compiledBankCount() != 0) describeCompiledBank(0, presetState_.bank);
}

bool HalvoController::presetDirty() {
    // False until applyFactoryPreset has stored a set of values to compare with.
    if (!factoryValuesKnown_) return false;
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        // Compared exactly, without a tolerance, so the smallest move away from the stored value
        // counts.
        if (getParamNormalized(static_cast<ParamID>(i)) != factoryValues_[i]) return true;
    }
    return false;
}

// Returns the new entry so the caller can add fields before publishLastLifecycle sends it;
// emitLifecycle is for events without fields.
DiagnosticLifecycleEvent& HalvoController::recordLifecycle(std::uint8_t kind, std::int64_t frame) {
    return lifecycleLog_.record(kind, frame);
}

void HalvoController::emitLifecycle(std::uint8_t kind, std::int64_t frame) {
    recordLifecycle(kind, frame);
    publishLastLifecycle();
}

void HalvoController::publishLastLifecycle() {
    // Without a sink or a lifecycle subscription the event stays in the log and is not sent.
    if (!bridgeSink_ || !(feedMask_ & kFeedLifecycle) || lifecycleLog_.count() == 0) return;
    const DiagnosticLifecycleEvent& newest = lifecycleLog_.at(lifecycleLog_.count() - 1);
    std::string out;
    if (writeDiagnosticLifecycleJson(out, &newest, 1, 0)) bridgeSink_(out);
}

void HalvoController::sendToUi(const std::string& text) {
    if (bridgeSink_) bridgeSink_(text);
}

void HalvoController::setBridgeSink(BridgeSink sink) { bridgeSink_ = std::move(sink); }

tresult PLUGIN_API HalvoController::setParamNormalized(ParamID tag, ParamValue value) {
    // Nothing thrown below may cross into the host.
    try {
        const tresult result = EditController::setParamNormalized(tag, value);
        if (result != kResultOk) return result;
        if (tag == static_cast<ParamID>(kFactoryPresetListId)) {
            applyFactoryPreset(programChangeRow(value));
            // The preset has changed many values at once, so the host is asked to read them all
            // again.
            if (componentHandler) restartComponent(Steinberg::Vst::kParamValuesChanged);
        } else if (pendingEditMatches(tag, value)) {
            pendingEditId_ = -1;  // the page's own edit coming back: no echo
        } else {
            sendParamChanged(tag, value);
        }
        return result;
    } catch (...) {
        return Steinberg::kInternalError;
    }
}

void HalvoController::sendParamChanged(ParamID id, ParamValue normalized) {
    if (id >= static_cast<ParamID>(HALVO_PARAM_COUNT) || !bridgeSink_) return;
    const halvo_param_desc& row = HALVO_PARAMS[id];
    double plain;
    if (row.kind == HALVO_PARAM_LIST) {
        // A list reports its option index, not a value between the limits.
        plain = halvo_param_option_index(&row, normalized);
    } else {
        const double n = normalized >= 0 ? (normalized <= 1 ? normalized : 1.0) : 0.0;  // NaN gives 0
        plain = row.minValue + n * (row.maxValue - row.minValue);
        // Steps count from zero, not from minValue. For a range of 0 to 10 with step 0.5, a
        // normalized 0.33 gives 3.3, then floor(6.6 + 0.5) = 7, so 3.5 is sent.
        if (row.step != 0) plain = row.step * std::floor(plain / row.step + 0.5);
    }
    std::string out = "{\"type\":\"halvo.paramChanged\",\"path\":";
    jsonAppendQuoted(out, row.stringId);
    out += ",\"value\":";
    jsonAppendNumber(out, plain);
    out += ",\"normalized\":";
    jsonAppendNumber(out, normalized);
    out += '}';
    bridgeSink_(out);
}

void HalvoController::applyFactoryPreset(std::uint32_t row) {
    if (row > kLastFactoryRow) return;
    const halvo_factory_preset& preset = HALVO_FACTORY_PRESETS[row];
    setFieldText(presetState_.currentId, preset.id);
    setFieldText(presetState_.currentName, preset.name);
    // Stored before the edits below, so that presetDirty, if asked meanwhile, compares with the
    // new preset.
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) factoryValues_[i] = preset.normalized[i];
    factoryValuesKnown_ = true;

    // The entry is filled before publishLastLifecycle, which writes whatever the newest entry
    // holds at that time.
    DiagnosticLifecycleEvent& event = recordLifecycle(kLifecyclePresetLoaded);
    event.addString("id", preset.id ? preset.id : "");
    event.addString("name", preset.name ? preset.name : "");
    event.addNumber("index", static_cast<double>(row));
    event.addString("origin", "factory");
    publishLastLifecycle();

    // A factory preset is announced with an empty payload; a bank preset carries its id.
    sendPresetLoadedToProcessor({});

    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        const auto id = static_cast<ParamID>(i);
        const double v = preset.normalized[i];
        // beginEdit and endEdit bracket each change as one gesture for the host, and performEdit
        // carries the value to it.
        beginEdit(id);
        // The base version is called because this class's override would send the page a second
        // message, or take the value for its pending edit.
        EditController::setParamNormalized(id, v);
        sendParamChanged(id, v);
        performEdit(id, v);
        endEdit(id);
    }
}

tresult PLUGIN_API HalvoController::getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                                Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                                ParamID& id) {
    // The unsigned conversion turns negative numbers into large ones, so one comparison bounds
    // both ends: -1 becomes 65535. Numbers above 127, such as pitch bend at 129, are not mapped.
    if (busIndex != 0 || static_cast<std::uint16_t>(midiControllerNumber) > 127) return kResultFalse;
    // Hosts count channels from 0, bindings from 1 with 0 for all channels: host channel 9 matches
    // bindings for 10 and 0.
    const std::int32_t hostChannel = static_cast<std::int32_t>(channel) + 1;
    const std::uint32_t count = ccMap_.count < kCcMapCapacity ? ccMap_.count : kCcMapCapacity;
    // The first binding that fits wins; disabled ones and ones with a parameter outside the table
    // are passed over.
    for (std::uint32_t i = 0; i < count; ++i) {
        const CcBinding& b = ccMap_.bindings[i];
        if (!b.enabled || b.cc != midiControllerNumber) continue;
        if (b.channel != 0 && b.channel != hostChannel) continue;
        if (b.paramIndex < 0 || b.paramIndex >= HALVO_PARAM_COUNT) continue;
        id = static_cast<ParamID>(b.paramIndex);
        return kResultTrue;
    }
    return kResultFalse;
}

void HalvoController::adoptCcMap(const CcMap& map, bool notifyUi) {
    // Stored first, because the host may ask getMidiControllerAssignment again from inside
    // restartComponent.
    ccMap_ = map;
    hasCcMap_ = true;
    if (componentHandler) restartComponent(Steinberg::Vst::kMidiCCAssignmentChanged);
    sendCcMapToProcessor();
    recordLifecycle(kLifecycleCcMapChanged).addNumber("bindings", static_cast<double>(ccMap_.count));
    publishLastLifecycle();
    if (notifyUi && bridgeSink_) {
        std::string out;
        writeCcMapChangedJson(out, ccMap_);
        bridgeSink_(out);
    }
}

void HalvoController::sendBankState(const char* reason, const char* errorCode, const char* requestedId) {
    bankControl_.sendBankState(reason, errorCode, requestedId);
}

void HalvoController::setFeedSubscription(DiagnosticFeedMask mask, double hz) {
    feedMask_ = mask;
    feedHz_ = hz > 30 ? 30 : hz;
}

// ---- messages to the processor ------------------------------------------------------

IPtr<IMessage> HalvoController::newMessage(const char* id) {
    // allocateMessage returns a reference the caller owns, or null when the host offers no
    // message; sendToProcessor turns that null into kNotInitialized.
    IPtr<IMessage> message = owned(allocateMessage());
    if (message) message->setMessageID(id);
    return message;
}

tresult HalvoController::sendToProcessor(IPtr<IMessage> message, const Outgoing& what) {
    if (!message) return Steinberg::kNotInitialized;
    if (what.json || what.reset) {
        IAttributeList* attributes = message->getAttributes();
        // A message without an attribute list still goes out with its id alone, unless the caller
        // set needsAttributes.
        if (attributes) {
            if (what.json)
                attributes->setBinary(kPayloadAttribute, what.json->data(),
                                      static_cast<Steinberg::uint32>(what.json->size()));
            if (what.reset) attributes->setInt(kResetAttribute, *what.reset);
        } else if (what.needsAttributes) {
            return kResultFalse;
        }
    }
    return sendMessage(message);
}

tresult HalvoController::sendToProcessor(const char* id, const Outgoing& what) {
    return sendToProcessor(newMessage(id), what);
}

tresult HalvoController::sendToProcessor(const char* id) { return sendToProcessor(newMessage(id), Outgoing{}); }

void HalvoController::sendCcMapToProcessor() {
    std::string json;
    writeCcMapJson(json, ccMap_);
    sendToProcessor(kMsgCcMap, {.json = json});
}

void HalvoController::sendPresetLoadedToProcessor(std::string_view text) {
    sendToProcessor(kMsgPresetLoaded, {.json = text});
}

// ---- editor -------------------------------------------------------------------------

Steinberg::IPlugView* PLUGIN_API HalvoController::createView(Steinberg::FIDString name) {
    // Nothing thrown below may cross into the host.
    try {
        if (!name || std::strcmp(name, "editor") != 0) return nullptr;
        return createWebViewEditor(this, nullptr);
    } catch (...) {
        return nullptr;
    }
}

void HalvoController::onEditorOpened() { emitLifecycle(kLifecycleEditorOpened); }

void HalvoController::onEditorClosed() {
    // Published before the mask is cleared, since publishLastLifecycle sends only while the
    // lifecycle bit is set. After that the next page starts without a subscription and without a
    // hello.
    emitLifecycle(kLifecycleEditorClosed);
    feedMask_ = 0;
    feedHz_ = 0;
    helloSent_ = false;
}

void HalvoController::onEditorError(const char* reason) {
    recordLifecycle(kLifecycleEditorError).addString("reason", reason ? reason : "unknown");
    publishLastLifecycle();
}

// ---- bank bridge ------------------------------------------------------------------

void HalvoController::BankBridge::sendBankJson(const std::string& json) { controller_->sendToUi(json); }

void HalvoController::BankBridge::editParam(std::uint32_t index, double plain) {
    // An index outside the table is ignored, and readParam answers 0 for it.
    if (index >= static_cast<std::uint32_t>(HALVO_PARAM_COUNT)) return;
    const double normalized = halvo_param_normalize(&HALVO_PARAMS[index], plain);
    const auto id = static_cast<ParamID>(index);
    controller_->beginEdit(id);
    // The base operation, so the page hears of the edit once, from sendParamChanged.
    controller_->EditController::setParamNormalized(id, normalized);
    controller_->sendParamChanged(id, normalized);
    controller_->performEdit(id, normalized);
    controller_->endEdit(id);
}

double HalvoController::BankBridge::readParam(std::uint32_t index) {
    if (index >= static_cast<std::uint32_t>(HALVO_PARAM_COUNT)) return 0;
    return halvo_param_to_plain(&HALVO_PARAMS[index], controller_->getParamNormalized(static_cast<ParamID>(index)));
}

void HalvoController::BankBridge::requestRuntimeBank(const std::string& source, const std::string& path,
                                                     const std::string& sha256, const std::string& instrument) {
    // Both failures below are answered on the spot in the form of a processor reply, so the bank
    // control is not left waiting.
    IPtr<IMessage> message = controller_->newMessage(kMsgLoadRuntimeBank);
    if (!message) {
        // No host to answer: "missing" stands in for the processor's reply.
        controller_->bankControl_.adoptRuntimeBankReply("missing\n" + path);
        return;
    }
    std::string text;
    if (!writeRuntimeBankRequest(RuntimeBankRequest{source, path, sha256, instrument}, text)) {
        // A field holding a line feed or a NUL would change how the processor splits
        // the request; it never leaves, and the page hears of a missing bank.
        controller_->bankControl_.adoptRuntimeBankReply(
            encodeRuntimeBankReply("bank-missing", "the bank request holds a line feed or a NUL", nullptr));
        return;
    }
    // needsAttributes is set because the request is the payload: an id alone would name no bank.
    controller_->sendToProcessor(message, {.json = text, .needsAttributes = true});
}

bool HalvoController::BankBridge::applyPadOverrides(const SamplerPadOverrides& pads) {
    std::string json;
    writeSamplerPadOverridesJson(json, pads);
    // True tells that the message was sent with its attribute list, not that the processor has
    // applied the overrides.
    return controller_->sendToProcessor(kMsgPadOverrides, {.json = json, .needsAttributes = true}) == kResultOk;
}

bool HalvoController::BankBridge::pickFolder(std::string& path, std::string& error) {
    return pickBankFolder(path, error);
}

void HalvoController::BankBridge::notePresetSelected(const std::string& id, const std::string& name) {
    PresetStateFacts& facts = controller_->presetState_;
    setFieldText(facts.currentId, sizeof facts.currentId, std::string_view(id));
    setFieldText(facts.currentName, sizeof facts.currentName, std::string_view(name));
    DiagnosticLifecycleEvent& event = controller_->recordLifecycle(kLifecyclePresetLoaded);
    // Read back from the stored fields, so the event shows the same text as the preset state; the
    // processor gets the id as passed in.
    event.addString("id", facts.currentId);
    event.addString("name", facts.currentName);
    event.addString("origin", "bank");
    controller_->publishLastLifecycle();
    controller_->sendPresetLoadedToProcessor(id);
}

}  // namespace halvo
