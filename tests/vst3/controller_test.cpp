// Parameters, the parameter container, ComponentBase's host and peer rules, and
// the edit controllers (EditController, EditControllerEx1 with units and
// program lists) as a host drives them.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "tests/vst3/sdk_fakes.h"
#include "vst3/sdk/editcontroller.h"
#include "vst3/sdk/ustring.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Exercises the controller half of the SDK from the bottom up: single parameters, the container
// that owns them, the host and peer handling in ComponentBase, and then whole controllers. Values
// travel as normalized numbers from 0 to 1, and the controller passes conversions and text
// requests on to the parameter object with the matching ID. Reference counts are checked
// throughout, because parameters, messages, peers and handlers change hands by counted pointer.
// The controller fixture initializes before each test and terminates before the final release, and
// a test that terminates early initializes again.
std::string ascii(const TChar* s) {
    char out[256];
    UString(const_cast<TChar*>(s), 128).toAscii(out, sizeof(out));
    return out;
}

// A parameter that reports its own destruction.
class WatchedParameter : public Parameter {
public:
    // The flag belongs to the test and is written from the destructor, so it has to outlive the
    // parameter.
    WatchedParameter(ParamID id, bool* gone) : Parameter(u"Watched", id), gone(gone) {}
    ~WatchedParameter() override { *gone = true; }
    bool* gone;
};

TEST(Parameter, NormalizedValueStaysWithinZeroToOne) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in, stored;
        bool changed;
    } cases[] = {
        {0.25, 0.25, true}, {-0.5, 0.0, true}, {1.5, 1.0, true}, {inf, 1.0, true}, {-inf, 0.0, true},
        {std::nan(""), 0.5, false},  // refused: the value stays where it was
        {0.5, 0.5, false},           // same value: no change reported
    };
    for (const Case& c : cases) {
        // A new parameter starts at 0.5 for each row, so one row cannot affect the next. That
        // start is also why the NaN row ends at 0.5 and why setting 0.5 reports no change.
        Parameter p(u"Level", 7, nullptr, 0.5);
        EXPECT_EQ(p.setNormalized(c.in), c.changed) << c.in;
        EXPECT_EQ(p.getNormalized(), c.stored) << c.in;
    }
    // The constructor limits its default in the same way: 3.0 becomes 1.0.
    Parameter fromBadDefault(u"Level", 8, nullptr, 3.0);
    EXPECT_EQ(fromBadDefault.getNormalized(), 1.0);
}

TEST(Parameter, InfoCarriesTheConstructorArgumentsAndTextsAreCut) {
    // A String128 has room for 127 characters and the terminator, so a title of 300 is cut to 127.
    std::u16string longTitle(300, u'x');
    Parameter p(longTitle.c_str(), 42, u"dB", 0.75, 3, ParameterInfo::kCanAutomate | ParameterInfo::kIsList, 2,
                u"Lvl");
    const ParameterInfo& info = p.getInfo();
    EXPECT_EQ(info.id, 42u);
    EXPECT_EQ(strlen16(info.title), 127);
    EXPECT_EQ(ascii(info.units), "dB");
    EXPECT_EQ(ascii(info.shortTitle), "Lvl");
    EXPECT_EQ(info.stepCount, 3);
    EXPECT_EQ(info.defaultNormalizedValue, 0.75);
    EXPECT_EQ(info.unitId, 2);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
    // The default value is also the starting value.
    EXPECT_EQ(p.getNormalized(), 0.75);
}

TEST(Parameter, TextConversionsIgnoreTheProcessLocale) {
    // A locale with a decimal comma, when the machine has one, must not leak in.
    const char* had = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that the pointer
    // refers to.
    std::string previous = had ? had : "C";
    // If the machine lacks this locale, the call returns null and changes nothing, and the checks
    // run under the locale already set.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    Parameter continuous(u"Mix", 1);
    String128 text;
    // Without steps or an override, the text is the normalized value with four decimals.
    continuous.toString(0.25, text);
    EXPECT_EQ(ascii(text), "0.2500");
    // The start value lies outside the normalized range, so a parse that reports success without
    // writing would be noticed.
    ParamValue v = -1;
    // Leading blanks are skipped and text after the number is ignored, so a value typed with its
    // unit still parses.
    EXPECT_TRUE(continuous.fromString(u"  0.5 dB", v));
    EXPECT_EQ(v, 0.5);
    // Text without a number is refused, and the output keeps the 0.5 from the parse before.
    EXPECT_FALSE(continuous.fromString(u"loud", v));
    EXPECT_EQ(v, 0.5);

    // A step count of 1 makes this a two-state parameter. The switch happens strictly above the
    // middle: 0.75 reads On, while exactly 0.5 still reads Off.
    Parameter toggle(u"Hold", 2, nullptr, 0, 1);
    toggle.toString(0.75, text);
    EXPECT_EQ(ascii(text), "On");
    toggle.toString(0.5, text);
    EXPECT_EQ(ascii(text), "Off");

    // The locale is process-wide and would carry over into other tests. The checks above are
    // non-fatal, so a failing one still reaches this line.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(ParameterContainer, TakesOverReferencesAndRefusesDuplicateIds) {
    bool firstGone = false, duplicateGone = false;
    {
        ParameterContainer container;
        auto* first = new WatchedParameter(5, &firstGone);
        EXPECT_EQ(container.addParameter(first), first);
        EXPECT_EQ(first->getRefCount(), 1);  // the creation reference moved in

        // A refused parameter is released by the container and destroyed at once, so a caller must
        // not use its pointer after a null return.
        EXPECT_EQ(container.addParameter(new WatchedParameter(5, &duplicateGone)), nullptr);
        EXPECT_TRUE(duplicateGone);
        EXPECT_EQ(container.getParameterCount(), 1);
        // The cast selects the overload that takes a Parameter pointer.
        EXPECT_EQ(container.addParameter(static_cast<Parameter*>(nullptr)), nullptr);

        // This overload builds the parameter itself; the last argument is the ID. IDs 9 and 3 go
        // to indexes 1 and 2, so index order is the order of adding and not the order of IDs.
        container.addParameter(u"B", nullptr, 0, 0., ParameterInfo::kCanAutomate, 9);
        container.addParameter(u"C", nullptr, 0, 0., ParameterInfo::kCanAutomate, 3);
        EXPECT_EQ(container.getParameter(9), container.getParameterByIndex(1));
        EXPECT_EQ(container.getParameterByIndex(3), nullptr);
        EXPECT_EQ(container.getParameterByIndex(-1), nullptr);
        EXPECT_EQ(container.getParameter(77), nullptr);

        // Removal closes the gap: ID 3 moves from index 2 to index 1, and lookup by ID must follow
        // it there. A second removal of the same ID finds nothing.
        EXPECT_TRUE(container.removeParameter(9));
        EXPECT_FALSE(container.removeParameter(9));
        EXPECT_EQ(container.getParameter(3), container.getParameterByIndex(1));
        EXPECT_FALSE(firstGone);
    }
    // Leaving the inner scope destroys the container, and with it the last reference to the first
    // parameter.
    EXPECT_TRUE(firstGone);
}

// --- ComponentBase ------------------------------------------------------------

class TextController : public EditController {
public:
    // Keeping each text lets the test check the conversion and also count how many messages got
    // this far.
    tresult receiveText(const char8* text) override {
        texts.push_back(text);
        return kResultOk;
    }
    std::vector<std::string> texts;
};

TEST(ComponentBase, InitializeKeepsTheContextAndRefusesASecondUntilTerminate) {
    fakes::Host host;
    auto* controller = new EditController();
    EXPECT_EQ(controller->initialize(&host), kResultOk);
    EXPECT_EQ(controller->getHostContext(), &host);
    // One reference is the host's own and the second is held by the controller until terminate.
    EXPECT_EQ(host.refs, 2u);
    // A refused initialize must not take another reference, since the single terminate would never
    // give it back.
    EXPECT_EQ(controller->initialize(&host), kResultFalse);
    EXPECT_EQ(host.refs, 2u);
    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(host.refs, 1u);
    EXPECT_EQ(controller->getHostContext(), nullptr);
    EXPECT_EQ(controller->initialize(nullptr), kResultOk);  // a host may give none
    // A null context still counts as initialized, so the controller cannot decide this from the
    // context pointer alone.
    EXPECT_EQ(controller->initialize(&host), kResultFalse);
    controller->terminate();
    controller->release();
}

TEST(ComponentBase, NotifyHandsTextMessagesToReceiveTextAndRefusesTheRest) {
    auto* controller = new TextController();
    EXPECT_EQ(controller->notify(nullptr), kInvalidArgument);

    fakes::Message text;
    text.setMessageID("TextMessage");
    // The text goes in as UTF-16 and reaches receiveText as UTF-8. U+00E9 becomes the two bytes C3
    // A9, and U+1F514, a surrogate pair in UTF-16, becomes the four bytes F0 9F 94 94.
    text.attributes.setString("Text", u"h\u00e9llo \U0001F514");
    EXPECT_EQ(controller->notify(&text), kResultOk);
    ASSERT_EQ(controller->texts.size(), 1u);
    EXPECT_EQ(controller->texts[0], "h\xC3\xA9llo \xF0\x9F\x94\x94");

    // The right message ID is not enough: without a readable text attribute the message is
    // refused.
    fakes::Message noText;
    noText.setMessageID("TextMessage");
    EXPECT_EQ(controller->notify(&noText), kResultFalse);
    fakes::Message noAttributes;
    noAttributes.setMessageID("TextMessage");
    noAttributes.noAttributes = true;
    EXPECT_EQ(controller->notify(&noAttributes), kResultFalse);
    fakes::Message other;
    other.setMessageID("halvo.other");
    EXPECT_EQ(controller->notify(&other), kResultFalse);
    fakes::Message anonymous;
    EXPECT_EQ(controller->notify(&anonymous), kResultFalse);
    // The count is still one, so none of the refused messages reached receiveText.
    EXPECT_EQ(controller->texts.size(), 1u);
    controller->release();
}

TEST(ComponentBase, ConnectsOnePeerSendsMessagesAndLetsGoOnTerminate) {
    fakes::Host host;
    fakes::Peer peer, stranger;
    auto* controller = new EditController();
    controller->initialize(&host);

    EXPECT_EQ(controller->sendMessage(nullptr), kResultFalse);
    EXPECT_EQ(controller->connect(nullptr), kInvalidArgument);
    EXPECT_EQ(controller->connect(&peer), kResultOk);
    // There is room for one peer at a time. The stranger was never connected, so disconnecting it
    // is refused too and the first link stays as it was.
    EXPECT_EQ(controller->connect(&stranger), kResultFalse);
    EXPECT_EQ(controller->disconnect(&stranger), kResultFalse);
    // One reference is the peer's own, the other the controller's; the refused calls did not
    // change it.
    EXPECT_EQ(peer.refs, 2u);

    // Messages come from the host, which is why this needs a context. The caller owns the returned
    // reference and releases it after sending, since sendMessage does not take it over.
    IMessage* message = controller->allocateMessage();
    ASSERT_NE(message, nullptr);
    message->setMessageID("halvo.ping");
    EXPECT_EQ(controller->sendMessage(message), kResultOk);
    message->release();
    // The text shortcut gets its message from the host as well, so the host has now made two.
    EXPECT_EQ(controller->sendTextMessage("hi"), kResultOk);
    ASSERT_EQ(peer.received.size(), 2u);
    EXPECT_EQ(peer.received[0], "halvo.ping");
    EXPECT_EQ(peer.received[1], "TextMessage");
    ASSERT_EQ(host.made.size(), 2u);
    EXPECT_EQ(host.made[1]->refs, 0u);  // the text message was released after sending

    EXPECT_EQ(controller->terminate(), kResultOk);
    // Terminate also tells the peer, passing this controller as the connection point to drop.
    // Otherwise the other side would keep a link to an object that is going away.
    EXPECT_EQ(peer.disconnectedFrom, static_cast<IConnectionPoint*>(controller));
    EXPECT_EQ(peer.refs, 1u);
    EXPECT_EQ(controller->getPeer(), nullptr);
    EXPECT_EQ(controller->allocateMessage(), nullptr);  // no host context any more
    controller->release();
}

// --- EditController -----------------------------------------------------------

class TestController : public EditControllerEx1 {
public:
    using EditControllerEx1::parameters;
};

class ControllerTest : public ::testing::Test {
protected:
    // Each test gets its own controller with no parameters, units or program lists in it.
    void SetUp() override {
        controller = new TestController();
        ASSERT_EQ(controller->initialize(&host), kResultOk);
    }
    void TearDown() override {
        controller->terminate();
        // Zero here shows that the test balanced each query and lookup it made.
        EXPECT_EQ(controller->release(), 0u);
    }
    fakes::Host host;
    TestController* controller = nullptr;
};

// A parameter with a plain range of 0 to 200, which makes it visible whether the controller uses
// the overrides or the defaults.
class HalfParameter : public Parameter {
public:
    HalfParameter() : Parameter(u"Half", 3) {}
    // The two conversions must stay inverse to each other: 0.5 gives 100, and 50 gives back 0.25.
    ParamValue toPlain(ParamValue v) const override { return v * 200.0; }
    ParamValue toNormalized(ParamValue plain) const override { return plain / 200.0; }
    // The text shows the plain value, so 0.25 prints as "50.0". The 128 is the capacity of the
    // buffer in characters, terminator included.
    void toString(ParamValue v, String128 s) const override { UString(s, 128).printFloat(toPlain(v), 1); }
};

TEST_F(ControllerTest, ParametersAnswerThroughTheirObjectsAndUnknownIdsAreRefused) {
    EXPECT_EQ(controller->getParameterObject(3), nullptr);
    EXPECT_EQ(controller->getParameterCount(), 0);
    // The container takes over the creation reference, so the test does not release the parameter.
    controller->parameters.addParameter(new HalfParameter());
    EXPECT_EQ(controller->getParameterCount(), 1);

    ParameterInfo info{};
    EXPECT_EQ(controller->getParameterInfo(0, info), kResultTrue);
    EXPECT_EQ(info.id, 3u);
    EXPECT_EQ(controller->getParameterInfo(1, info), kResultFalse);
    EXPECT_EQ(controller->getParameterInfo(-1, info), kResultFalse);

    // A value out of range is limited by the parameter and the call still succeeds: 1.7 is stored
    // as 1.0.
    EXPECT_EQ(controller->setParamNormalized(3, 1.7), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(3), 1.0);
    EXPECT_EQ(controller->setParamNormalized(4, 0.5), kResultFalse);
    // Reading an unknown ID gives 0.0, the same as a parameter that stands at zero, so the value
    // alone does not tell a host that the ID is wrong.
    EXPECT_EQ(controller->getParamNormalized(4), 0.0);

    EXPECT_EQ(controller->normalizedParamToPlain(3, 0.5), 100.0);
    EXPECT_EQ(controller->plainParamToNormalized(3, 50.0), 0.25);
    EXPECT_EQ(controller->normalizedParamToPlain(4, 0.5), 0.5);  // unknown: passed through
    EXPECT_EQ(controller->plainParamToNormalized(4, 50.0), 50.0);

    String128 text;
    EXPECT_EQ(controller->getParamStringByValue(3, 0.25, text), kResultTrue);
    EXPECT_EQ(ascii(text), "50.0");
    EXPECT_EQ(controller->getParamStringByValue(4, 0.25, text), kResultFalse);
    EXPECT_EQ(controller->getParamStringByValue(3, 0.25, nullptr), kInvalidArgument);
    TChar input[] = u"0.125";
    ParamValue v = -1;
    EXPECT_EQ(controller->getParamValueByString(3, input, v), kResultTrue);
    // HalfParameter does not override fromString, so the text is read as a normalized value and
    // not divided by 200.
    EXPECT_EQ(v, 0.125);
    EXPECT_EQ(controller->getParamValueByString(4, input, v), kResultFalse);
    EXPECT_EQ(controller->getParamValueByString(3, nullptr, v), kInvalidArgument);
}

class ThrowingParameter : public Parameter {
public:
    // Both text conversions throw, each standing for an override that fails while a host is
    // calling.
    ThrowingParameter() : Parameter(u"Throws", 11) {}
    void toString(ParamValue, String128) const override { throw std::runtime_error("no text"); }
    bool fromString(const TChar*, ParamValue&) const override { throw std::runtime_error("no value"); }
};

TEST_F(ControllerTest, WhatADerivedParameterThrowsStopsAtTheEntryPoint) {
    controller->parameters.addParameter(new ThrowingParameter());
    // The old content makes it visible that the buffer is emptied on failure, so a host that
    // ignores the result shows no leftover text.
    String128 text = u"stale";
    // The exception is caught in the controller and turned into a result code, because a host
    // cannot be expected to handle C++ exceptions from a plug-in.
    EXPECT_EQ(controller->getParamStringByValue(11, 0.5, text), kInternalError);
    EXPECT_EQ(text[0], 0);
    TChar input[] = u"1";
    ParamValue v = 0;
    EXPECT_EQ(controller->getParamValueByString(11, input, v), kInternalError);
}

TEST_F(ControllerTest, EditsAndRestartsGoToTheHostsHandlerWhileItIsSet) {
    // With no handler set there is nobody to tell, and the calls report that instead of failing on
    // a null pointer.
    EXPECT_EQ(controller->beginEdit(1), kResultFalse);
    EXPECT_EQ(controller->restartComponent(kParamValuesChanged), kResultFalse);

    fakes::RecordingHandler handler;
    EXPECT_EQ(controller->setComponentHandler(&handler), kResultTrue);
    EXPECT_EQ(handler.refs, 2u);
    // This controller has no parameters, so the edit calls are forwarded to the handler without
    // looking up the ID.
    EXPECT_EQ(controller->beginEdit(1), kResultOk);
    EXPECT_EQ(controller->performEdit(1, 0.3), kResultOk);
    EXPECT_EQ(controller->endEdit(1), kResultOk);
    EXPECT_EQ(controller->restartComponent(kMidiCCAssignmentChanged), kResultOk);
    // The three calls must arrive in order, since begin and end mark where one gesture starts and
    // stops.
    ASSERT_EQ(handler.edits.size(), 3u);
    EXPECT_EQ(handler.edits[0].kind, "begin");
    EXPECT_EQ(handler.edits[1].kind, "perform");
    EXPECT_EQ(handler.edits[1].value, 0.3);
    EXPECT_EQ(handler.edits[2].kind, "end");
    EXPECT_EQ(handler.restarts, std::vector<int32>{kMidiCCAssignmentChanged});

    // A null handler is a valid way to detach, and it gives back the reference taken before.
    EXPECT_EQ(controller->setComponentHandler(nullptr), kResultTrue);
    EXPECT_EQ(handler.refs, 1u);
    // The handler is set again so that terminate has a reference to release. The final initialize
    // puts the controller back into the state that TearDown expects.
    controller->setComponentHandler(&handler);
    controller->terminate();  // terminate lets go of it as well
    EXPECT_EQ(handler.refs, 1u);
    EXPECT_EQ(controller->initialize(&host), kResultOk);
}

TEST_F(ControllerTest, AnswersItsInterfacesAndNamesItsClassChain) {
    const struct {
        const int8* iid;
        bool answered;
    } cases[] = {
        {FUnknown::iid, true},           {IPluginBase::iid, true},      {IConnectionPoint::iid, true},
        {IEditController::iid, true},    {IEditController2::iid, true}, {IUnitInfo::iid, true},
        {IComponent::iid, false},        {IMidiMapping::iid, false},
    };
    for (const auto& c : cases) {
        // A non-null start value shows that refused queries write null.
        void* obj = reinterpret_cast<void*>(1);
        tresult r = controller->queryInterface(c.iid, &obj);
        EXPECT_EQ(r == kResultOk, c.answered);
        EXPECT_EQ(obj != nullptr, c.answered);
        if (obj) static_cast<FUnknown*>(obj)->release();
    }
    EXPECT_EQ(controller->getRefCount(), 1);
    EXPECT_EQ(controller->queryInterface(IEditController::iid, nullptr), kInvalidArgument);

    // TestController declares no class name of its own, so it reports the name of its nearest SDK
    // base.
    EXPECT_STREQ(controller->isA(), "EditControllerEx1");
    for (const char* parent : {"EditControllerEx1", "EditController", "ComponentBase", "FObject"})
        EXPECT_TRUE(controller->isTypeOf(parent, true)) << parent;
    // With false as the second argument only the object's own class name matches and its parents
    // are not searched.
    EXPECT_FALSE(controller->isTypeOf("EditController", false));
    EXPECT_FALSE(controller->isTypeOf("Parameter", true));
    EXPECT_TRUE(controller->isA("EditControllerEx1"));

    // The checked cast goes through queryInterface and leaves the count alone.
    IEditController* asInterface = controller;
    // The cast starts from an interface pointer, so it has to find the object behind it before
    // checking its class. A class that does not match gives null.
    EXPECT_EQ(FCast<EditControllerEx1>(asInterface), controller);
    EXPECT_EQ(FCast<Parameter>(asInterface), nullptr);
    EXPECT_EQ(controller->getRefCount(), 1);
}

TEST_F(ControllerTest, ProgramListParameterIsAnAutomatableProgramChangeList) {
    // One number serves as the list's ID, as the unit's link to the list and, further down, as the
    // ID of the parameter made from the list.
    auto* list = new ProgramList(u"Factory Presets", 0x3F010001, kRootUnitId);
    for (const char16_t* name : {u"Gong", u"Bell", u"Bar"}) list->addProgram(name);
    ASSERT_TRUE(controller->addUnit(new Unit(u"Root", kRootUnitId, kNoParentUnitId, 0x3F010001)));
    ASSERT_TRUE(controller->addProgramList(list));
    // List IDs are unique within a controller, and the name makes no difference.
    EXPECT_FALSE(controller->addProgramList(new ProgramList(u"Again", 0x3F010001, kRootUnitId)));

    Parameter* p = list->getParameter();
    ASSERT_NE(p, nullptr);
    // The caller receives a reference of its own, which it must release or hand on.
    EXPECT_EQ(p->getRefCount(), 2);  // the list's and the caller's
    const ParameterInfo& info = p->getInfo();
    EXPECT_EQ(info.id, 0x3F010001u);
    EXPECT_EQ(ascii(info.title), "Factory Presets");
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange);
    // The step count is one less than the number of programs: 3 entries give 2 steps. Index 1 then
    // sits at 1/2 = 0.5 and index 2 at 1.0, which the text checks below rely on.
    EXPECT_EQ(info.stepCount, 2);
    EXPECT_TRUE(p->isTypeOf("StringListParameter"));
    String128 text;
    p->toString(0.5, text);
    EXPECT_EQ(ascii(text), "Bell");
    p->toString(1.0, text);
    EXPECT_EQ(ascii(text), "Bar");
    EXPECT_EQ(p->toNormalized(2), 1.0);
    ParamValue v = 0;
    EXPECT_TRUE(p->fromString(u"Bell", v));
    EXPECT_EQ(v, 0.5);

    // getInfo gives access to the parameter's own record, so clearing the flag here changes what
    // the controller reports afterwards.
    p->getInfo().flags &= ~ParameterInfo::kCanAutomate;
    // This hands the caller's reference to the container, so p is not released here but stays
    // usable while the controller holds it.
    controller->parameters.addParameter(p);
    ParameterInfo seen{};
    EXPECT_EQ(controller->getParameterInfo(0, seen), kResultTrue);
    EXPECT_EQ(seen.flags, ParameterInfo::kIsList | ParameterInfo::kIsProgramChange);
    EXPECT_EQ(controller->setParamNormalized(0x3F010001, 1.0), kResultOk);
    // The list creates its parameter once and returns the same object later, each time with a new
    // reference to release.
    Parameter* again = list->getParameter();
    EXPECT_EQ(again, p);
    again->release();

    // IUnitInfo over what was added.
    EXPECT_EQ(controller->getUnitCount(), 1);
    UnitInfo unit{};
    EXPECT_EQ(controller->getUnitInfo(0, unit), kResultTrue);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(unit.programListId, 0x3F010001);
    EXPECT_EQ(ascii(unit.name), "Root");
    EXPECT_EQ(controller->getUnitInfo(1, unit), kResultFalse);
    EXPECT_EQ(controller->getProgramListCount(), 1);
    ProgramListInfo listInfo{};
    EXPECT_EQ(controller->getProgramListInfo(0, listInfo), kResultTrue);
    EXPECT_EQ(listInfo.programCount, 3);
    EXPECT_EQ(controller->getProgramListInfo(-1, listInfo), kResultFalse);
    String128 name;
    EXPECT_EQ(controller->getProgramName(0x3F010001, 2, name), kResultTrue);
    EXPECT_EQ(ascii(name), "Bar");
    // Valid program indexes are 0 to 2, so 3 is one past the end; the next line uses a list ID
    // that was never added.
    EXPECT_EQ(controller->getProgramName(0x3F010001, 3, name), kResultFalse);
    EXPECT_EQ(controller->getProgramName(5, 0, name), kResultFalse);
    EXPECT_EQ(controller->setProgramName(0x3F010001, 2, u"Bowl"), kResultTrue);
    p->toString(1.0, text);
    EXPECT_EQ(ascii(text), "Bowl");  // the parameter's entry follows the rename
    // The list and the program exist, so kResultFalse here means that there is no such attribute,
    // just as there are no pitch names.
    EXPECT_EQ(controller->getProgramInfo(0x3F010001, 0, "name", name), kResultFalse);
    EXPECT_EQ(controller->hasProgramPitchNames(0x3F010001, 0), kResultFalse);
    EXPECT_EQ(controller->getSelectedUnit(), kRootUnitId);
    // The selection is stored as given; no unit with ID 4 was added here.
    EXPECT_EQ(controller->selectUnit(4), kResultTrue);
    EXPECT_EQ(controller->getSelectedUnit(), 4);
}

}  // namespace
