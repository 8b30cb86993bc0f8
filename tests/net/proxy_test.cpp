/*
 * Tests the proxy helpers: choosing a proxy from the environment for a scheme, NO_PROXY matching,
 * parsing and probe addresses, firstEnv, and the reachability record that caches one probe result.
 * Each case supplies its environment through optionsWithEnv, so the process environment plays no
 * part. ageProbe moves the record's probe time back, letting the cache windows be tested without
 * waiting.
 */
#include "core/net/proxy.h"

#include <gtest/gtest.h>

#include "core/app/app_context.h"
#include "net/env_options.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::net {
namespace {

using test::optionsWithEnv;
using test::TestContext;

std::string describe(const std::optional<ProxyURL>& proxy) {
  if (!proxy) return "none";
  // An empty port leaves a trailing blank, as in the expected "https secure.lan ".
  return proxy->scheme + " " + proxy->host + " " + proxy->port;
}

TEST(NetProxyChoice, FollowsTheSchemeRules) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* scheme;
    const char* expected;
  };
  // From the cases: https uses HTTPS_PROXY, then https_proxy, then ALL_PROXY; http uses
  // HTTP_PROXY, then http_proxy, then ALL_PROXY; upper-case names come before lower-case; a value
  // of blanks is not empty to optionsWithEnv, so the search stops there; host:port alone is
  // trimmed and taken as http; IPv6 brackets are stripped from the host; an address with no host,
  // or a host containing a blank, gives none.
  const Case cases[] = {
      {{{"HTTPS_PROXY", "http://a:1"}, {"HTTP_PROXY", "http://b:2"}}, "https", "http a 1"},
      {{{"HTTP_PROXY", "http://b:2"}}, "https", "none"},  // never HTTP_PROXY for https
      {{{"HTTP_PROXY", "http://b:2"}}, "http", "http b 2"},
      {{{"https_proxy", "http://a:1"}, {"ALL_PROXY", "http://c:3"}}, "https", "http a 1"},
      {{{"ALL_PROXY", "http://c:3"}, {"HTTP_PROXY", "http://b:2"}}, "https", "http c 3"},
      {{{"ALL_PROXY", "http://c:3"}, {"HTTPS_PROXY", "http://a:1"}}, "http", "http c 3"},
      {{{"all_proxy", "socks5://c:3"}}, "http", "socks5 c 3"},
      {{{"HTTP_PROXY", "http://b:2"}, {"http_proxy", "http://d:4"}}, "http", "http b 2"},
      // A variable holding only blanks ends the search.
      {{{"HTTPS_PROXY", "   "}, {"ALL_PROXY", "http://c:3"}}, "https", "none"},
      {{{"HTTP_PROXY", "\t"}, {"http_proxy", "http://d:4"}}, "http", "none"},
      // host:port alone is a plain HTTP proxy.
      {{{"HTTP_PROXY", "127.0.0.1:3128"}}, "http", "http 127.0.0.1 3128"},
      {{{"HTTP_PROXY", " proxy.lan:8080 "}}, "http", "http proxy.lan 8080"},
      {{{"HTTPS_PROXY", "https://secure.lan"}}, "https", "https secure.lan "},
      {{{"HTTP_PROXY", "http://[::1]:3128"}}, "http", "http ::1 3128"},
      {{{"HTTP_PROXY", "http://"}}, "http", "none"},
      {{{"HTTP_PROXY", "http://bad host:1"}}, "http", "none"},
      {{}, "https", "none"},
  };
  for (const auto& c : cases) {
    TestContext context(optionsWithEnv(c.env));
    std::string shown;
    for (const auto& [k, v] : c.env)
      shown += k + "=" + v + " ";
    EXPECT_EQ(describe(proxyFromEnv(context.app().network().env, c.scheme)), c.expected)
        << c.scheme << " with " << shown;
  }
}

TEST(NetProxyChoice, NoProxyEntries) {
  struct Case {
    const char* noProxy;
    const char* host;
    bool excluded;
  };
  // From the cases: an entry matches the host itself and its subdomains only at a dot boundary,
  // with or without a leading dot; case is ignored; a port in the entry is ignored; entries are
  // split on commas and trimmed, and empty ones are skipped; "*" matches any host; address ranges
  // are compared as text; an empty list matches nothing.
  const Case cases[] = {
      {".example.com", "example.com", true},
      {".example.com", "www.example.com", true},
      {".example.com", "badexample.com", false},  // a look-alike suffix
      {"example.com", "notexample.com", false},
      {"example.com", "a.b.example.com", true},
      {"EXAMPLE.com", "Www.Example.COM", true},
      {"example.com:8080", "example.com", true},
      {" other.org , example.com ", "example.com", true},
      {"other.org,,", "example.com", false},
      {"*", "anything.at.all", true},
      {"10.0.0.0/8", "10.1.2.3", false},  // ranges match only as text
      {"127.0.0.1", "127.0.0.1", true},
      {"[::1]:80", "::1", true},
      {"", "example.com", false},
  };
  for (const auto& c : cases) {
    TestContext context(optionsWithEnv({{"NO_PROXY", c.noProxy}}));
    EXPECT_EQ(noProxyMatch(context.app().network().env, c.host), c.excluded)
        << "NO_PROXY=" << c.noProxy << " host " << c.host;
  }
  // Lower-case no_proxy is used only when NO_PROXY is unset; when both are set, no_proxy is
  // ignored even where it would match.
  TestContext lower(optionsWithEnv({{"no_proxy", ".lan"}}));
  EXPECT_TRUE(noProxyMatch(lower.app().network().env, "box.lan"));
  TestContext upperFirst(optionsWithEnv({{"NO_PROXY", "a.org"}, {"no_proxy", "box.lan"}}));
  EXPECT_FALSE(noProxyMatch(upperFirst.app().network().env, "box.lan"));
}

TEST(NetProxyChoice, ProbeAddress) {
  struct Case {
    const char* proxy;
    const char* address;
  };
  // Default ports are 443 for https and 80 for http and socks5, and IPv6 hosts get their brackets
  // back in the probe address.
  const Case cases[] = {
      {"https://proxy.example", "proxy.example:443"},
      {"http://proxy.example", "proxy.example:80"},
      {"socks5://proxy.example", "proxy.example:80"},
      {"https://proxy.example:8443", "proxy.example:8443"},
      {"proxy.example:3128", "proxy.example:3128"},
      {"http://[::1]", "[::1]:80"},
      {"https://[2001:db8::1]", "[2001:db8::1]:443"},
      {"http://[::1]:3128", "[::1]:3128"},
  };
  for (const auto& c : cases) {
    auto proxy = parseProxyURL(c.proxy);
    ASSERT_TRUE(proxy.has_value()) << c.proxy;
    EXPECT_EQ(proxyProbeAddress(*proxy), c.address) << c.proxy;
  }
}

TEST(NetProxyChoice, FirstEnvSkipsUnsetAndEmpty) {
  // B's empty value counts as unset under optionsWithEnv, so the search passes on to C; with no
  // match firstEnv returns an empty string.
  TestContext context(optionsWithEnv({{"B", ""}, {"C", "third"}, {"D", "fourth"}}));
  EXPECT_EQ(firstEnv(context.app().network().env, {"A", "B", "C", "D"}), "third");
  EXPECT_EQ(firstEnv(context.app().network().env, {"A", "B"}), "");
}

std::uint64_t probesMade(app::AppContext& app) {
  // Reads the probe counter from a copy of the shared reachability record.
  return app.proxyReachability().copy().probes;
}

void ageProbe(app::AppContext& app, std::chrono::seconds by) {
  // Pushes probedAt back inside with(), as if that much time had passed since the last probe.
  app.proxyReachability().with([&](ProxyReachability& record) { record.probedAt -= by; });
}

TEST(NetProxyReachability, FailedProbeIsKeptFourSeconds) {
  TestContext context;
  auto proxy = parseProxyURL("127.0.0.1:" + std::to_string(test::closedLoopbackPort()));
  ASSERT_TRUE(proxy);
  EXPECT_FALSE(proxyReachable(context.app().proxyReachability(), *proxy));
  EXPECT_FALSE(proxyReachable(context.app().proxyReachability(), *proxy));
  EXPECT_EQ(probesMade(context.app()), 1u);
  // 3 s is still inside the failure window, so no new probe; the next 2 s make 5 s, past the 4 s
  // window, so the next call probes again.
  ageProbe(context.app(), std::chrono::seconds(3));
  EXPECT_FALSE(proxyReachable(context.app().proxyReachability(), *proxy));
  EXPECT_EQ(probesMade(context.app()), 1u);
  ageProbe(context.app(), std::chrono::seconds(2));
  EXPECT_FALSE(proxyReachable(context.app().proxyReachability(), *proxy));
  EXPECT_EQ(probesMade(context.app()), 2u);
}

TEST(NetProxyReachability, SuccessIsKeptFifteenSecondsAndAnotherProxyProbesAtOnce) {
  TestContext context;
  test::TestSite listening;
  auto proxy = parseProxyURL(listening.baseURL());
  ASSERT_TRUE(proxy);
  EXPECT_TRUE(proxyReachable(context.app().proxyReachability(), *proxy));
  // 14 s is inside the 15 s success window; 2 s more makes 16 s, which forces the second probe.
  ageProbe(context.app(), std::chrono::seconds(14));
  EXPECT_TRUE(proxyReachable(context.app().proxyReachability(), *proxy));
  EXPECT_EQ(probesMade(context.app()), 1u);
  ageProbe(context.app(), std::chrono::seconds(2));
  EXPECT_TRUE(proxyReachable(context.app().proxyReachability(), *proxy));
  EXPECT_EQ(probesMade(context.app()), 2u);

  auto other = parseProxyURL("127.0.0.1:" + std::to_string(test::closedLoopbackPort()));
  // A different proxy is probed at once, and the record's key switches to its text.
  EXPECT_FALSE(proxyReachable(context.app().proxyReachability(), *other));
  EXPECT_EQ(probesMade(context.app()), 3u);
  EXPECT_EQ(context.app().proxyReachability().copy().key, other->text);
  EXPECT_TRUE(proxyReachable(context.app().proxyReachability(),
                             *proxy));  // the record holds one proxy only
  EXPECT_EQ(probesMade(context.app()), 4u);
}

}  // namespace
}  // namespace lumaro::net
