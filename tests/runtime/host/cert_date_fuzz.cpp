// Fuzz target for the readers of outside text in crypto and Date: the PEM
// and DER certificate walk and the date parser. Every input must come back
// as a value or a pending error, never as a read past its end; the printed
// times keep their shape.

#include "runtime/host/tnr_crypto.h"
#include "runtime/host/tnr_date.h"

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void check_time_text(tnr_str *s) {
    if (s == nullptr) return;
    check(s->len < tnr_x509_time_max);
    const bool bad = s->len == 14 && std::memcmp(s->bytes, "Bad time value", 14) == 0;
    check(bad || (s->len >= 21 && std::memcmp(s->bytes + s->len - 4, " GMT", 4) == 0));
    tnr_str_release(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tnr_boundary_run([&] {
        tnr_bytes *b = tnr_bytes_from_data(data, size);
        tnr_str *fp = tnr_crypto_x509_fingerprint(b);
        check(fp == nullptr || fp->len == tnr_fingerprint_len);
        tnr_str_release(fp);
        tnr_exc_clear();
        check_time_text(tnr_crypto_x509_valid_from(b));
        tnr_exc_clear();
        check_time_text(tnr_crypto_x509_valid_to(b));
        tnr_exc_clear();
        tnr_bytes_release(b);

        // The walk straight over the raw bytes, without the PEM search.
        char out[tnr_x509_time_max];
        check(tnr_x509_validity_raw(data, size, 0, out) < tnr_x509_time_max);
        check(tnr_x509_validity_raw(data, size, 1, out) < tnr_x509_time_max);

        tnr_str *text = tnr_str_new(data, size);
        const double t = tnr_date_parse_get_time(text);
        check(std::isnan(t) || (std::fabs(t) <= tnr_date_max_ms && std::trunc(t) == t));
        if (!std::isnan(t)) {
            tnr_str *iso = tnr_date_to_iso(t);
            check(iso != nullptr);
            // The ISO text reads back to the same instant.
            check(tnr_date_parse_get_time(iso) == t);
            tnr_str_release(iso);
        }
        tnr_str_release(text);
    });
    return 0;
}
