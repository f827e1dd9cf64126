// The plug-in factory as a host reads and uses it, and the plug view base.

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "tests/vst3/sdk_fakes.h"
#include "vst3/sdk/editcontroller.h"
#include "vst3/sdk/fuid.h"
#include "vst3/sdk/pluginfactory.h"
#include "vst3/sdk/pluginview.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Counts the living instances of a test controller class while a plug-in factory registers,
// describes and creates it, so that a leaked or doubly released object shows up in the number. The
// fixture registers one class per test, and further classes use create functions that fail, throw
// or read a context. Other tests cover how texts are cut to fixed buffers and how the plug view
// base keeps its size, parent and frame.
int gLiving = 0;

class Made : public EditController {
public:
    Made() { ++gLiving; }
    ~Made() override { --gLiving; }
    // The object reaches FUnknown through several interfaces, so the cast names one path and keeps
    // the conversion unambiguous. The new object's first reference passes to the factory.
    static FUnknown* create(void*) { return static_cast<IEditController*>(new Made()); }
};

FUnknown* createNothing(void*) { return nullptr; }
FUnknown* createThrowing(void*) { throw std::bad_alloc(); }
// The context is the pointer given at registration, here an int that counts the calls.
FUnknown* createFromContext(void* context) {
    ++*static_cast<int*>(context);
    return Made::create(nullptr);
}

const FUID kMadeId(0x19AC0001, 0x2, 0x3, 0x4);
const FUID kOtherId(0x19AC0002, 0x2, 0x3, 0x4);

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory = new CPluginFactory(
            makeFactoryInfo("Halvo Music", "https://example.invalid", "dev@example.invalid", PFactoryInfo::kUnicode));
        // The record is local to SetUp and the tests read the class information later, so the
        // factory has to keep its own copy.
        PClassInfo2 info = makeClassInfo2(kMadeId, PClassInfo::kManyInstances, "Component Controller Class",
                                          "Velmora \xC3\xA9", 0, "", "", "0.0.0", "VST 3.8.1");
        ASSERT_TRUE(factory->registerClass(&info, Made::create));
    }
    void TearDown() override {
        // One test releases the factory itself and sets the pointer to null, hence the check.
        if (factory) factory->release();
        // Checked after each test, so an object left over is reported by the test that caused it.
        EXPECT_EQ(gLiving, 0);
    }
    CPluginFactory* factory = nullptr;
};

TEST_F(FactoryTest, FactoryAndClassInfoInAsciiAndUtf16) {
    PFactoryInfo fi{};
    EXPECT_EQ(factory->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Halvo Music");
    EXPECT_STREQ(fi.email, "dev@example.invalid");
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);

    EXPECT_EQ(factory->countClasses(), 1);
    PClassInfo c1{};
    ASSERT_EQ(factory->getClassInfo(0, &c1), kResultOk);
    EXPECT_TRUE(kMadeId == c1.cid);
    EXPECT_EQ(c1.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(c1.category, "Component Controller Class");
    PClassInfo2 c2{};
    ASSERT_EQ(factory->getClassInfo2(0, &c2), kResultOk);
    // The 8-bit record returns the UTF-8 bytes as registered. The UTF-16 record below holds the
    // same character as the single unit U+00E9.
    EXPECT_STREQ(c2.name, "Velmora \xC3\xA9");
    EXPECT_STREQ(c2.sdkVersion, "VST 3.8.1");
    PClassInfoW cw{};
    ASSERT_EQ(factory->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(std::u16string(cw.name), u"Velmora \u00e9");
    EXPECT_EQ(std::u16string(cw.version), u"0.0.0");
    EXPECT_STREQ(cw.category, "Component Controller Class");

    // With one class registered only index 0 is valid, and these are its two neighbours.
    for (int32 index : {-1, 1}) {
        EXPECT_EQ(factory->getClassInfo(index, &c1), kInvalidArgument);
        EXPECT_EQ(factory->getClassInfo2(index, &c2), kInvalidArgument);
        EXPECT_EQ(factory->getClassInfoUnicode(index, &cw), kInvalidArgument);
    }
    EXPECT_EQ(factory->getClassInfo2(0, nullptr), kInvalidArgument);

    // A class registered in UTF-16 reads back as 7-bit text in the 8-bit records.
    PClassInfoW wide{};
    kOtherId.toTUID(wide.cid);
    // The size includes the terminator: four characters and a null, two bytes each, make 10 bytes.
    std::memcpy(wide.name, u"Caf\u00e9", sizeof(u"Caf\u00e9"));
    std::strcpy(wide.category, "Audio Module Class");
    ASSERT_TRUE(factory->registerClass(&wide, Made::create));
    ASSERT_EQ(factory->getClassInfo2(1, &c2), kResultOk);
    // U+00E9 has no 7-bit form, so it is replaced with a question mark and the rest of the name is
    // kept.
    EXPECT_STREQ(c2.name, "Caf?");
}

TEST_F(FactoryTest, RegistrationRefusesNullAndDuplicateClasses) {
    // Name and category differ from the registered class, so it is the ID alone that makes this a
    // duplicate.
    PClassInfo2 again = makeClassInfo2(kMadeId, 1, "Audio Module Class", "Again", 0, "", "", "", "");
    EXPECT_FALSE(factory->registerClass(&again, Made::create));
    PClassInfo2 fresh = makeClassInfo2(kOtherId, 1, "Audio Module Class", "Fresh", 0, "", "", "", "");
    EXPECT_FALSE(factory->registerClass(&fresh, nullptr));
    // The cast chooses between the registerClass overloads, which a bare null pointer would leave
    // open.
    EXPECT_FALSE(factory->registerClass(static_cast<const PClassInfo2*>(nullptr), Made::create));
    // Refused registrations leave the list as it was.
    EXPECT_EQ(factory->countClasses(), 1);
    EXPECT_TRUE(factory->isClassRegistered(kMadeId));
    EXPECT_FALSE(factory->isClassRegistered(kOtherId));
}

TEST_F(FactoryTest, CreateInstanceLeavesTheCallerTheOnlyReference) {
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kMadeId, IEditController::iid, &obj), kResultOk);
    auto* controller = static_cast<IEditController*>(obj);
    EXPECT_EQ(gLiving, 1);
    // addRef returns the new count, so 2 means there was one reference before. The factory's own
    // temporary reference, needed while it queries the interface, has been released.
    EXPECT_EQ(controller->addRef(), 2u);  // one before this call: the temporary one is gone
    controller->release();
    EXPECT_EQ(controller->release(), 0u);
    EXPECT_EQ(gLiving, 0);

    // An interface the object lacks: nothing is handed out and nothing is kept.
    obj = reinterpret_cast<void*>(1);
    // The class is known, but the object does not answer this interface. It must be destroyed
    // again, which the living count confirms.
    EXPECT_EQ(factory->createInstance(kMadeId, IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(gLiving, 0);

    obj = reinterpret_cast<void*>(1);
    // An unregistered class gives the same result as a missing interface, and the output is
    // cleared here too.
    EXPECT_EQ(factory->createInstance(kOtherId, IEditController::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->createInstance(nullptr, IEditController::iid, &obj), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(kMadeId, nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(kMadeId, IEditController::iid, nullptr), kInvalidArgument);
}

TEST_F(FactoryTest, CreateFunctionsThatFailOrThrowStayInsideTheModule) {
    const FUID nothing(0xA, 0, 0, 1), throwing(0xA, 0, 0, 2), withContext(0xA, 0, 0, 3);
    PClassInfo2 a = makeClassInfo2(nothing, 1, "c", "a", 0, "", "", "", "");
    PClassInfo2 b = makeClassInfo2(throwing, 1, "c", "b", 0, "", "", "", "");
    PClassInfo2 c = makeClassInfo2(withContext, 1, "c", "c", 0, "", "", "", "");
    int calls = 0;
    ASSERT_TRUE(factory->registerClass(&a, createNothing));
    ASSERT_TRUE(factory->registerClass(&b, createThrowing));
    // The factory stores the pointer to calls, which therefore has to stay valid for as long as
    // instances may be created.
    ASSERT_TRUE(factory->registerClass(&c, createFromContext, &calls));
    void* obj = nullptr;
    // A create function that returns null and one that throws bad_alloc look the same to the host:
    // kOutOfMemory with nothing handed out.
    EXPECT_EQ(factory->createInstance(nothing, FUnknown::iid, &obj), kOutOfMemory);
    EXPECT_EQ(factory->createInstance(throwing, FUnknown::iid, &obj), kOutOfMemory);
    EXPECT_EQ(obj, nullptr);
    ASSERT_EQ(factory->createInstance(withContext, FUnknown::iid, &obj), kResultOk);
    // One creation raises the counter to 1, so the registered context did reach the create
    // function.
    EXPECT_EQ(calls, 1);
    static_cast<FUnknown*>(obj)->release();
}

TEST_F(FactoryTest, HostContextIsKeptAndTheProcessWidePointerClearedAtTheEnd) {
    fakes::Host host;
    EXPECT_EQ(factory->setHostContext(&host), kResultOk);
    // The factory holds a reference on the context and gives it back when it is destroyed, as the
    // last check shows.
    EXPECT_EQ(host.refs, 2u);
    EXPECT_EQ(factory->getHostContext(), static_cast<FUnknown*>(&host));

    for (const int8* iid : {FUnknown::iid, IPluginFactory::iid, IPluginFactory2::iid, IPluginFactory3::iid}) {
        void* obj = nullptr;
        ASSERT_EQ(factory->queryInterface(iid, &obj), kResultOk);
        static_cast<FUnknown*>(obj)->release();
    }

    // The test sets the global by hand. Destroying the factory must clear it, or later code could
    // find a pointer to a dead object.
    gPluginFactory = factory;
    factory->release();
    factory = nullptr;
    EXPECT_EQ(gPluginFactory, nullptr);
    EXPECT_EQ(host.refs, 1u);
}

TEST(FactoryInfo, TextsAreCutAtACharacterBoundary) {
    // 62 letters and a two-byte character fill all 64 bytes and leave none for the terminator.
    // Keeping only the first byte would be broken UTF-8, so the whole character is dropped and 62
    // bytes remain.
    std::string vendor(62, 'v');
    vendor += "\xC3\xA9";  // 64 bytes: the two-byte character cannot keep its terminator
    PFactoryInfo info = makeFactoryInfo(vendor.c_str(), nullptr, "", 0);
    EXPECT_EQ(std::strlen(info.vendor), 62u);
    // A null text is accepted and becomes an empty string.
    EXPECT_EQ(info.url[0], 0);
    char small[4];
    // Four bytes hold three and the terminator. After "ab" one byte is free, too little for the
    // three-byte character, whereas "abc" below fits exactly.
    copyUtf8Cut(small, 4, "ab\xE2\x82\xAC");
    EXPECT_STREQ(small, "ab");
    copyUtf8Cut(small, 4, "abc");
    EXPECT_STREQ(small, "abc");
}

// --- CPluginView --------------------------------------------------------------

class Frame : public fakes::Counted<IPlugFrame> {
public:
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
};

TEST(PluginView, KeepsItsRectangleParentAndFrame) {
    ViewRect start{0, 0, 720, 560};
    // The view starts with the size passed in, before any call to onSize.
    auto* view = new CPluginView(&start);
    ViewRect r{};
    EXPECT_EQ(view->getSize(&r), kResultTrue);
    EXPECT_EQ(r.getWidth(), 720);
    EXPECT_EQ(r.getHeight(), 560);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);

    // Corners are stored, not just a size: this one is 800 by 600 and its offset of 10 and 20 is
    // kept.
    ViewRect bigger{10, 20, 810, 620};
    EXPECT_EQ(view->onSize(&bigger), kResultTrue);
    view->getSize(&r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 620);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);

    // The parent is the address of a plain int; the view keeps it and returns the same address
    // while attached.
    int window = 0;
    EXPECT_FALSE(view->isAttached());
    // A null parent is refused, since being attached means having a parent window.
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kInvalidArgument);
    EXPECT_EQ(view->attached(&window, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(view->getSystemWindow(), &window);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(view->isAttached());

    Frame frame;
    EXPECT_EQ(view->setFrame(&frame), kResultTrue);
    // The view holds a counted reference on the frame, and its destruction at the end gives that
    // back.
    EXPECT_EQ(frame.refs, 2u);
    EXPECT_EQ(view->getFrame(), &frame);

    // The base view leaves the choice of platforms to derived classes, even for the type that
    // attached() has just accepted. Resizing and wheel input are declined by default.
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kNotImplemented);
    EXPECT_EQ(view->canResize(), kResultFalse);
    EXPECT_EQ(view->onWheel(1.f), kResultFalse);
    void* obj = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugView::iid, &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<IPlugView*>(view));
    static_cast<IPlugView*>(obj)->release();
    // The reference from the query is already gone, so this release is the last one and destroys
    // the view.
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(frame.refs, 1u);  // the view let go of the frame
}

}  // namespace
