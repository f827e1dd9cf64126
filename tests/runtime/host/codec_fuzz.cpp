// Fuzz target for the text codecs and the string decoder over raw bytes: every
// decoder and encoder runs on the input (the encoders also on a string holding
// the raw, possibly malformed bytes), decoding stays well-formed UTF-8, and a
// string decoder fed the input in pieces gives what one whole conversion gives.

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/host/tnr_codec.h"
#include "runtime/host/tnr_encoding.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string take(tnr_str *s) {
    std::string out(reinterpret_cast<const char *>(s->bytes), s->len);
    tnr_str_release(s);
    return out;
}

tnr_str *lit(const char *text) { return tnr_str_new(reinterpret_cast<const uint8_t *>(text), std::strlen(text)); }

bool well_formed(const std::string &s) {
    tnr_str *t = tnr_str_new(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    const bool ok = tnr_str_is_well_formed(t);
    tnr_str_release(t);
    return ok;
}

void run(const uint8_t *data, size_t size) {
    if (size == 0) return;
    const uint8_t split_seed = data[0];
    const uint8_t *body = data + 1;
    const size_t n = size - 1;
    tnr_bytes *bytes = tnr_bytes_from_data(body, n);
    tnr_str *raw = tnr_str_new(body, n);  // not necessarily UTF-8
    for (int32_t e = 0; e < tnr_enc_count; ++e) {
        tnr_str *enc = lit(tnr_enc_names[e]);
        const std::string whole = take(tnr_bytes_to_str(bytes, enc));
        if (e != tnr_enc_hex && e != tnr_enc_base64 && e != tnr_enc_base64url && !well_formed(whole)) std::abort();
        tnr_bytes_release(tnr_bytes_from_str(raw, enc));

        // The same bytes in pieces through the string decoder.
        if (e == tnr_enc_utf8 || e == tnr_enc_utf16le || e == tnr_enc_base64 || e == tnr_enc_base64url) {
            std::string pieces;
            double state = 0;
            size_t at = 0;
            uint32_t r = split_seed;
            while (at < n) {
                r = r * 1103515245u + 12345u;
                size_t len = 1 + (r >> 16) % 5;
                if (len > n - at) len = n - at;
                tnr_bytes *chunk = tnr_bytes_from_data(body + at, len);
                pieces += take(tnr_strdec_write(enc, chunk, state));
                state = tnr_strdec_next(enc, chunk, state);
                tnr_bytes_release(chunk);
                at += len;
            }
            pieces += take(tnr_strdec_end(enc, state));
            if (pieces != whole) std::abort();
        }
        tnr_str_release(enc);
    }
    tnr_str *back = tnr_text_decode(bytes);
    tnr_str_release(back);
    tnr_str_release(raw);
    tnr_bytes_release(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tnr_boundary_run([&] { run(data, size); });
    return 0;
}
