/*
 * Checks the parameter table, its conversion functions and the factory presets without any plugin
 * object. The first test proves that each row agrees with itself, the second tries the conversions
 * at and beyond their limits, and the third runs preset values through those conversions. Rows are
 * addressed by number throughout, which holds because a row's id equals its index.
 */
#include "shell/params/halvo_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace halvo {
namespace {

TEST(ParamTable, RowsAreConsistent) {
    std::set<std::string> ids;
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        const halvo_param_desc& row = HALVO_PARAMS[i];
        EXPECT_EQ(row.id, static_cast<std::uint32_t>(i));
        // The set refuses a string id it already holds, so a duplicate fails here under its name.
        EXPECT_TRUE(ids.insert(row.stringId).second) << row.stringId;
        EXPECT_NE(row.kind, HALVO_PARAM_TOGGLE);  // no row is a toggle
        EXPECT_LE(row.minValue, row.defaultPlain) << row.stringId;
        EXPECT_GE(row.maxValue, row.defaultPlain) << row.stringId;
        ASSERT_NE(row.units, nullptr);
        // The stored normalized default is exactly what the rule gives.
        EXPECT_EQ(halvo_param_normalize(&row, row.defaultPlain), row.defaultNormalized) << row.stringId;
        // The default must survive the trip both ways without any rounding difference, hence the
        // exact comparison.
        EXPECT_EQ(halvo_param_to_plain(&row, row.defaultNormalized), row.defaultPlain) << row.stringId;
        if (row.kind == HALVO_PARAM_LIST) {
            ASSERT_NE(row.options, nullptr);
            // A list's plain value is an option index, so the largest must be the last option.
            EXPECT_EQ(row.maxValue, row.optionCount - 1) << row.stringId;
        } else {
            EXPECT_EQ(row.optionCount, 0);
            EXPECT_EQ(row.options, nullptr);
        }
        EXPECT_EQ(halvo_param_index(row.stringId), i);
    }
    EXPECT_EQ(HALVO_PARAMS[0].optionCount, 11);
    EXPECT_STREQ(HALVO_PARAMS[0].options[10], "Vibraphone");
    EXPECT_STREQ(HALVO_PARAMS[19].options[6], "F#");
    EXPECT_STREQ(HALVO_PARAMS[18].options[1], "12-TET");
    EXPECT_STREQ(HALVO_PARAMS[5].units, "Hz");
    EXPECT_STREQ(HALVO_PARAMS[8].units, "s");
    EXPECT_EQ(halvo_param_index("ir.instrumen"), -1);
    // The view is 15 bytes long: the 13 of a real id, a zero byte and an x. The lookup must
    // compare the full length and not stop at the zero.
    EXPECT_EQ(halvo_param_index(std::string_view("ir.instrument\0x", 15)), -1);
    EXPECT_EQ(halvo_param_index(""), -1);
}

// Input outside the range is clamped, and NaN or a null row gives 0 when normalizing. For the base
// frequency, which runs from 220 to 880, 440 gives (440 - 220) / 660, a third. For the root, 0.5 *
// 11 = 5.5 rounds up to 6.
TEST(ParamTable, NormalizeAndToPlain) {
    const halvo_param_desc* instrument = &HALVO_PARAMS[0];
    const halvo_param_desc* baseFreq = &HALVO_PARAMS[11];
    const halvo_param_desc* fixedVel = &HALVO_PARAMS[16];
    const halvo_param_desc* root = &HALVO_PARAMS[19];
    EXPECT_EQ(halvo_param_normalize(baseFreq, 5000), 1.0);
    EXPECT_EQ(halvo_param_normalize(baseFreq, 440), 0.3333333333333333);
    EXPECT_EQ(halvo_param_normalize(instrument, -3), 0.0);
    EXPECT_EQ(halvo_param_normalize(instrument, 5), 0.5);
    EXPECT_EQ(halvo_param_normalize(&HALVO_PARAMS[10], 3), 0.75);
    EXPECT_EQ(halvo_param_normalize(&HALVO_PARAMS[18], 12), 1.0);
    EXPECT_EQ(halvo_param_normalize(baseFreq, std::nan("")), 0.0);
    EXPECT_EQ(halvo_param_normalize(nullptr, 1), 0.0);
    EXPECT_EQ(halvo_param_to_plain(root, 1.0), 11);
    EXPECT_EQ(halvo_param_to_plain(root, 0.5), 6);
    EXPECT_EQ(halvo_param_to_plain(fixedVel, 0.49), 0);
    EXPECT_EQ(halvo_param_to_plain(fixedVel, 0.5), 1);
    EXPECT_EQ(halvo_param_to_plain(baseFreq, 2.0), 880);
    EXPECT_EQ(halvo_param_to_plain(baseFreq, -1.0), 220);
    EXPECT_EQ(halvo_param_to_plain(root, std::nan("")), 0);
    EXPECT_EQ(halvo_param_option_index(root, 7.0), 11);
    EXPECT_EQ(halvo_param_option_index(root, -7.0), 0);
    halvo_param_desc toggle = HALVO_PARAMS[3];
    toggle.kind = HALVO_PARAM_TOGGLE;
    EXPECT_EQ(halvo_param_normalize(&toggle, 0), 0.0);
    // The two directions differ for a toggle: a plain 0.2 already counts as on, whereas a
    // normalized value has to reach 0.5.
    EXPECT_EQ(halvo_param_normalize(&toggle, 0.2), 1.0);
    EXPECT_EQ(halvo_param_to_plain(&toggle, 0.5), 1.0);
    EXPECT_EQ(halvo_param_to_plain(&toggle, 0.49), 0.0);
}

TEST(FactoryPresets, ReadThroughToPlain) {
    // The loop and the fixed indexes below depend on this count, so the test stops here if it is
    // wrong.
    ASSERT_EQ(HALVO_FACTORY_PRESET_COUNT, 13);
    for (int p = 0; p < HALVO_FACTORY_PRESET_COUNT; ++p) {
        const auto& preset = HALVO_FACTORY_PRESETS[p];
        EXPECT_EQ(std::string(preset.id), "factory-" + std::to_string(p + 1));
        for (double v : preset.normalized) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
        const double tuning = halvo_param_to_plain(&HALVO_PARAMS[10], preset.normalized[10]);
        // Indexes 7 and 8 are factory-8 and factory-9, the only presets that use tuning option 0;
        // the others use option 2.
        EXPECT_EQ(tuning, (p == 7 || p == 8) ? 0 : 2) << preset.id;
    }
    const auto& bonang = HALVO_FACTORY_PRESETS[1];
    EXPECT_STREQ(bonang.name, "Bonang Panerus");
    EXPECT_EQ(halvo_param_to_plain(&HALVO_PARAMS[0], bonang.normalized[0]), 5);
    // The product behind 8.4 may be off in its last bits, so this check allows a small tolerance,
    // unlike the whole numbers around it.
    EXPECT_DOUBLE_EQ(halvo_param_to_plain(&HALVO_PARAMS[5], bonang.normalized[5]), 8.4);
    EXPECT_EQ(halvo_param_to_plain(&HALVO_PARAMS[8], bonang.normalized[8]), 4);
    EXPECT_EQ(halvo_param_to_plain(&HALVO_PARAMS[15], HALVO_FACTORY_PRESETS[10].normalized[15]), 2);
}

}  // namespace
}  // namespace halvo
