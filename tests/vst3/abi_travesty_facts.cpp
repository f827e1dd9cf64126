// Layouts and ids of the independent declaration, expressed under our names.
// Only this unit sees those headers.

#include <cstddef>
#include <cstring>

#include "tests/vst3/abi_facts.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include "travesty/audio_processor.h"
#include "travesty/base.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/unit.h"
#include "travesty/view.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace abifacts {

// Builds the row that stands for a whole record: the empty field name marks it, the offset is 0
// and the size is sizeof the C struct, so padding at the end is counted too. REC(Chord, v3_chord)
// expands to {"Chord", "", 0, sizeof(v3_chord)}. The first argument is only turned into text and
// never looked up as a type, so a misspelt name still compiles here and merely yields a key that
// the other side does not have. The second argument must be a complete type, because sizeof needs
// its full definition.
#define REC(ours, theirs) {#ours, "", 0, sizeof(theirs)}
// Builds one member's row: our two names become text, while offset and size are taken from the C
// member, whose name may differ. FLD(ProcessData, numSamples, v3_process_data, nframes) gives
// "ProcessData", "numSamples" and the position and width of nframes. The null pointer is never
// dereferenced, since sizeof does not evaluate its operand; it only gives a way to name the member
// without an object. For an array member the size is that of the whole array, so a different
// element count shows up. Signedness does not: two integers of equal width at the same offset give
// equal rows.
#define FLD(ours, field, theirs, tfield) \
    {#ours, #field, offsetof(theirs, tfield), sizeof(static_cast<theirs*>(nullptr)->tfield)}

// Each record has one REC row followed by its FLD rows, and the two kinds complement each other.
// Field rows reveal members that are swapped, moved or of another width, while the record row
// reveals a difference after the last listed member, such as extra padding. Records held inside
// others, such as Chord in ProcessContext or NoteOnEvent in Event, have their own rows as well, so
// a mismatch can be traced to the inner record. The strings are keys and must match our spelling
// exactly: continousTimeSamples, for example, cannot be respelt here alone.
const FieldFact kTravestyFields[] = {
    REC(ProcessSetup, v3_process_setup),
    FLD(ProcessSetup, processMode, v3_process_setup, process_mode),
    FLD(ProcessSetup, symbolicSampleSize, v3_process_setup, symbolic_sample_size),
    FLD(ProcessSetup, maxSamplesPerBlock, v3_process_setup, max_block_size),
    FLD(ProcessSetup, sampleRate, v3_process_setup, sample_rate),

    REC(FrameRate, v3_frame_rate),
    FLD(FrameRate, framesPerSecond, v3_frame_rate, fps),
    FLD(FrameRate, flags, v3_frame_rate, flags),

    REC(Chord, v3_chord),
    FLD(Chord, keyNote, v3_chord, key_note),
    FLD(Chord, rootNote, v3_chord, root_note),
    FLD(Chord, chordMask, v3_chord, chord_mask),

    REC(ProcessContext, v3_process_context),
    FLD(ProcessContext, state, v3_process_context, state),
    FLD(ProcessContext, sampleRate, v3_process_context, sample_rate),
    FLD(ProcessContext, projectTimeSamples, v3_process_context, project_time_in_samples),
    FLD(ProcessContext, systemTime, v3_process_context, system_time_ns),
    FLD(ProcessContext, continousTimeSamples, v3_process_context, continuous_time_in_samples),
    FLD(ProcessContext, projectTimeMusic, v3_process_context, project_time_quarters),
    FLD(ProcessContext, barPositionMusic, v3_process_context, bar_position_quarters),
    FLD(ProcessContext, cycleStartMusic, v3_process_context, cycle_start_quarters),
    FLD(ProcessContext, cycleEndMusic, v3_process_context, cycle_end_quarters),
    FLD(ProcessContext, tempo, v3_process_context, bpm),
    FLD(ProcessContext, timeSigNumerator, v3_process_context, time_sig_numerator),
    FLD(ProcessContext, timeSigDenominator, v3_process_context, time_sig_denom),
    FLD(ProcessContext, chord, v3_process_context, chord),
    FLD(ProcessContext, smpteOffsetSubframes, v3_process_context, smpte_offset_subframes),
    FLD(ProcessContext, frameRate, v3_process_context, frame_rate),
    FLD(ProcessContext, samplesToNextClock, v3_process_context, samples_to_next_clock),

    REC(AudioBusBuffers, v3_audio_bus_buffers),
    FLD(AudioBusBuffers, numChannels, v3_audio_bus_buffers, num_channels),
    FLD(AudioBusBuffers, silenceFlags, v3_audio_bus_buffers, channel_silence_bitset),
    FLD(AudioBusBuffers, channelBuffers32, v3_audio_bus_buffers, channel_buffers_32),
    FLD(AudioBusBuffers, channelBuffers64, v3_audio_bus_buffers, channel_buffers_64),

    REC(ProcessData, v3_process_data),
    FLD(ProcessData, processMode, v3_process_data, process_mode),
    FLD(ProcessData, symbolicSampleSize, v3_process_data, symbolic_sample_size),
    FLD(ProcessData, numSamples, v3_process_data, nframes),
    FLD(ProcessData, numInputs, v3_process_data, num_input_buses),
    FLD(ProcessData, numOutputs, v3_process_data, num_output_buses),
    FLD(ProcessData, inputs, v3_process_data, inputs),
    FLD(ProcessData, outputs, v3_process_data, outputs),
    FLD(ProcessData, inputParameterChanges, v3_process_data, input_params),
    FLD(ProcessData, outputParameterChanges, v3_process_data, output_params),
    FLD(ProcessData, inputEvents, v3_process_data, input_events),
    FLD(ProcessData, outputEvents, v3_process_data, output_events),
    FLD(ProcessData, processContext, v3_process_data, ctx),

    REC(BusInfo, v3_bus_info),
    FLD(BusInfo, mediaType, v3_bus_info, media_type),
    FLD(BusInfo, direction, v3_bus_info, direction),
    FLD(BusInfo, channelCount, v3_bus_info, channel_count),
    FLD(BusInfo, name, v3_bus_info, bus_name),
    FLD(BusInfo, busType, v3_bus_info, bus_type),
    FLD(BusInfo, flags, v3_bus_info, flags),

    REC(RoutingInfo, v3_routing_info),
    FLD(RoutingInfo, mediaType, v3_routing_info, media_type),
    FLD(RoutingInfo, busIndex, v3_routing_info, bus_idx),
    FLD(RoutingInfo, channel, v3_routing_info, channel),

    REC(ParameterInfo, v3_param_info),
    FLD(ParameterInfo, id, v3_param_info, param_id),
    FLD(ParameterInfo, title, v3_param_info, title),
    FLD(ParameterInfo, shortTitle, v3_param_info, short_title),
    FLD(ParameterInfo, units, v3_param_info, units),
    FLD(ParameterInfo, stepCount, v3_param_info, step_count),
    FLD(ParameterInfo, defaultNormalizedValue, v3_param_info, default_normalised_value),
    FLD(ParameterInfo, unitId, v3_param_info, unit_id),
    FLD(ParameterInfo, flags, v3_param_info, flags),

    REC(NoteOnEvent, v3_event_note_on),
    FLD(NoteOnEvent, channel, v3_event_note_on, channel),
    FLD(NoteOnEvent, pitch, v3_event_note_on, pitch),
    FLD(NoteOnEvent, tuning, v3_event_note_on, tuning),
    FLD(NoteOnEvent, velocity, v3_event_note_on, velocity),
    FLD(NoteOnEvent, length, v3_event_note_on, length),
    FLD(NoteOnEvent, noteId, v3_event_note_on, note_id),

    REC(NoteOffEvent, v3_event_note_off),
    FLD(NoteOffEvent, channel, v3_event_note_off, channel),
    FLD(NoteOffEvent, pitch, v3_event_note_off, pitch),
    FLD(NoteOffEvent, velocity, v3_event_note_off, velocity),
    FLD(NoteOffEvent, noteId, v3_event_note_off, note_id),
    FLD(NoteOffEvent, tuning, v3_event_note_off, tuning),

    REC(DataEvent, v3_event_data),
    FLD(DataEvent, size, v3_event_data, size),
    FLD(DataEvent, type, v3_event_data, type),
    FLD(DataEvent, bytes, v3_event_data, bytes),

    REC(PolyPressureEvent, v3_event_poly_pressure),
    FLD(PolyPressureEvent, channel, v3_event_poly_pressure, channel),
    FLD(PolyPressureEvent, pitch, v3_event_poly_pressure, pitch),
    FLD(PolyPressureEvent, pressure, v3_event_poly_pressure, pressure),
    FLD(PolyPressureEvent, noteId, v3_event_poly_pressure, note_id),

    REC(ChordEvent, v3_event_chord),
    FLD(ChordEvent, root, v3_event_chord, root),
    FLD(ChordEvent, bassNote, v3_event_chord, bass_note),
    FLD(ChordEvent, mask, v3_event_chord, mask),
    FLD(ChordEvent, textLen, v3_event_chord, text_len),
    FLD(ChordEvent, text, v3_event_chord, text),

    REC(ScaleEvent, v3_event_scale),
    FLD(ScaleEvent, root, v3_event_scale, root),
    FLD(ScaleEvent, mask, v3_event_scale, mask),
    FLD(ScaleEvent, textLen, v3_event_scale, text_len),
    FLD(ScaleEvent, text, v3_event_scale, text),

    REC(LegacyMIDICCOutEvent, v3_event_legacy_midi_cc_out),
    FLD(LegacyMIDICCOutEvent, controlNumber, v3_event_legacy_midi_cc_out, cc_number),
    FLD(LegacyMIDICCOutEvent, channel, v3_event_legacy_midi_cc_out, channel),
    FLD(LegacyMIDICCOutEvent, value, v3_event_legacy_midi_cc_out, value),
    FLD(LegacyMIDICCOutEvent, value2, v3_event_legacy_midi_cc_out, value2),

    REC(NoteExpressionValueEvent, v3_event_note_expression_value),
    FLD(NoteExpressionValueEvent, typeId, v3_event_note_expression_value, type_id),
    FLD(NoteExpressionValueEvent, noteId, v3_event_note_expression_value, note_id),
    FLD(NoteExpressionValueEvent, value, v3_event_note_expression_value, value),

    REC(NoteExpressionTextEvent, v3_event_note_expression_text),
    FLD(NoteExpressionTextEvent, noteId, v3_event_note_expression_text, note_id),
    FLD(NoteExpressionTextEvent, textLen, v3_event_note_expression_text, text_len),
    FLD(NoteExpressionTextEvent, text, v3_event_note_expression_text, text),

    REC(Event, v3_event),
    FLD(Event, busIndex, v3_event, bus_index),
    FLD(Event, sampleOffset, v3_event, sample_offset),
    FLD(Event, ppqPosition, v3_event, ppq_position),
    FLD(Event, flags, v3_event, flags),
    FLD(Event, type, v3_event, type),
    FLD(Event, noteOn, v3_event, note_on),
    FLD(Event, noteOff, v3_event, note_off),
    FLD(Event, data, v3_event, data),
    FLD(Event, polyPressure, v3_event, poly_pressure),
    FLD(Event, chord, v3_event, chord),
    FLD(Event, scale, v3_event, scale),
    FLD(Event, midiCCOut, v3_event, midi_cc_out),
    FLD(Event, noteExpressionValue, v3_event, note_exp_value),
    FLD(Event, noteExpressionText, v3_event, note_exp_text),

    REC(PFactoryInfo, v3_factory_info),
    FLD(PFactoryInfo, vendor, v3_factory_info, vendor),
    FLD(PFactoryInfo, url, v3_factory_info, url),
    FLD(PFactoryInfo, email, v3_factory_info, email),
    FLD(PFactoryInfo, flags, v3_factory_info, flags),

    REC(PClassInfo, v3_class_info),
    FLD(PClassInfo, cid, v3_class_info, class_id),
    FLD(PClassInfo, cardinality, v3_class_info, cardinality),
    FLD(PClassInfo, category, v3_class_info, category),
    FLD(PClassInfo, name, v3_class_info, name),

    REC(PClassInfo2, v3_class_info_2),
    FLD(PClassInfo2, cid, v3_class_info_2, class_id),
    FLD(PClassInfo2, cardinality, v3_class_info_2, cardinality),
    FLD(PClassInfo2, category, v3_class_info_2, category),
    FLD(PClassInfo2, name, v3_class_info_2, name),
    FLD(PClassInfo2, classFlags, v3_class_info_2, class_flags),
    FLD(PClassInfo2, subCategories, v3_class_info_2, sub_categories),
    FLD(PClassInfo2, vendor, v3_class_info_2, vendor),
    FLD(PClassInfo2, version, v3_class_info_2, version),
    FLD(PClassInfo2, sdkVersion, v3_class_info_2, sdk_version),

    REC(PClassInfoW, v3_class_info_3),
    FLD(PClassInfoW, cid, v3_class_info_3, class_id),
    FLD(PClassInfoW, cardinality, v3_class_info_3, cardinality),
    FLD(PClassInfoW, category, v3_class_info_3, category),
    FLD(PClassInfoW, name, v3_class_info_3, name),
    FLD(PClassInfoW, classFlags, v3_class_info_3, class_flags),
    FLD(PClassInfoW, subCategories, v3_class_info_3, sub_categories),
    FLD(PClassInfoW, vendor, v3_class_info_3, vendor),
    FLD(PClassInfoW, version, v3_class_info_3, version),
    FLD(PClassInfoW, sdkVersion, v3_class_info_3, sdk_version),

    REC(UnitInfo, v3_unit_info),
    FLD(UnitInfo, id, v3_unit_info, id),
    FLD(UnitInfo, parentUnitId, v3_unit_info, parent_unit_id),
    FLD(UnitInfo, name, v3_unit_info, name),
    FLD(UnitInfo, programListId, v3_unit_info, program_list_id),

    REC(ProgramListInfo, v3_program_list_info),
    FLD(ProgramListInfo, id, v3_program_list_info, id),
    FLD(ProgramListInfo, name, v3_program_list_info, name),
    FLD(ProgramListInfo, programCount, v3_program_list_info, programCount),

    REC(ViewRect, v3_view_rect),
    FLD(ViewRect, left, v3_view_rect, left),
    FLD(ViewRect, top, v3_view_rect, top),
    FLD(ViewRect, right, v3_view_rect, right),
    FLD(ViewRect, bottom, v3_view_rect, bottom),
};
// Other units see the array only as an extern declaration of unknown length, where sizeof cannot
// be applied, so the count has to be computed here, after the initializer has fixed the length.
// Dividing the size of the array by the size of one row follows every added or removed row without
// a number to maintain. The declaration in abi_facts.h must also stay included above: a const
// object at namespace scope has internal linkage in C++ unless it was declared extern before, and
// without it neither the table nor this count could be linked from another unit.
const std::size_t kTravestyFieldCount = sizeof(kTravestyFields) / sizeof(kTravestyFields[0]);

// Builds one id row. C++ cannot initialize an array member from another array, so the sixteen
// bytes are listed one by one. They are copied in the order in which the C declaration stores
// them, with no regrouping into words, so what gets compared is the id as it lies in memory.
// IDF(IComponent, v3_component_iid) gives the name "IComponent", with bytes[0] taken from
// v3_component_iid[0] and so on up to index 15. The second argument is repeated sixteen times in
// the expansion, so pass the plain name of an array and not an expression with side effects.
#define IDF(ours, theirs)                                                                     \
    {#ours,                                                                                   \
     {theirs[0], theirs[1], theirs[2], theirs[3], theirs[4], theirs[5], theirs[6], theirs[7], \
      theirs[8], theirs[9], theirs[10], theirs[11], theirs[12], theirs[13], theirs[14], theirs[15]}}

// The pairing of names in each row is made by hand and is itself part of the claim, because the
// two declarations do not always use similar names: IParameterChanges goes with v3_param_changes,
// IUnitInfo with v3_unit_information and IPlugView with v3_plugin_view. An interface is requested
// by its id at run time, so one differing byte makes a query fail even when the methods agree
// completely. The same interfaces appear, in the same order, in kTravestyMethods; when adding one,
// extend both tables so that its id and its method order are both covered.
const IdFact kTravestyIds[] = {
    IDF(FUnknown, v3_funknown_iid),
    IDF(IPluginBase, v3_plugin_base_iid),
    IDF(IPluginFactory, v3_plugin_factory_iid),
    IDF(IPluginFactory2, v3_plugin_factory_2_iid),
    IDF(IPluginFactory3, v3_plugin_factory_3_iid),
    IDF(IBStream, v3_bstream_iid),
    IDF(IComponent, v3_component_iid),
    IDF(IAudioProcessor, v3_audio_processor_iid),
    IDF(IProcessContextRequirements, v3_process_context_requirements_iid),
    IDF(IParamValueQueue, v3_param_value_queue_iid),
    IDF(IParameterChanges, v3_param_changes_iid),
    IDF(IEventList, v3_event_list_iid),
    IDF(IComponentHandler, v3_component_handler_iid),
    IDF(IEditController, v3_edit_controller_iid),
    IDF(IMidiMapping, v3_midi_mapping_iid),
    IDF(IUnitInfo, v3_unit_information_iid),
    IDF(IHostApplication, v3_host_application_iid),
    IDF(IAttributeList, v3_attribute_list_iid),
    IDF(IMessage, v3_message_iid),
    IDF(IConnectionPoint, v3_connection_point_iid),
    IDF(IPlugView, v3_plugin_view_iid),
    IDF(IPlugFrame, v3_plugin_frame_iid),
    IDF(IEventHandler, v3_event_handler_iid),
    IDF(ITimerHandler, v3_timer_handler_iid),
    IDF(IRunLoop, v3_run_loop_iid),
};
// Counts rows and not bytes: each IdFact holds a name pointer as well as the sixteen id bytes, so
// dividing by 16 would give a wrong result. Using the first element as the divisor keeps the count
// right even if IdFact gains a member. A reader in another unit depends on this value as the only
// bound for kTravestyIds, since the table has no closing sentinel row.
const std::size_t kTravestyIdCount = sizeof(kTravestyIds) / sizeof(kTravestyIds[0]);

// Slot of each method counted from the interface's first own method: the C
// declaration lists the table of every interface as function pointers in order.
#define MTH(ours, method, theirs, tfield) {#ours, #method, offsetof(theirs, tfield) / sizeof(void*)}

// Slots come from byte offsets divided by the pointer size, which makes them independent of the
// word size: the fourth pointer of a table lies at offset 24 with 8-byte pointers and at 12 with
// 4-byte ones, and both give slot 3. Inherited methods are not counted, so getClassInfo2 belongs
// to slot 0 of IPluginFactory2 although FUnknown's three methods and IPluginFactory's four come
// before it in the full table. Method names repeat between interfaces, as createInstance, setState
// and getState do, so a row is identified only by interface and method together. Parameters and
// return types are not recorded.
const MethodFact kTravestyMethods[] = {
    MTH(FUnknown, queryInterface, v3_funknown, query_interface),
    MTH(FUnknown, addRef, v3_funknown, ref),
    MTH(FUnknown, release, v3_funknown, unref),
    MTH(IPluginBase, initialize, v3_plugin_base, initialize),
    MTH(IPluginBase, terminate, v3_plugin_base, terminate),
    MTH(IPluginFactory, getFactoryInfo, v3_plugin_factory, get_factory_info),
    MTH(IPluginFactory, countClasses, v3_plugin_factory, num_classes),
    MTH(IPluginFactory, getClassInfo, v3_plugin_factory, get_class_info),
    MTH(IPluginFactory, createInstance, v3_plugin_factory, create_instance),
    MTH(IPluginFactory2, getClassInfo2, v3_plugin_factory_2, get_class_info_2),
    MTH(IPluginFactory3, getClassInfoUnicode, v3_plugin_factory_3, get_class_info_utf16),
    MTH(IPluginFactory3, setHostContext, v3_plugin_factory_3, set_host_context),
    MTH(IBStream, read, v3_bstream, read),
    MTH(IBStream, write, v3_bstream, write),
    MTH(IBStream, seek, v3_bstream, seek),
    MTH(IBStream, tell, v3_bstream, tell),
    MTH(IComponent, getControllerClassId, v3_component, get_controller_class_id),
    MTH(IComponent, setIoMode, v3_component, set_io_mode),
    MTH(IComponent, getBusCount, v3_component, get_bus_count),
    MTH(IComponent, getBusInfo, v3_component, get_bus_info),
    MTH(IComponent, getRoutingInfo, v3_component, get_routing_info),
    MTH(IComponent, activateBus, v3_component, activate_bus),
    MTH(IComponent, setActive, v3_component, set_active),
    MTH(IComponent, setState, v3_component, set_state),
    MTH(IComponent, getState, v3_component, get_state),
    MTH(IAudioProcessor, setBusArrangements, v3_audio_processor, set_bus_arrangements),
    MTH(IAudioProcessor, getBusArrangement, v3_audio_processor, get_bus_arrangement),
    MTH(IAudioProcessor, canProcessSampleSize, v3_audio_processor, can_process_sample_size),
    MTH(IAudioProcessor, getLatencySamples, v3_audio_processor, get_latency_samples),
    MTH(IAudioProcessor, setupProcessing, v3_audio_processor, setup_processing),
    MTH(IAudioProcessor, setProcessing, v3_audio_processor, set_processing),
    MTH(IAudioProcessor, process, v3_audio_processor, process),
    MTH(IAudioProcessor, getTailSamples, v3_audio_processor, get_tail_samples),
    MTH(IProcessContextRequirements, getProcessContextRequirements, v3_process_context_requirements, get_process_context_requirements),
    MTH(IParamValueQueue, getParameterId, v3_param_value_queue, get_param_id),
    MTH(IParamValueQueue, getPointCount, v3_param_value_queue, get_point_count),
    MTH(IParamValueQueue, getPoint, v3_param_value_queue, get_point),
    MTH(IParamValueQueue, addPoint, v3_param_value_queue, add_point),
    MTH(IParameterChanges, getParameterCount, v3_param_changes, get_param_count),
    MTH(IParameterChanges, getParameterData, v3_param_changes, get_param_data),
    MTH(IParameterChanges, addParameterData, v3_param_changes, add_param_data),
    MTH(IEventList, getEventCount, v3_event_list, get_event_count),
    MTH(IEventList, getEvent, v3_event_list, get_event),
    MTH(IEventList, addEvent, v3_event_list, add_event),
    MTH(IComponentHandler, beginEdit, v3_component_handler, begin_edit),
    MTH(IComponentHandler, performEdit, v3_component_handler, perform_edit),
    MTH(IComponentHandler, endEdit, v3_component_handler, end_edit),
    MTH(IComponentHandler, restartComponent, v3_component_handler, restart_component),
    MTH(IEditController, setComponentState, v3_edit_controller, set_component_state),
    MTH(IEditController, setState, v3_edit_controller, set_state),
    MTH(IEditController, getState, v3_edit_controller, get_state),
    MTH(IEditController, getParameterCount, v3_edit_controller, get_parameter_count),
    MTH(IEditController, getParameterInfo, v3_edit_controller, get_parameter_info),
    MTH(IEditController, getParamStringByValue, v3_edit_controller, get_parameter_string_for_value),
    MTH(IEditController, getParamValueByString, v3_edit_controller, get_parameter_value_for_string),
    MTH(IEditController, normalizedParamToPlain, v3_edit_controller, normalised_parameter_to_plain),
    MTH(IEditController, plainParamToNormalized, v3_edit_controller, plain_parameter_to_normalised),
    MTH(IEditController, getParamNormalized, v3_edit_controller, get_parameter_normalised),
    MTH(IEditController, setParamNormalized, v3_edit_controller, set_parameter_normalised),
    MTH(IEditController, setComponentHandler, v3_edit_controller, set_component_handler),
    MTH(IEditController, createView, v3_edit_controller, create_view),
    MTH(IMidiMapping, getMidiControllerAssignment, v3_midi_mapping, get_midi_controller_assignment),
    MTH(IUnitInfo, getUnitCount, v3_unit_information, get_unit_count),
    MTH(IUnitInfo, getUnitInfo, v3_unit_information, get_unit_info),
    MTH(IUnitInfo, getProgramListCount, v3_unit_information, get_program_list_count),
    MTH(IUnitInfo, getProgramListInfo, v3_unit_information, get_program_list_info),
    MTH(IUnitInfo, getProgramName, v3_unit_information, get_program_name),
    MTH(IUnitInfo, getProgramInfo, v3_unit_information, get_program_info),
    MTH(IUnitInfo, hasProgramPitchNames, v3_unit_information, has_program_pitch_names),
    MTH(IUnitInfo, getProgramPitchName, v3_unit_information, get_program_pitch_name),
    MTH(IUnitInfo, getSelectedUnit, v3_unit_information, get_selected_unit),
    MTH(IUnitInfo, selectUnit, v3_unit_information, select_unit),
    MTH(IUnitInfo, getUnitByBus, v3_unit_information, get_unit_by_bus),
    MTH(IUnitInfo, setUnitProgramData, v3_unit_information, set_unit_program_data),
    MTH(IHostApplication, getName, v3_host_application, get_name),
    MTH(IHostApplication, createInstance, v3_host_application, create_instance),
    MTH(IAttributeList, setInt, v3_attribute_list, set_int),
    MTH(IAttributeList, getInt, v3_attribute_list, get_int),
    MTH(IAttributeList, setFloat, v3_attribute_list, set_float),
    MTH(IAttributeList, getFloat, v3_attribute_list, get_float),
    MTH(IAttributeList, setString, v3_attribute_list, set_string),
    MTH(IAttributeList, getString, v3_attribute_list, get_string),
    MTH(IAttributeList, setBinary, v3_attribute_list, set_binary),
    MTH(IAttributeList, getBinary, v3_attribute_list, get_binary),
    MTH(IMessage, getMessageID, v3_message, get_message_id),
    MTH(IMessage, setMessageID, v3_message, set_message_id),
    MTH(IMessage, getAttributes, v3_message, get_attributes),
    MTH(IConnectionPoint, connect, v3_connection_point, connect),
    MTH(IConnectionPoint, disconnect, v3_connection_point, disconnect),
    MTH(IConnectionPoint, notify, v3_connection_point, notify),
    MTH(IPlugView, isPlatformTypeSupported, v3_plugin_view, is_platform_type_supported),
    MTH(IPlugView, attached, v3_plugin_view, attached),
    MTH(IPlugView, removed, v3_plugin_view, removed),
    MTH(IPlugView, onWheel, v3_plugin_view, on_wheel),
    MTH(IPlugView, onKeyDown, v3_plugin_view, on_key_down),
    MTH(IPlugView, onKeyUp, v3_plugin_view, on_key_up),
    MTH(IPlugView, getSize, v3_plugin_view, get_size),
    MTH(IPlugView, onSize, v3_plugin_view, on_size),
    MTH(IPlugView, onFocus, v3_plugin_view, on_focus),
    MTH(IPlugView, setFrame, v3_plugin_view, set_frame),
    MTH(IPlugView, canResize, v3_plugin_view, can_resize),
    MTH(IPlugView, checkSizeConstraint, v3_plugin_view, check_size_constraint),
    MTH(IPlugFrame, resizeView, v3_plugin_frame, resize_view),
    MTH(IEventHandler, onFDIsSet, v3_event_handler, on_fd_is_set),
    MTH(ITimerHandler, onTimer, v3_timer_handler, on_timer),
    MTH(IRunLoop, registerEventHandler, v3_run_loop, register_event_handler),
    MTH(IRunLoop, unregisterEventHandler, v3_run_loop, unregister_event_handler),
    MTH(IRunLoop, registerTimer, v3_run_loop, register_timer),
    MTH(IRunLoop, unregisterTimer, v3_run_loop, unregister_timer),
};
// Bounds kTravestyMethods for readers in other units in the same way as the two counts above. It
// counts methods over all interfaces together, so it says nothing about how many slots a single
// interface has; that can only be found by grouping rows on their interface name. A method left
// out of the table lowers this count silently, without shifting the slots of its neighbours,
// because each slot is computed from the C struct and not from the position of the row.
const std::size_t kTravestyMethodCount = sizeof(kTravestyMethods) / sizeof(kTravestyMethods[0]);

}  // namespace abifacts
