// The groundwork under every helper class: reference counting and the class
// chain, smart pointers, FUID, and UString's text and number conversions.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/vst3/sdk_fakes.h"
#include "vst3/sdk/fobject.h"
#include "vst3/sdk/fuid.h"
#include "vst3/sdk/smartpointer.h"
#include "vst3/sdk/ustring.h"

namespace {

using namespace Steinberg;

// Reports its destruction through a counter owned by the test, which can still be read once the
// object is gone. The counter must outlive the object.
class Tracked : public FObject {
public:
    explicit Tracked(int* deaths) : deaths(deaths) {}
    // Counting, instead of setting a flag, lets several objects share one counter and makes a
    // second deletion visible.
    ~Tracked() override { ++*deaths; }
    OBJ_METHODS(Tracked, FObject)
    int* deaths;
};

// Adds a second level, so the chain is TrackedChild, Tracked, FObject and a test can tell a direct
// parent from a more distant one.
class TrackedChild : public Tracked {
public:
    using Tracked::Tracked;
    OBJ_METHODS(TrackedChild, Tracked)
};

TEST(FObject, CountsReferencesAndDeletesOnTheLastRelease) {
    int deaths = 0;
    auto* object = new Tracked(&deaths);
    // A new object already carries its creator's reference, so the final release below needs no
    // addRef to match it.
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(object->addRef(), 2u);
    EXPECT_EQ(object->release(), 1u);
    void* unknown = nullptr;
    ASSERT_EQ(object->queryInterface(FUnknown::iid, &unknown), kResultOk);
    EXPECT_EQ(unknown, static_cast<FUnknown*>(object));
    EXPECT_EQ(object->getRefCount(), 2);
    // The successful query added a reference; without this release the last one below would return
    // 1 and nothing would be deleted.
    static_cast<FUnknown*>(unknown)->release();
    // Starts non-null so that the check proves a failed query clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->queryInterface(IPluginBase::iid, &other), kNoInterface);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(object->queryInterface(FUnknown::iid, nullptr), kInvalidArgument);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(object->release(), 0u);
    EXPECT_EQ(deaths, 1);
}

TEST(FObject, TypeTestsFollowTheParentChainOnlyWhenAsked) {
    int deaths = 0;
    auto* child = new TrackedChild(&deaths);
    EXPECT_STREQ(child->isA(), "TrackedChild");
    EXPECT_TRUE(child->isA("TrackedChild"));
    EXPECT_FALSE(child->isA("Tracked"));
    EXPECT_TRUE(child->isTypeOf("Tracked", true));
    EXPECT_TRUE(child->isTypeOf("FObject", true));
    EXPECT_FALSE(child->isTypeOf("Tracked", false));
    EXPECT_FALSE(child->isTypeOf(nullptr, true));
    // The casts hand out plain pointers and leave no reference behind: one release per object at
    // the end is enough to bring deaths to 2.
    EXPECT_EQ(FCast<Tracked>(static_cast<FObject*>(child)), child);
    EXPECT_EQ(FCast<TrackedChild>(child->unknownCast()), child);
    auto* parent = new Tracked(&deaths);
    EXPECT_EQ(FCast<TrackedChild>(static_cast<FObject*>(parent)), nullptr);
    // An object of another module does not answer our object id.
    fakes::Host foreign;
    EXPECT_EQ(FCast<Tracked>(static_cast<FUnknown*>(&foreign)), nullptr);
    EXPECT_EQ(FCast<Tracked>(static_cast<FUnknown*>(nullptr)), nullptr);
    parent->release();
    child->release();
    EXPECT_EQ(deaths, 2);
}

TEST(SmartPointers, OwnedTakesOverSharedAddsAndFUnknownPtrAsks) {
    int deaths = 0;
    auto* object = new Tracked(&deaths);
    {
        // owned adopts the creator's reference, so the count stays 1, while shared adds its own
        // and makes it 2.
        IPtr<Tracked> a = owned(object);
        EXPECT_EQ(object->getRefCount(), 1);
        IPtr<Tracked> b = shared(object);
        EXPECT_EQ(object->getRefCount(), 2);
        // Moving hands b's reference to c, so the count stays at 2 and clearing c brings it back
        // to 1.
        IPtr<Tracked> c = std::move(b);
        EXPECT_EQ(object->getRefCount(), 2);
        EXPECT_EQ(b.get(), nullptr);
        c = nullptr;
        EXPECT_EQ(object->getRefCount(), 1);
        // take empties a without releasing, so the raw pointer carries the reference until owned
        // adopts it again. The end of the scope then deletes the object.
        Tracked* taken = a.take();
        EXPECT_EQ(a.get(), nullptr);
        a = owned(taken);
    }
    EXPECT_EQ(deaths, 1);

    fakes::Host host;
    {
        FUnknownPtr<Vst::IHostApplication> app(static_cast<FUnknown*>(&host));
        EXPECT_EQ(app.get(), &host);
        // One reference is the host's own and one is held by app; the failed queries below add
        // none.
        EXPECT_EQ(host.refs, 2u);
        FUnknownPtr<Vst::IMessage> none(static_cast<FUnknown*>(&host));
        EXPECT_EQ(none.get(), nullptr);
        FUnknownPtr<Vst::IMessage> nothing(nullptr);
        EXPECT_EQ(nothing.get(), nullptr);
    }
    EXPECT_EQ(host.refs, 1u);
}

TEST(FUID, FourWordsGiveTheBytesHighFirstAndBack) {
    FUID id(0x385A882A, 0x395A89BD, 0x365A8504, 0x375A8697);
    const unsigned char bytes[16] = {0x38, 0x5A, 0x88, 0x2A, 0x39, 0x5A, 0x89, 0xBD,
                                     0x36, 0x5A, 0x85, 0x04, 0x37, 0x5A, 0x86, 0x97};
    TUID out;
    id.toTUID(out);
    EXPECT_EQ(std::memcmp(out, bytes, 16), 0);
    EXPECT_EQ(id.getLong1(), 0x385A882Au);
    EXPECT_EQ(id.getLong4(), 0x375A8697u);
    EXPECT_TRUE(id.isValid());
    EXPECT_FALSE(FUID().isValid());
    EXPECT_EQ(FUID(out), id);
    EXPECT_NE(FUID(0, 0, 0, 1), id);
    // Thirty-two hex digits and the terminator.
    char text[33];
    id.toString(text);
    EXPECT_STREQ(text, "385A882A395A89BD365A8504375A8697");
    FUID empty;
    empty.fromTUID(nullptr);
    EXPECT_FALSE(empty.isValid());
}

std::string asciiOf(const char16_t* text, int32 dstSize) {
    char16 buffer[64];
    strncpy16(buffer, text, 64);
    char out[64];
    // The filler makes a missing terminator show up as trailing X characters, and strnlen keeps
    // the read inside the array.
    std::memset(out, 'X', sizeof(out));
    UString(buffer, 64).toAscii(out, dstSize);
    return std::string(out, strnlen(out, sizeof(out)));
}

TEST(UString, ToAsciiWritesSevenBitTextOnly) {
    const struct {
        const char16_t* in;
        int32 size;
        const char* out;
    } cases[] = {
        {u"Ardour", 128, "Ardour"},
        {u"h\u00e9llo", 128, "h?llo"},          // Latin-1 is not passed through
        {u"\u00ff\u0100\u20ac", 128, "???"},    // nor anything else above 127
        {u"bell \U0001F514", 128, "bell ??"},   // each half of a pair is one unit
        {u"\u007f", 128, "\x7f"},               // 127 is still ASCII
        {u"truncate", 5, "trun"},              // size counts the terminator
        {u"x", 1, ""},
    };
    for (const auto& c : cases) {
        std::string got = asciiOf(c.in, c.size);
        EXPECT_EQ(got, c.out);
        // Read as unsigned, since a signed char above 127 would be negative and pass the
        // comparison.
        for (unsigned char ch : got) EXPECT_LT(ch, 128u);
    }
    // With a size of 0 there is no room even for the terminator, so nothing may be written.
    char untouched = 'X';
    char16 src[] = u"abc";
    UString(src, 4).toAscii(&untouched, 0);
    EXPECT_EQ(untouched, 'X');
}

TEST(UString, FromAsciiAssignAndAppendStayInsideTheBuffer) {
    UStringBuffer<6> small;
    // Six units hold five characters and the terminator. The two bytes of the accented letter each
    // become a question mark, which fills the buffer before the exclamation marks.
    small.fromAscii("caf\xC3\xA9!!!");
    EXPECT_EQ(small.getLength(), 5);
    EXPECT_EQ(std::u16string(small.get()), u"caf??");
    small.assign(u"ab");
    // Two characters are present, so only three of the six appended ones fit.
    small.append(u"cdefgh");
    EXPECT_EQ(std::u16string(small.get()), u"abcde");
    small.assign(u"xyz", 2);
    EXPECT_EQ(std::u16string(small.get()), u"xy");
    UString128 copy("copied");
    UString128 other(copy);
    EXPECT_EQ(std::u16string(other.get()), u"copied");
    EXPECT_NE(other.get(), copy.get());
}

TEST(UString, NumbersUseTheCLocaleAndRefuseWhatDoesNotFit) {
    UString128 text;
    EXPECT_TRUE(text.printFloat(-0.125, 3));
    EXPECT_EQ(std::u16string(text.get()), u"-0.125");
    double v = 0;
    // Leading space, a plus sign, an exponent and a trailing unit are all accepted: 2.5e1 is 25.
    UString128 in(" +2.5e1 Hz");
    EXPECT_TRUE(in.scanFloat(v));
    EXPECT_EQ(v, 25.0);
    UString128 hex("0x10");
    EXPECT_TRUE(hex.scanFloat(v));
    EXPECT_EQ(v, 16.0);
    UString128 word("loud");
    // A known value shows that a failed scan leaves its output alone.
    v = 7;
    EXPECT_FALSE(word.scanFloat(v));
    EXPECT_EQ(v, 7);
    UStringBuffer<4> tiny;
    EXPECT_FALSE(tiny.printFloat(1234.5, 1));  // a cut number would read as another
    EXPECT_EQ(tiny.getLength(), 0);
    int64 i = 0;
    // Lies outside the 32-bit range, so a narrowed conversion on either path would be noticed.
    EXPECT_TRUE(text.printInt(-9000000000LL));
    EXPECT_TRUE(text.scanInt(i));
    EXPECT_EQ(i, -9000000000LL);
    EXPECT_FALSE(word.scanInt(i));
}

TEST(UString, Utf8AndUtf16ConvertWithoutSplittingCharacters) {
    char out[16];
    // The characters take 1, 2, 3 and 4 bytes; the result of 10 leaves out the terminator.
    EXPECT_EQ(utf16ToUtf8(u"a\u00e9\u20ac\U0001F514", -1, out, sizeof(out)), 10);
    EXPECT_STREQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x94");
    EXPECT_EQ(utf16ToUtf8(u"a\U0001F514", -1, out, 5), 1);  // the 4-byte character does not fit
    EXPECT_STREQ(out, "a");
    // A high surrogate without its partner becomes U+FFFD, which is EF BF BD in UTF-8, and the
    // following y survives.
    const char16 lone[] = {u'x', 0xD800, u'y', 0};
    utf16ToUtf8(lone, -1, out, sizeof(out));
    EXPECT_STREQ(out, "x\xEF\xBF\xBDy");

    char16 wide[8];
    // Counted in UTF-16 units: one each for the two letters and two for the pair.
    EXPECT_EQ(utf8ToUtf16("a\xC3\xA9\xF0\x9F\x94\x94", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"a\u00e9\U0001F514");
    // Two letters, a pair and the terminator need five units, so with four the whole pair is
    // dropped.
    EXPECT_EQ(utf8ToUtf16("ab\xF0\x9F\x94\x94", -1, wide, 4), 2);  // no half pair at the end
    // Stray continuation, overlong form, truncated sequence, encoded surrogate.
    utf8ToUtf16("\x80|\xC0\xAF|\xE2\x82|\xED\xA0\x80", -1, wide, 8);
    EXPECT_EQ(wide[0], 0xFFFD);
    EXPECT_EQ(wide[1], u'|');
    EXPECT_EQ(wide[2], 0xFFFD);
    // A null source counts as empty text: the result is 0 and the old first unit is overwritten by
    // a terminator.
    EXPECT_EQ(utf8ToUtf16(nullptr, -1, wide, 8), 0);
    EXPECT_EQ(wide[0], 0);
}

}  // namespace
