// Drives the kernel's exports with arbitrary call sequences: every call must
// return one of its documented statuses, and nothing may read, write or
// convert out of bounds (the sanitizers watch). Each input starts from a
// fresh runtime_init.
#include "kernel/velmod.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Reader {
    const uint8_t *p;
    size_t n;
    template <class T>
    T take() {
        T v{};
        const size_t k = n < sizeof v ? n : sizeof v;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

// A value from a small set that reaches every branch, or raw bits.
double value(Reader &r) {
    static const double picks[] = {0, 1, 0.5, 2, 2.5, 3, -1, 1e39, -1e39, 1e-45, NAN, INFINITY, 127, 440, 0.8};
    const uint8_t sel = r.take<uint8_t>();
    if (sel < 200) return picks[sel % (sizeof picks / sizeof picks[0])];
    return r.take<double>();
}

void check(double status, double highest) {
    if (!(status >= 0 && status <= highest && status == std::floor(status))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader r{data, size};
    tnpr_velmod_runtime_init();
    uint32_t handles[4] = {1, 2, 33, 0};
    while (r.n > 0) {
        const uint8_t op = r.take<uint8_t>();
        const uint32_t h = handles[r.take<uint8_t>() % 4];
        switch (op % 8) {
        case 0: {
            const double rate = r.take<uint8_t>() < 128 ? 48000 : value(r);
            const double made = tnpr_velmod_create(128, 0, 2, rate);
            if (made != 0) handles[3] = static_cast<uint32_t>(made);
            break;
        }
        case 1:
        case 2: {
            const uint32_t kind = r.take<uint8_t>() % 6;
            const uint32_t frame = r.take<uint8_t>();
            const uint32_t a = r.take<uint8_t>();
            check(tnpr_velmod_push_event(h, kind, frame, a, value(r)), 4);
            break;
        }
        case 3:
        case 4: check(tnpr_velmod_process(h, r.take<uint8_t>() % 130), 2); break;
        case 5: check(tnpr_velmod_reset(h), 2); break;
        case 6: check(tnpr_velmod_destroy(h), 1); break;
        default: {
            float *out = nullptr;
            size_t count = 0;
            tnpr_velmod_output_view(h, &out, &count);
            if (out == nullptr || (count != 0 && count != 256)) std::abort();
            volatile float sink = 0;
            for (size_t i = 0; i < count; ++i) sink = sink + out[i];
            break;
        }
        }
    }
    return 0;
}
