#pragma once
// What the IPv6 tests need of their surroundings: the IPv6 loopback in the
// test's network namespace, and the names of tests/support/test_hosts, which
// the test launcher adds to a private /etc/hosts (in_own_network). No system
// socket header here: the socket library's tests include this beside their
// own declarations of the Winsock names.
#include <cstdlib>

// True when ::1 can be bound here; a test that needs it skips with
// kNoIPv6Loopback otherwise.
bool HasIPv6Loopback();
inline constexpr char kNoIPv6Loopback[] = "no IPv6 loopback (::1) in this network namespace";

// ::1 first, then 127.0.0.1 (the order of the system's preference too).
inline constexpr char kDualStackName[] = "dual-stack.tovrenza.test";
// 2001:db8::21 alone (a documentation address: nothing connects to it), no
// IPv4 address.
inline constexpr char kIPv6OnlyName[] = "ipv6-only.tovrenza.test";
inline constexpr char kIPv6OnlyAddress[] = "2001:db8::21";
inline bool HasTestHosts() { return std::getenv("TOVRENZA_TEST_HOSTS") != nullptr; }
inline constexpr char kNoTestHosts[] = "the test names are not in /etc/hosts here (no mount namespace of its own)";
