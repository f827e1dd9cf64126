#pragma once
// Operating-system facts (home directory, user information, kernel release
// and type, total memory, temporary directory, network interfaces) and the
// one net setting, the connection-attempt time-out of address autoselection.
//
// Interface table: a snapshot made by tnr_os_ifaddrs, one row per address of
// an interface that is up and running, IPv4 or IPv6, in the system's list
// order. Every text field is NUL-terminated inside its fixed field. mac is
// "00:00:00:00:00:00" unless the interface has a 6-byte link-layer
// (AF_PACKET) address; cidr is valid only when hasCidr is 1 (a netmask that
// is a run of one bits from the top). Row indexes are checked: an index
// outside [0, count) traps as a RangeError.
//
// The autoselection time-out (milliseconds) starts at 250, is never below 10
// after a set, and lives for the whole process (a runtime reset keeps it).
//
// Failures: a fact that must exist and cannot be read traps with
// "tarnlex: os.homedir() failed\n", "tarnlex: os.userInfo() failed\n",
// "tarnlex: os.release() failed\n" or "tarnlex: os.type() failed\n";
// exhausted memory traps; the time-out setter raises its RangeErrors and
// keeps the stored value.
//
// Ownership: every string returned is new. A table belongs to the caller
// from tnr_os_ifaddrs until tnr_os_ifaddrs_free; the getters borrow it.

#include "runtime/core/tnr_base.h"

struct tnr_str;

inline constexpr size_t tnr_ifaddr_name_size = 64;  // at most 63 bytes and the NUL
inline constexpr size_t tnr_ifaddr_addr_size = 46;  // INET6_ADDRSTRLEN
inline constexpr size_t tnr_ifaddr_cidr_size = 51;  // address, "/", up to 3 digits, NUL
inline constexpr size_t tnr_ifaddr_mac_size = 18;   // "xx:xx:xx:xx:xx:xx" and the NUL
// Password-database lookups read into a buffer of this size.
inline constexpr size_t tnr_os_passwd_buffer = 8192;

struct tnr_ifaddr_row {
    char name[tnr_ifaddr_name_size];
    char address[tnr_ifaddr_addr_size];
    char netmask[tnr_ifaddr_addr_size];
    char cidr[tnr_ifaddr_cidr_size];
    uint8_t has_cidr;
    char mac[tnr_ifaddr_mac_size];
    uint8_t internal;
    uint8_t ipv6;
    double scopeid;
};

struct tnr_ifaddrs {
    int64_t count;
    tnr_ifaddr_row *rows;  // at least one row allocated, zeroed
};

TNR_API double tnr_net_autosel_timeout_ms;

// ---- os ---------------------------------------------------------------------

// HOME when set and not empty, else the password database's entry.
TNR_API tnr_str *tnr_os_homedir(void);
TNR_API tnr_str *tnr_os_user_name(void);
TNR_API tnr_str *tnr_os_user_shell(void);
TNR_API tnr_str *tnr_os_user_homedir(void);
TNR_API tnr_str *tnr_os_release(void);
TNR_API tnr_str *tnr_os_type(void);
// Physical pages times the page size; 0 when either is not positive.
TNR_API double tnr_os_totalmem(void);
// TMPDIR, TMP or TEMP (the first set and not empty), else "/tmp"; one
// trailing "/" removed from a text longer than one character.
TNR_API tnr_str *tnr_os_tmpdir(void);

// ---- Interface table ------------------------------------------------------------

TNR_API tnr_ifaddrs *tnr_os_ifaddrs(void);
TNR_API int64_t tnr_os_ifaddrs_count(const tnr_ifaddrs *table);
TNR_API tnr_str *tnr_os_ifaddrs_name(const tnr_ifaddrs *table, int64_t index);
TNR_API tnr_str *tnr_os_ifaddrs_address(const tnr_ifaddrs *table, int64_t index);
TNR_API tnr_str *tnr_os_ifaddrs_netmask(const tnr_ifaddrs *table, int64_t index);
TNR_API tnr_str *tnr_os_ifaddrs_mac(const tnr_ifaddrs *table, int64_t index);
// "IPv6" or "IPv4" by the row's ipv6 flag.
TNR_API tnr_str *tnr_os_ifaddrs_family(const tnr_ifaddrs *table, int64_t index);
TNR_API bool tnr_os_ifaddrs_internal(const tnr_ifaddrs *table, int64_t index);
TNR_API bool tnr_os_ifaddrs_ipv6(const tnr_ifaddrs *table, int64_t index);
// New, or null when the row has no cidr.
TNR_API tnr_str *tnr_os_ifaddrs_cidr(const tnr_ifaddrs *table, int64_t index);
TNR_API double tnr_os_ifaddrs_scopeid(const tnr_ifaddrs *table, int64_t index);
// Frees the rows and the table (null ignored).
TNR_API void tnr_os_ifaddrs_free(tnr_ifaddrs *table);

// ---- net ----------------------------------------------------------------------------

TNR_API double tnr_net_get_autosel_timeout(void);
TNR_API void tnr_net_set_autosel_timeout(double value);
