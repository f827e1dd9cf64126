// A shared library that carries the runtime core whole, so that the kernel's
// reference model (tests/tools/velmora_model.py) can call the runtime's own
// math through ctypes. Nothing of the kernel is in it.
#include "runtime/core/tnr_math.h"

// Keeps the math object files on the link line even without whole-archive.
extern "C" __attribute__((visibility("default"))) double velmora_refmath_probe(double x) {
    return tnr_math_pow(x, 0.5) + tnr_math_exp(x) + tnr_math_sin(x) + tnr_math_cos(x) + tnr_math_round(x) +
           tnr_math_min(x, 1) + tnr_math_max(x, 1);
}
