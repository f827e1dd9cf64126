/*
 * Checks HalvoParameter against the rows of HALVO_PARAMS: the info given to the host, the display
 * text, the reading of typed text and the conversion between plain and normalized values. Most
 * cases wrap a table row in Param, which frees it at the end of its scope. No row is a toggle, so
 * those cases copy row 3, change its kind and release the object by hand.
 */
#include "shell/controller/halvo_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vst3/sdk/ustring.h"

namespace halvo {
namespace {

using Steinberg::Vst::String128;

// The '#' is there so that a toString that writes nothing cannot pass for one that wrote an empty
// text.
std::u16string shown(const HalvoParameter& p, double normalized) {
    String128 text;
    text[0] = u'#';
    p.toString(normalized, text);
    return std::u16string(text);
}

// Owns the single reference that new gives and drops it on destruction. It must not be copied,
// since both copies would release the same object. The id is used as an index into the table
// without a check.
struct Param {
    explicit Param(int id) : p(new HalvoParameter(HALVO_PARAMS[id])) {}
    ~Param() { p->release(); }
    HalvoParameter* operator->() const { return p; }
    const HalvoParameter& operator*() const { return *p; }
    HalvoParameter* p;
};

TEST(HalvoParameter, InfoFromTheRow) {
    // A list has one step fewer than it has options, so the 11 instruments give 10. Continuous
    // rows report 0, even row 16, whose text only ever reads 0 or 1 below.
    struct Case { int id; Steinberg::int32 steps; const char16_t* units; } cases[] = {
        {0, 10, u""}, {10, 4, u""}, {18, 1, u""}, {19, 11, u""}, {5, 0, u"Hz"}, {8, 0, u"s"}, {16, 0, u""},
    };
    for (const auto& c : cases) {
        Param p(c.id);
        const auto& info = p->getInfo();
        EXPECT_EQ(info.id, static_cast<Steinberg::Vst::ParamID>(c.id));
        EXPECT_EQ(info.stepCount, c.steps) << c.id;
        EXPECT_EQ(std::u16string(info.units), c.units) << c.id;
        EXPECT_EQ(info.flags, Steinberg::Vst::ParameterInfo::kCanAutomate);
        EXPECT_EQ(info.unitId, 0);
        EXPECT_EQ(info.defaultNormalizedValue, HALVO_PARAMS[c.id].defaultNormalized);
        EXPECT_EQ(p->getNormalized(), HALVO_PARAMS[c.id].defaultNormalized);
        EXPECT_EQ(std::u16string(info.title), std::u16string(info.shortTitle));
    }
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        if (HALVO_PARAMS[i].kind == HALVO_PARAM_CONTINUOUS) {
            Param p(i);
            EXPECT_EQ(p->getInfo().stepCount, 0) << i;
        }
    }
    Param title(11);
    EXPECT_EQ(std::u16string(title->getInfo().title), u"Base Freq");
    halvo_param_desc toggle = HALVO_PARAMS[3];
    toggle.kind = HALVO_PARAM_TOGGLE;
    EXPECT_EQ(halvoParamStepCount(toggle), 1);
    halvo_param_desc oneOption = HALVO_PARAMS[18];
    // A list with one option would come to 0 steps, which is how a continuous parameter reports
    // itself; the count is therefore kept at 1 or more.
    oneOption.optionCount = 1;
    EXPECT_EQ(halvoParamStepCount(oneOption), 1);
}

TEST(HalvoParameter, DisplayTexts) {
    // Values outside 0 to 1 are clamped first, so 7.0 shows the last note. Halves round up: 0.5 of
    // the root's 11 steps is 5.5, which gives index 6, F#. NaN shows the row's minimum.
    struct Case { int id; double normalized; const char16_t* text; } cases[] = {
        {19, 1.0, u"B"}, {19, 0.5, u"F#"}, {19, 0.0, u"C"}, {19, 7.0, u"B"}, {19, -1.0, u"C"},
        {0, 0.5, u"Bonang Panerus"}, {10, 0.5, u"slendro"}, {18, 0.6, u"12-TET"},
        {16, 0.49, u"0"}, {16, 0.5, u"1"}, {5, 0.42000000000000004, u"8.4"},
        {11, 0.3333333333333333, u"440"}, {9, 0.05778894472361809, u"0.25"}, {12, 2.0, u"1"},
        {17, 0.0, u"0.01"}, {3, std::nan(""), u"0"},
    };
    for (const auto& c : cases) {
        Param p(c.id);
        EXPECT_EQ(shown(*p, c.normalized), c.text) << c.id << " " << c.normalized;
    }
    halvo_param_desc toggle = HALVO_PARAMS[3];
    toggle.kind = HALVO_PARAM_TOGGLE;
    HalvoParameter* t = new HalvoParameter(toggle);
    EXPECT_EQ(shown(*t, 0.5), u"on");
    EXPECT_EQ(shown(*t, 0.49), u"off");
    halvo_param_desc unlabeled = HALVO_PARAMS[10];
    // Without labels the index itself is shown: 0.75 * 4 = 3.
    unlabeled.options = nullptr;
    HalvoParameter* u = new HalvoParameter(unlabeled);
    EXPECT_EQ(shown(*u, 0.75), u"3");
    t->release();
    u->release();
}

TEST(HalvoParameter, ReadingTexts) {
    // A label is tried first, then a leading number, which is clamped to the row's range: 5000 is
    // held at 880 and gives 1.0. Text after the number is ignored, and hexadecimal is read too, so
    // 0x1p8 is 256.
    struct Case { int id; const char16_t* text; bool ok; double normalized; } cases[] = {
        {18, u"12-TET", true, 1.0},
        {18, u"12", true, 1.0},
        {18, u"In scale", true, 0.0},
        {18, u"12-tet", true, 1.0},  // no label matches: the leading number 12
        {11, u"440 Hz", true, 0.3333333333333333},
        {11, u"  5000", true, 1.0},
        {11, u"0x1p8", true, (256.0 - 220.0) / 660.0},
        {10, u"3", true, 0.75},
        {10, u"2.5", true, 0.625},  // an index is not snapped
        {10, u"pelog", true, 0.75},
        {0, u"Vibraphone", true, 1.0},
        {12, u"level", false, -5},
        {12, u"", false, -5},
        {12, u"\u00e90.5", false, -5},
        {12, u"0,5", true, 0.0},  // a comma is not a decimal separator
        {12, u"0.5", true, 0.5},
    };
    for (const auto& c : cases) {
        Param p(c.id);
        // No valid result is -5, so finding it afterwards shows that a failed read leaves the
        // output alone.
        double v = -5;
        EXPECT_EQ(p->fromString(c.text, v), c.ok) << c.id;
        EXPECT_EQ(v, c.normalized) << c.id;
    }
    halvo_param_desc toggle = HALVO_PARAMS[3];
    toggle.kind = HALVO_PARAM_TOGGLE;
    HalvoParameter* t = new HalvoParameter(toggle);
    // The words are matched with their case, so "On" fails: it is neither a known word nor a
    // number.
    struct Word { const char16_t* text; bool ok; double v; } words[] = {
        {u"on", true, 1}, {u"true", true, 1}, {u"off", true, 0}, {u"false", true, 0},
        {u"On", false, -5}, {u"1", true, 1}, {u"0", true, 0},
    };
    for (const auto& w : words) {
        double v = -5;
        EXPECT_EQ(t->fromString(w.text, v), w.ok);
        EXPECT_EQ(v, w.v);
    }
    double v = -5;
    EXPECT_FALSE(t->fromString(nullptr, v));
    t->release();
}

// Both methods must give exactly what the table's functions give, hence the comparison without
// tolerance. For row 11, 0.5 yields the plain value 220 + 0.5 * 660 = 550.
TEST(HalvoParameter, PlainAndNormalizedFollowTheTable) {
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        Param p(i);
        for (double x : {0.0, 0.1, 0.25, 0.5, 0.77, 1.0}) {
            EXPECT_EQ(p->toPlain(x), halvo_param_to_plain(&HALVO_PARAMS[i], x));
            const double plain = HALVO_PARAMS[i].minValue + x * (HALVO_PARAMS[i].maxValue - HALVO_PARAMS[i].minValue);
            EXPECT_EQ(p->toNormalized(plain), halvo_param_normalize(&HALVO_PARAMS[i], plain));
        }
    }
}

}  // namespace
}  // namespace halvo
