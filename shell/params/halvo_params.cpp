/*
 * Converts parameter values between plain units and 0..1 by the row's kind, keeping no state. List
 * rows return to plain through the option index, so both round alike.
 */
#include "shell/params/halvo_params.h"

#include <cmath>

namespace halvo {

namespace {

// x limited to [lo, hi]; NaN, which no comparison orders, gives lo.
double limit(double x, double lo, double hi) {
    if (!(x >= lo)) return lo;
    if (x > hi) return hi;
    return x;
}

}  // namespace

double halvo_param_normalize(const halvo_param_desc* row, double plain) {
    if (row == nullptr) return 0.0;
    if (row->kind == HALVO_PARAM_LIST) {
        const int n = row->optionCount;
        // One option would make the divisor below 0.
        if (n <= 1) return 0.0;
        const double last = static_cast<double>(n - 1);
        return limit(plain, 0.0, last) / last;
    }
    if (row->kind == HALVO_PARAM_TOGGLE) {
        return plain == 0.0 ? 0.0 : 1.0;
    }
    if (row->maxValue == row->minValue) return 0.0;
    return limit((plain - row->minValue) / (row->maxValue - row->minValue), 0.0, 1.0);
}

int halvo_param_option_index(const halvo_param_desc* row, double normalized) {
    if (row == nullptr || row->optionCount <= 0) return 0;
    const double last = static_cast<double>(row->optionCount - 1);
    // Limiting comes before the cast, since converting an out-of-range double to int is undefined.
    // With 5 options, 0.5 gives floor(2.5) = 2.
    const double index = limit(std::floor(last * normalized + 0.5), 0.0, last);
    return static_cast<int>(index);  // an integer within 0..n-1
}

double halvo_param_to_plain(const halvo_param_desc* row, double normalized) {
    if (row == nullptr) return 0.0;
    if (row->kind == HALVO_PARAM_LIST) {
        return static_cast<double>(halvo_param_option_index(row, normalized));
    }
    if (row->kind == HALVO_PARAM_TOGGLE) {
        return normalized >= 0.5 ? 1.0 : 0.0;
    }
    double v = row->minValue + limit(normalized, 0.0, 1.0) * (row->maxValue - row->minValue);
    // The grid counts from 0, not minValue, and nothing limits v afterwards, so bounds must be
    // multiples of step. With step 1 over 0..1, 0.5 becomes 1.
    if (row->step != 0.0) v = row->step * std::floor(v / row->step + 0.5);
    return v;
}

}  // namespace halvo
