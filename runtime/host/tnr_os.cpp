// Operating-system facts and the autoselection time-out; the rules are in
// tnr_os.h.

#include "runtime/host/tnr_os.h"

#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/host/tnr_codec.h"
#include "runtime/host/tnr_hostarg.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <initializer_list>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

// Answers questions about the host: who the user is, where home and temporary files live, which
// kernel runs and which network addresses exist. The text getters read the environment, password
// database or uname on each call and return a new string. The interface getters instead read a
// table that one call builds by walking the system's list three times: count, fill, then join
// hardware addresses by name. All their indexed reads pass through row_at, which checks the table
// and the index. The only state kept between calls is the connection-attempt time-out.
double tnr_net_autosel_timeout_ms = 250.0;

namespace {

// System texts are not promised to be UTF-8, so malformed bytes are replaced rather than refused.
// The text must be non-null because strlen reads it; callers check or substitute first.
tnr_str *sys_text(const char *text) {
    return tnr_str_from_utf8_lossy(reinterpret_cast<const uint8_t *>(text), std::strlen(text));
}

// The password-database entry of the real user id, or false.
struct passwd_entry {
    struct passwd pw;
    char buffer[tnr_os_passwd_buffer];

    // getpwuid_r returns 0 even when the user id has no entry, so found has to be checked as well.
    // The pointers in pw lead into buffer: they are valid only while this struct lives and must be
    // turned into strings before it goes out of scope.
    bool read() {
        struct passwd *found = nullptr;
        return getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr;
    }
};

// The pointer to member selects which text of the entry is returned, so name, shell and directory
// share one lookup and one trap.
tnr_str *user_field(char *passwd::*field) {
    passwd_entry entry;
    if (!entry.read()) tnr_trap("tarnlex: os.userInfo() failed\n");
    const char *text = entry.pw.*field;
    // An entry may lack a field; that gives an empty string, while a missing entry has already
    // trapped above.
    return sys_text(text == nullptr ? "" : text);
}

// Copies text into a fixed field, cut to fit (interface names are ASCII).
void copy_field(char *field, size_t size, const char *text) {
    // snprintf always ends the field with a NUL, even when it cuts the text.
    std::snprintf(field, size, "%s", text);
}

bool up_and_running(unsigned flags) { return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0; }

// getifaddrs may list an interface without an address, so the null test has to come before the
// family is read.
bool is_ip(const struct sockaddr *a) { return a != nullptr && (a->sa_family == AF_INET || a->sa_family == AF_INET6); }

// The prefix length of a netmask, or -1 when its one bits are not one run
// from the top.
int prefix_length(const uint8_t *mask, size_t bytes) {
    int ones = 0;
    size_t i = 0;
    while (i < bytes && mask[i] == 0xFF) {
        ones += 8;
        ++i;
    }
    if (i < bytes) {
        const uint8_t b = mask[i];
        int run = 0;
        while (run < 8 && (b & (0x80 >> run)) != 0) ++run;
        // The shift pushes the counted ones out, and the cast drops what moved above bit 7;
        // anything left is a one bit after a zero. 0xF0 has a run of 4 and leaves 0x00, while 0xF5
        // leaves 0x50 and is refused.
        if (static_cast<uint8_t>(b << run) != 0) return -1;
        ones += run;
        ++i;
    }
    for (; i < bytes; ++i) {
        if (mask[i] != 0) return -1;
    }
    return ones;
}

// Requires an entry that passed is_ip, since the address is read without a null test and any
// family other than AF_INET6 is taken as IPv4. The row must arrive zeroed, because ipv6, scopeid
// and has_cidr are written only when they apply.
void fill_row(tnr_ifaddr_row &row, const struct ifaddrs &entry) {
    copy_field(row.name, sizeof row.name, entry.ifa_name != nullptr ? entry.ifa_name : "");
    // A placeholder that stays for interfaces such as loopback; tnr_os_ifaddrs overwrites it once
    // a 6-byte hardware address turns up.
    copy_field(row.mac, sizeof row.mac, "00:00:00:00:00:00");
    row.internal = (entry.ifa_flags & IFF_LOOPBACK) != 0 ? 1 : 0;
    uint8_t mask[16] = {};
    size_t mask_bytes = 4;
    if (entry.ifa_addr->sa_family == AF_INET6) {
        const auto *a = reinterpret_cast<const struct sockaddr_in6 *>(entry.ifa_addr);
        row.ipv6 = 1;
        row.scopeid = static_cast<double>(a->sin6_scope_id);
        inet_ntop(AF_INET6, &a->sin6_addr, row.address, sizeof row.address);
        mask_bytes = 16;
        if (entry.ifa_netmask != nullptr && entry.ifa_netmask->sa_family == AF_INET6) {
            std::memcpy(mask, &reinterpret_cast<const struct sockaddr_in6 *>(entry.ifa_netmask)->sin6_addr, 16);
        }
        inet_ntop(AF_INET6, mask, row.netmask, sizeof row.netmask);
    } else {
        const auto *a = reinterpret_cast<const struct sockaddr_in *>(entry.ifa_addr);
        inet_ntop(AF_INET, &a->sin_addr, row.address, sizeof row.address);
        if (entry.ifa_netmask != nullptr && entry.ifa_netmask->sa_family == AF_INET) {
            std::memcpy(mask, &reinterpret_cast<const struct sockaddr_in *>(entry.ifa_netmask)->sin_addr, 4);
        }
        inet_ntop(AF_INET, mask, row.netmask, sizeof row.netmask);
    }
    const int prefix = prefix_length(mask, mask_bytes);
    // A mask with gaps leaves has_cidr at 0, and the cidr getter then returns null. The modulo
    // changes no real prefix; it bounds the number to three digits, so 45 + 1 + 3 characters and
    // the NUL fit the 51-byte field.
    if (prefix >= 0) {
        // The address text is at most 45 bytes and the prefix at most 128.
        std::snprintf(row.cidr, sizeof row.cidr, "%.45s/%u", row.address, static_cast<unsigned>(prefix) % 1000u);
        row.has_cidr = 1;
    }
}

// The returned reference points into the table, so it must not be used after tnr_os_ifaddrs_free.
const tnr_ifaddr_row &row_at(const tnr_ifaddrs *table, int64_t index) {
    if (table == nullptr) tnr_trap("tarnlex: internal error: interface table is null\n");
    if (index < 0 || index >= table->count) {
        tnr_trap_fmt("tarnlex: RangeError: interface index %lld out of bounds (count %lld)\n",
                     static_cast<long long>(index), static_cast<long long>(table->count));
    }
    return table->rows[index];
}

tnr_ifaddrs *new_table(size_t rows) {
    auto *table = static_cast<tnr_ifaddrs *>(std::calloc(1, sizeof(tnr_ifaddrs)));
    if (table == nullptr) tnr_oom();
    // calloc may return null for zero rows, which would look like exhausted memory, so at least
    // one row is requested. The zeroing also supplies the defaults that fill_row relies on.
    table->rows = static_cast<tnr_ifaddr_row *>(std::calloc(rows == 0 ? 1 : rows, sizeof(tnr_ifaddr_row)));
    if (table->rows == nullptr) {
        // tnr_oom does not come back here, so the half-built table has to be freed before the
        // call.
        std::free(table);
        tnr_oom();
    }
    return table;
}

}  // namespace

// ---- os ---------------------------------------------------------------------

tnr_str *tnr_os_homedir(void) {
    const char *home = std::getenv("HOME");
    // An empty HOME counts as unset and falls through to the password database.
    if (home != nullptr && home[0] != '\0') return sys_text(home);
    passwd_entry entry;
    if (!entry.read() || entry.pw.pw_dir == nullptr || entry.pw.pw_dir[0] == '\0') {
        tnr_trap("tarnlex: os.homedir() failed\n");
    }
    return sys_text(entry.pw.pw_dir);
}

// These three read the password database only. tnr_os_user_homedir can therefore differ from
// tnr_os_homedir, which prefers HOME.
tnr_str *tnr_os_user_name(void) { return user_field(&passwd::pw_name); }
tnr_str *tnr_os_user_shell(void) { return user_field(&passwd::pw_shell); }
tnr_str *tnr_os_user_homedir(void) { return user_field(&passwd::pw_dir); }

tnr_str *tnr_os_release(void) {
    struct utsname u;
    if (uname(&u) != 0) tnr_trap("tarnlex: os.release() failed\n");
    return sys_text(u.release);
}

tnr_str *tnr_os_type(void) {
    struct utsname u;
    if (uname(&u) != 0) tnr_trap("tarnlex: os.type() failed\n");
    return sys_text(u.sysname);
}

double tnr_os_totalmem(void) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0.0;
    // Both factors become doubles before the multiplication, so the product cannot overflow a
    // long.
    return static_cast<double>(pages) * static_cast<double>(size);
}

tnr_str *tnr_os_tmpdir(void) {
    const char *dir = nullptr;
    for (const char *name : {"TMPDIR", "TMP", "TEMP"}) {
        const char *v = std::getenv(name);
        if (v != nullptr && v[0] != '\0') {
            dir = v;
            break;
        }
    }
    if (dir == nullptr) dir = "/tmp";
    size_t n = std::strlen(dir);
    // "/tmp/" becomes "/tmp", while a lone "/" is kept because removing it would leave an empty
    // path. Only one slash goes: "/tmp//" becomes "/tmp/".
    if (n > 1 && dir[n - 1] == '/') n -= 1;
    return tnr_str_from_utf8_lossy(reinterpret_cast<const uint8_t *>(dir), n);
}

// ---- Interface table ------------------------------------------------------------

tnr_ifaddrs *tnr_os_ifaddrs(void) {
    struct ifaddrs *list = nullptr;
    // A failed query is reported as an empty table, not as a trap or an exception.
    if (getifaddrs(&list) != 0) return new_table(0);
    size_t wanted = 0;
    for (const struct ifaddrs *e = list; e != nullptr; e = e->ifa_next) {
        if (up_and_running(e->ifa_flags) && is_ip(e->ifa_addr)) wanted += 1;
    }
    tnr_ifaddrs *table = nullptr;
    // The allocation may leave by an exception, and the system's list would then leak, so it is
    // freed before the exception goes on.
    try {
        table = new_table(wanted);
    } catch (...) {
        freeifaddrs(list);
        throw;
    }
    size_t n = 0;
    // Uses the same filter as the counting pass, so each counted entry gets its row; the bound on
    // n keeps writes inside the allocation.
    for (const struct ifaddrs *e = list; e != nullptr && n < wanted; e = e->ifa_next) {
        if (up_and_running(e->ifa_flags) && is_ip(e->ifa_addr)) fill_row(table->rows[n++], *e);
    }
    // Linux lists the hardware address as a separate AF_PACKET entry under the interface's name.
    // This pass runs after all rows are filled, so it does not matter whether that entry comes
    // before or after the IP entries.
    for (const struct ifaddrs *e = list; e != nullptr; e = e->ifa_next) {
        if (!up_and_running(e->ifa_flags) || e->ifa_addr == nullptr || e->ifa_addr->sa_family != AF_PACKET) continue;
        const auto *ll = reinterpret_cast<const struct sockaddr_ll *>(e->ifa_addr);
        if (ll->sll_halen != 6 || e->ifa_name == nullptr) continue;
        char mac[tnr_ifaddr_mac_size];
        const uint8_t *b = ll->sll_addr;
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
        for (size_t i = 0; i < n; ++i) {
            // An interface with several addresses has several rows, so the search goes on after a
            // match and gives each of them the same text.
            if (std::strcmp(table->rows[i].name, e->ifa_name) == 0) std::memcpy(table->rows[i].mac, mac, sizeof mac);
        }
    }
    freeifaddrs(list);
    table->count = static_cast<int64_t>(n);
    return table;
}

// Null counts as an empty table here, whereas the indexed getters trap on it.
int64_t tnr_os_ifaddrs_count(const tnr_ifaddrs *table) { return table == nullptr ? 0 : table->count; }
tnr_str *tnr_os_ifaddrs_name(const tnr_ifaddrs *table, int64_t index) { return sys_text(row_at(table, index).name); }
tnr_str *tnr_os_ifaddrs_address(const tnr_ifaddrs *table, int64_t index) {
    return sys_text(row_at(table, index).address);
}
tnr_str *tnr_os_ifaddrs_netmask(const tnr_ifaddrs *table, int64_t index) {
    return sys_text(row_at(table, index).netmask);
}
tnr_str *tnr_os_ifaddrs_mac(const tnr_ifaddrs *table, int64_t index) { return sys_text(row_at(table, index).mac); }
tnr_str *tnr_os_ifaddrs_family(const tnr_ifaddrs *table, int64_t index) {
    return sys_text(row_at(table, index).ipv6 != 0 ? "IPv6" : "IPv4");
}
bool tnr_os_ifaddrs_internal(const tnr_ifaddrs *table, int64_t index) { return row_at(table, index).internal != 0; }
bool tnr_os_ifaddrs_ipv6(const tnr_ifaddrs *table, int64_t index) { return row_at(table, index).ipv6 != 0; }
tnr_str *tnr_os_ifaddrs_cidr(const tnr_ifaddrs *table, int64_t index) {
    const tnr_ifaddr_row &row = row_at(table, index);
    return row.has_cidr != 0 ? sys_text(row.cidr) : nullptr;
}
double tnr_os_ifaddrs_scopeid(const tnr_ifaddrs *table, int64_t index) { return row_at(table, index).scopeid; }

void tnr_os_ifaddrs_free(tnr_ifaddrs *table) {
    if (table == nullptr) return;
    // The rows are a separate allocation reached through the table, so they go first.
    std::free(table->rows);
    std::free(table);
}

// ---- net ----------------------------------------------------------------------------

double tnr_net_get_autosel_timeout(void) { return tnr_net_autosel_timeout_ms; }

void tnr_net_set_autosel_timeout(double value) {
    // Whole numbers from 1 to the largest int32 pass. NaN, 1.5 and 0 leave a pending RangeError
    // and the stored value unchanged.
    if (!tnr_host_int_in("value", value, 1.0, 2147483647.0, ">= 1 && <= 2147483647")) return;
    // Small but valid values are raised without an error: setting 5 stores 10, and the getter then
    // reports 10.
    tnr_net_autosel_timeout_ms = value < 10.0 ? 10.0 : value;
}
