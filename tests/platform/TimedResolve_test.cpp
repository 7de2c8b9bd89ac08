// Host lookup with a time limit, on names the machine answers itself: numeric addresses (which
// never reach the resolver) and localhost from the hosts file. No query leaves the machine.
#include <varnock/platform/TimedResolve.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

namespace {

bool hasAddress(const HostLookup& lookup, const std::string& text)
{
    for (const SocketAddress& a : lookup.addresses) {
        if (a.text() == text) return true;
    }
    return false;
}

} // namespace

TEST(TimedResolve, LocalNamesAndNumericAddresses)
{
    const struct {
        const char* host;
        bool ipv4Only;
        bool ok;
        const char* address;
    } cases[] = {
        {"127.0.0.1", true, true, "127.0.0.1"},
        {"127.1.2.3", false, true, "127.1.2.3"},
        {"::1", false, true, "::1"},
        {"::1", true, false, ""},
        {"localhost", true, true, "127.0.0.1"},
        {"", true, false, ""},
    };
    for (const auto& c : cases) {
        HostLookup lookup;
        int resolverError = -1;
        bool timedOut = true;
        EXPECT_EQ(
            resolveHostWithin(c.host, 25, c.ipv4Only, 5000, lookup, &resolverError, &timedOut),
            c.ok)
            << c.host;
        EXPECT_FALSE(timedOut) << c.host;
        if (!c.ok) {
            EXPECT_NE(resolverError, 0) << c.host;
            continue;
        }
        EXPECT_EQ(resolverError, 0) << c.host;
        EXPECT_TRUE(hasAddress(lookup, c.address)) << c.host;
        for (const SocketAddress& a : lookup.addresses) {
            EXPECT_EQ(a.port(), 25) << c.host;
            if (c.ipv4Only) {
                EXPECT_EQ(a.ipVersion(), 4) << c.host;
            }
        }
    }
}
