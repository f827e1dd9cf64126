// Operating-system facts checked against the system's own answers, the
// temporary-directory and home-directory fallbacks, the interface table, and
// the autoselection time-out.

#include "runtime/host/tnr_os.h"

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/trap_capture.h"
#include "tests/runtime/host/pending_error.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <limits>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

using htest::take_pending;
using htest::take_text;

// These tests compare what the host library reports about the system with answers taken directly
// from libc, sysfs or a fixed table of expected values. Results arrive as runtime strings that
// take_text turns into plain text and releases, so most checks are one-line comparisons. The
// fixture installs the trap capture and empties the exception cell before each test, and fails a
// test that leaves an error pending. Environment variables are changed through a scope object that
// puts the former state back. The autoselection time-out is process-wide state, so that test
// depends on the order of its steps.
class HostOs : public ::testing::Test {
protected:
    void SetUp() override {
        trap.install();
        tnr_exc_clear();
    }
    void TearDown() override { EXPECT_FALSE(tnr_exc_pending()); }
    rtest::TrapCapture trap;
};

// Sets (or with nullopt unsets) a variable for one scope.
struct EnvScope {
    std::string name;
    // Empty when the variable was not set at all, which is a different state from being set to "".
    // The destructor needs the difference to restore the environment exactly.
    std::optional<std::string> old;
    EnvScope(const char *n, std::optional<std::string> value) : name(n) {
        // The text is copied into the optional here, because the pointer from getenv may stop
        // being valid once setenv or unsetenv runs on the same name.
        if (const char *v = std::getenv(n)) old = v;
        if (value) {
            setenv(n, value->c_str(), 1);
        } else {
            unsetenv(n);
        }
    }
    ~EnvScope() {
        if (old) {
            setenv(name.c_str(), old->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

TEST_F(HostOs, TemporaryDirectory) {
    using V = std::optional<std::string>;
    // An empty optional unsets the variable, while "" sets it to nothing; the rows expect both to
    // fall through to the next name. The order is TMPDIR, TMP, TEMP and then "/tmp". One trailing
    // slash is dropped unless it is the whole path, so "/var/x/" gives "/var/x" but "/" stays.
    struct Case {
        V tmpdir, tmp, temp;
        const char *expected;
    } cases[] = {
        {"/var/x/", V{}, V{}, "/var/x"},
        {"/var/x//", V{}, V{}, "/var/x/"},  // only one slash goes
        {"/", V{}, V{}, "/"},
        {"", "/from/tmp", V{}, "/from/tmp"},
        {V{}, V{}, "/from/temp/", "/from/temp"},
        {"", "", "", "/tmp"},
        {V{}, V{}, V{}, "/tmp"},
        {"/first", "/second", "/third", "/first"},
    };
    for (const Case &c : cases) {
        // All three variables are set or unset for each row, so values from the surrounding
        // environment cannot leak into a case. The objects restore them at the end of the
        // iteration.
        EnvScope a("TMPDIR", c.tmpdir), b("TMP", c.tmp), d("TEMP", c.temp);
        EXPECT_EQ(take_text(tnr_os_tmpdir()), c.expected);
    }
}

TEST_F(HostOs, HomeAndUser) {
    struct passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // getpwuid returns storage that a later password lookup may overwrite, so the fields are
    // copied before the library is called.
    const std::string name = pw->pw_name, shell = pw->pw_shell, dir = pw->pw_dir;
    {
        EnvScope home("HOME", std::string("/somewhere/else"));
        EXPECT_EQ(take_text(tnr_os_homedir()), "/somewhere/else");
    }
    {
        EnvScope home("HOME", std::string(""));
        // An empty HOME is expected to count as missing, giving the directory from the password
        // entry just as the unset case below does.
        EXPECT_EQ(take_text(tnr_os_homedir()), dir);
    }
    {
        EnvScope home("HOME", std::nullopt);
        EXPECT_EQ(take_text(tnr_os_homedir()), dir);
    }
    EXPECT_EQ(take_text(tnr_os_user_name()), name);
    EXPECT_EQ(take_text(tnr_os_user_shell()), shell);
    // HOME is back to its own value here, yet this call must still give the password entry's
    // directory.
    EXPECT_EQ(take_text(tnr_os_user_homedir()), dir);

    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(take_text(tnr_os_release()), u.release);
    EXPECT_EQ(take_text(tnr_os_type()), u.sysname);
    EXPECT_EQ(tnr_os_totalmem(), double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE)));
    EXPECT_GT(tnr_os_totalmem(), 0.0);
}

TEST_F(HostOs, InterfaceTable) {
    // The system's own count of up-and-running IPv4 and IPv6 addresses.
    struct ifaddrs *list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    int64_t expected = 0;
    for (struct ifaddrs *e = list; e != nullptr; e = e->ifa_next) {
        const bool up = (e->ifa_flags & IFF_UP) && (e->ifa_flags & IFF_RUNNING);
        // ifa_addr can be null for an interface without an address, so it is tested before the
        // family is read. Packet-family entries are left out of the count.
        if (up && e->ifa_addr && (e->ifa_addr->sa_family == AF_INET || e->ifa_addr->sa_family == AF_INET6)) ++expected;
    }
    freeifaddrs(list);

    tnr_ifaddrs *t = tnr_os_ifaddrs();
    ASSERT_NE(t, nullptr);
    // Both sides are separate snapshots, so the equality holds only while no interface changes
    // between the two calls.
    EXPECT_EQ(tnr_os_ifaddrs_count(t), expected);
    bool saw_loopback4 = false;
    for (int64_t i = 0; i < tnr_os_ifaddrs_count(t); ++i) {
        const std::string name = take_text(tnr_os_ifaddrs_name(t, i));
        const std::string address = take_text(tnr_os_ifaddrs_address(t, i));
        const std::string netmask = take_text(tnr_os_ifaddrs_netmask(t, i));
        const std::string family = take_text(tnr_os_ifaddrs_family(t, i));
        const std::string mac = take_text(tnr_os_ifaddrs_mac(t, i));
        const std::string cidr = take_text(tnr_os_ifaddrs_cidr(t, i));
        const bool v6 = tnr_os_ifaddrs_ipv6(t, i);
        SCOPED_TRACE(name + " " + address);
        EXPECT_EQ(family, v6 ? "IPv6" : "IPv4");
        // Six two-digit groups and five colons make 12 + 5 = 17 characters.
        EXPECT_EQ(mac.size(), 17u);
        // The address reads back as numeric text of its family.
        uint8_t buf[16];
        EXPECT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), buf), 1);
        EXPECT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, netmask.c_str(), buf), 1);
        if (!v6) {
            EXPECT_EQ(tnr_os_ifaddrs_scopeid(t, i), 0.0);
        }
        // take_text gives "<null>" for a null string, so a row without a CIDR form skips the
        // prefix check.
        if (cidr != "<null>") {
            EXPECT_EQ(cidr.substr(0, address.size() + 1), address + "/");
        }
        // Link-local IPv6 addresses are ambiguous without an interface, so their scope id must be
        // above zero; the loopback address below expects zero.
        if (v6 && address.rfind("fe80:", 0) == 0) {
            EXPECT_GT(tnr_os_ifaddrs_scopeid(t, i), 0.0);
        }
        // The link-layer address as the kernel shows it.
        std::ifstream sys("/sys/class/net/" + name + "/address");
        std::string link;
        // The comparison is skipped when the sysfs file can't be read, as with a name that has no
        // entry there, or when its address is not 17 characters long.
        if (sys >> link && link.size() == 17) {
            EXPECT_EQ(mac, link);
        }
        if (address == "127.0.0.1") {
            saw_loopback4 = true;
            EXPECT_TRUE(tnr_os_ifaddrs_internal(t, i));
            EXPECT_EQ(netmask, "255.0.0.0");
            EXPECT_EQ(cidr, "127.0.0.1/8");
            EXPECT_EQ(mac, "00:00:00:00:00:00");
        }
        if (address == "::1") {
            EXPECT_TRUE(tnr_os_ifaddrs_internal(t, i));
            EXPECT_EQ(cidr, "::1/128");
            EXPECT_EQ(tnr_os_ifaddrs_scopeid(t, i), 0.0);
        }
    }
    // The test needs a running loopback interface that carries 127.0.0.1.
    EXPECT_TRUE(saw_loopback4);

    // Rows are checked: one past the end traps instead of reading past it.
    const int64_t n = tnr_os_ifaddrs_count(t);
    EXPECT_TRUE(rtest::traps([&] { tnr_os_ifaddrs_name(t, n); }));
    EXPECT_NE(trap.message().find("interface index"), std::string::npos);
    // Installing again clears the captured state, so the next check can't pass on the message of
    // the trap before it.
    trap.install();
    EXPECT_TRUE(rtest::traps([&] { tnr_os_ifaddrs_internal(t, -1); }));
    trap.install();
    tnr_os_ifaddrs_free(t);
    // Freeing null must be accepted.
    tnr_os_ifaddrs_free(nullptr);
}

TEST_F(HostOs, AutoselectionTimeout) {
    // This must come before the first set call, since the value outlives the test and 250 can be
    // seen only while nothing has changed it.
    EXPECT_EQ(tnr_net_get_autosel_timeout(), 250.0);  // nothing set yet in this process
    struct Case {
        double value;
        const char *message;  // null: accepted
        // What the getter must return after this row. Rows build on each other: 5 is raised to 10,
        // 300 is kept as it is, 2147483647 is stored, and each rejected value after that must
        // leave 2147483647 in place.
        double stored;
    } cases[] = {
        {5, nullptr, 10},
        {1, nullptr, 10},
        {300, nullptr, 300},
        {2147483647, nullptr, 2147483647},
        {0, "The value of \"value\" is out of range. It must be >= 1 && <= 2147483647. Received 0", 2147483647},
        {2147483648.0, "The value of \"value\" is out of range. It must be >= 1 && <= 2147483647. Received 2147483648",
         2147483647},
        {-5, "The value of \"value\" is out of range. It must be >= 1 && <= 2147483647. Received -5", 2147483647},
        {2.5, "The value of \"value\" is out of range. It must be an integer. Received 2.5", 2147483647},
        {std::numeric_limits<double>::quiet_NaN(), "The value of \"value\" is out of range. It must be an integer. Received NaN",
         2147483647},
        {1e10, "The value of \"value\" is out of range. It must be >= 1 && <= 2147483647. Received 10_000_000_000",
         2147483647},
    };
    for (const Case &c : cases) {
        tnr_net_set_autosel_timeout(c.value);
        // Taking the error out empties the cell, so the next row starts clean and TearDown finds
        // nothing pending.
        const htest::Pending p = take_pending();
        if (c.message == nullptr) {
            EXPECT_FALSE(p.any) << c.value;
        } else {
            EXPECT_EQ(p.name, "RangeError");
            EXPECT_EQ(p.code, "ERR_OUT_OF_RANGE");
            EXPECT_EQ(p.message, c.message);
        }
        EXPECT_EQ(tnr_net_get_autosel_timeout(), c.stored) << c.value;
    }
}

}  // namespace
