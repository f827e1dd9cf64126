/*
 * Downloads a body over https into memory with one libcurl easy handle, and extracts a URL's
 * scheme with libcurl's own parser. During a fetch, get sets the options and blocks in the
 * transfer while writeBody appends each chunk through a Sink on get's stack. Afterwards the
 * outcome is judged in a fixed order: the sink's flags, then libcurl's result code, then the HTTP
 * status. Both public entry points run the one-time global initialisation before they create a
 * libcurl object.
 */
#include "platform/https_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace halvo::platform {

namespace {

// At most this many redirects are followed; each must be https again.
constexpr long kMaxRedirects = 10;

// call_once makes threads that arrive together wait until a single one has finished libcurl's
// global set-up.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared by get and writeBody for one transfer. The flags keep the reason for a refusal, which
// libcurl would report merely as a write error.
struct Sink {
    std::vector<unsigned char>* body;
    std::uint64_t cap;
    bool overCap = false;
    bool outOfMemory = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    // Subtracting avoids an overflowing sum, and cannot wrap because the body never grows past
    // cap. With cap 10 and 8 bytes held, a chunk of 2 is stored and one of 3 is refused whole.
    if (n > sink->cap - sink->body->size()) {
        sink->overCap = true;
        return 0;  // makes libcurl stop the transfer
    }
    try {
        // bad_alloc is turned into a flag here because a C++ exception must not unwind through
        // libcurl's C frames.
        sink->body->insert(sink->body->end(), data, data + n);
    } catch (const std::bad_alloc&) {
        sink->outOfMemory = true;
        return 0;
    }
    return n;
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle() {
        if (handle != nullptr) {
            curl_easy_cleanup(handle);
        }
    }
};

// Starts from a fresh response, so bytes received before the failure are not handed on.
HttpsResponse failure(std::string text) {
    HttpsResponse response;
    response.error = text.empty() ? std::string("download failed") : std::move(text);
    return response;
}

}  // namespace

CurlHttpsDownloader::CurlHttpsDownloader(HttpsOptions options) : options_(std::move(options)) {}

HttpsResponse CurlHttpsDownloader::get(const std::string& url) {
    initialiseCurlOnce();
    EasyHandle easy;
    CURL* h = easy.handle;
    if (h == nullptr) {
        return failure(curl_easy_strerror(CURLE_FAILED_INIT));
    }
    HttpsResponse response;
    Sink sink{&response.body, options_.maxBodyBytes};
    char errorText[CURL_ERROR_SIZE] = {0};

    // Unlike &&, &= still attempts the later options after one is refused. A single refusal is
    // enough to stop get before any connection, so a transfer cannot start without, say, its https
    // restriction.
    bool set = true;
    set &= curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // Keeps libcurl from using signals for time-outs, which would affect the whole multi-threaded
    // process.
    set &= curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds) == CURLE_OK;
    // "No data for stallTimeoutSeconds": below one byte per second for that long.
    set &= curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options_.stallTimeoutSeconds) == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_TIMEOUT, options_.totalTimeoutSeconds) == CURLE_OK;
    // curl_off_t is signed, so a larger cap would turn negative in the cast. This option rejects a
    // length declared up front; writeBody enforces the cap on what really arrives.
    const std::uint64_t declaredCap = std::min<std::uint64_t>(options_.maxBodyBytes, INT64_MAX);
    set &= curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(declaredCap)) == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody) == CURLE_OK;
    set &= curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    if (!options_.caFile.empty()) {
        set &= curl_easy_setopt(h, CURLOPT_CAINFO, options_.caFile.c_str()) == CURLE_OK;
        // Clearing the directory as well keeps the system's certificates from being accepted
        // beside the named bundle.
        set &= curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    }
    if (!set) {
        return failure(curl_easy_strerror(CURLE_FAILED_INIT));
    }

    CURLcode rc = curl_easy_perform(h);
    // The sink's flags come before rc, which is just a write error when writeBody stopped the
    // transfer.
    if (sink.overCap) {
        // The same words libcurl uses when a declared length is already too large.
        return failure(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED));
    }
    if (sink.outOfMemory) {
        return failure(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    }
    if (rc != CURLE_OK) {
        return failure(errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // An HTTP error such as 404 is still CURLE_OK, as the transfer itself worked. After redirects
    // this is the last answer's status.
    if (status != 200) {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, status).ptr;
        return failure("HTTP " + std::string(digits, end));
    }
    response.ok = true;
    return response;
}

bool urlScheme(const std::string& text, std::string& scheme) {
    scheme.clear();
    // c_str() would end at an embedded NUL, so the parser would judge just the part before it.
    if (text.find('\0') != std::string::npos) {
        return false;
    }
    initialiseCurlOnce();
    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
        return false;
    }
    bool ok = false;
    // The flag admits schemes libcurl cannot transfer, leaving the caller to judge them. No
    // default scheme is supplied, so a bare "host/path" fails.
    if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part != nullptr) {
            scheme = part;
            for (char& c : scheme) {
                if (c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                }
            }
            ok = true;
        }
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return ok;
}

}  // namespace halvo::platform
