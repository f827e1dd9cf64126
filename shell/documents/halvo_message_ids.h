#pragma once
// The wire between the processor and the controller: the id of every message the
// two halves exchange, and the names of the attributes that carry their payloads.
// Both halves name them from here only, so a sender and its receiver cannot drift
// apart. Payloads travel as the byte data of kPayloadAttribute; the transport poll
// alone carries an integer, kResetAttribute.
//
// Constant data only: any thread.

namespace halvo {

// Controller to processor.
inline constexpr char kMsgLoadRuntimeBank[] = "halvo.loadRuntimeBank";      // bank request text
inline constexpr char kMsgPadOverrides[] = "halvo.padOverrides";            // pad override map
inline constexpr char kMsgCcMap[] = "halvo.ccMap";                          // CC map document
inline constexpr char kMsgStageResourceSlot[] = "halvo.stageResourceSlot";  // refused: no resource slots
inline constexpr char kMsgPresetLoaded[] = "halvo.diag.presetLoaded";       // preset id, or none
inline constexpr char kMsgTransportPoll[] = "halvo.diag.transportPoll";     // kResetAttribute
inline constexpr char kMsgFeedDrain[] = "halvo.diag.feedDrain";             // no payload
inline constexpr char kMsgResetCounters[] = "halvo.diag.resetCounters";     // no payload

// Processor to controller.
inline constexpr char kMsgRuntimeBankResult[] = "halvo.runtimeBankResult";    // bank reply text
inline constexpr char kMsgRuntimeDiagnostics[] = "halvo.runtimeDiagnostics";  // runtime health report
inline constexpr char kMsgHostFacts[] = "halvo.diag.hostFacts";               // raw host facts record
inline constexpr char kMsgLifecycle[] = "halvo.diag.lifecycle";               // lifecycle event name
inline constexpr char kMsgTransport[] = "halvo.diag.transport";               // raw transport fact record
inline constexpr char kMsgSignal[] = "halvo.diag.signal";                     // signal facts

// Attributes.
inline constexpr char kPayloadAttribute[] = "json";
inline constexpr char kResetAttribute[] = "reset";

}  // namespace halvo
