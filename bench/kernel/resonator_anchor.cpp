// The K1 anchor loop (see resonator_anchor.h), compiled once per instruction
// set with -march for that set, -mno-fma and -ffp-contract=off: the
// kernel's bits forbid contraction, so this is the realistic limit. The
// build names the set (ANCHOR_ISA) and the vector width in bytes
// (ANCHOR_BYTES: 32 for AVX2, 64 for AVX-512).
//
// Each frame updates every resonator (elementwise, one vector of W at a
// time) and adds its contribution into one accumulator vector, whose even
// lanes are left partners and odd lanes right ones; a halving reduction then
// gives the two channel sums. The states are read and written once a frame,
// as a bank of this size does not fit in 16 registers.
#include "bench/kernel/resonator_anchor.h"

#include <cmath>

#ifndef ANCHOR_ISA
#error "ANCHOR_ISA names the instruction set this copy is built for"
#endif
#define ANCHOR_CAT2(a, b) a##b
#define ANCHOR_CAT(a, b) ANCHOR_CAT2(a, b)

namespace anchor {

namespace {

constexpr int W = ANCHOR_BYTES / 4;  // lanes
constexpr int G = RESONATORS / W;    // vectors per array
typedef float V __attribute__((vector_size(ANCHOR_BYTES)));
typedef float V4 __attribute__((vector_size(16)));
typedef float V2 __attribute__((vector_size(8)));

struct Bank {
    V cr[G], ci[G], re[G], im[G], g[G];
};
static_assert(sizeof(Bank) == BANK_FLOATS * sizeof(float));

}  // namespace

void ANCHOR_CAT(init, ANCHOR_ISA)(float *bank) {
    Bank *m = reinterpret_cast<Bank *>(bank);
    for (int j = 0; j < RESONATORS; ++j) {
        const double w = 0.01 + 0.003 * j;  // poles of a ringing bank, far from 0
        m->cr[j / W][j % W] = static_cast<float>(0.99999 * std::cos(w));
        m->ci[j / W][j % W] = static_cast<float>(0.99999 * std::sin(w));
        m->g[j / W][j % W] = 0.1f;
    }
}

void ANCHOR_CAT(render, ANCHOR_ISA)(float *bank, float *out) {
    Bank *m = reinterpret_cast<Bank *>(bank);
    for (int k = 0; k < G; ++k) m->re[k] = V{} + 0.5f, m->im[k] = V{};
    for (int i = 0; i < FRAMES; ++i) {
        V acc = {};
        for (int k = 0; k < G; ++k) {
            const V re = m->re[k], im = m->im[k];
            const V nr = m->cr[k] * re - im * m->ci[k];
            const V ni = im * m->cr[k] + m->ci[k] * re;
            m->re[k] = nr;
            m->im[k] = ni;
            acc = acc + ni * m->g[k];
        }
#if ANCHOR_BYTES == 64
        typedef float V8 __attribute__((vector_size(32)));
        const V8 a8 = __builtin_shufflevector(acc, acc, 0, 1, 2, 3, 4, 5, 6, 7) +
                      __builtin_shufflevector(acc, acc, 8, 9, 10, 11, 12, 13, 14, 15);
#else
        const V a8 = acc;
#endif
        const V4 a4 = __builtin_shufflevector(a8, a8, 0, 1, 2, 3) + __builtin_shufflevector(a8, a8, 4, 5, 6, 7);
        const V2 a2 = __builtin_shufflevector(a4, a4, 0, 1) + __builtin_shufflevector(a4, a4, 2, 3);
        out[i] = a2[0];
        out[FRAMES + i] = a2[1];
    }
}

}  // namespace anchor
