// The proxy fall-back end to end, with a real proxy started on loopback by the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/net/fetch.h"
#include "core/net/proxy_reachability.h"
#include "net/env_options.h"
#include "support/real_proxy.h"
#include "support/test_context.h"
#include "support/test_site.h"

namespace lumaro::net {
namespace {

using test::optionsWithEnv;
using test::TestContext;

// Prefix of the log line written when a failed direct request is retried through a proxy;
// retryLines counts each log line containing it once.
const std::string kRetryLine = "Direct request failed, retrying through proxy: ";

std::size_t retryLines(const TestContext& context) {
  std::size_t count = 0;
  for (const auto& line : context.logLines())
    count += line.find(kRetryLine) != std::string::npos;
  return count;
}

TEST(NetProxyFallback, RetriesOnceThroughTheProxyWhenTheDirectAttemptFails) {
  test::TestSite site;
  site.page("/page", "<p>through the proxy</p>");
  test::RealProxy proxy(site.port());
  // A closed loopback port serves as the unreachable direct address, while the proxy forwards to
  // the TestSite's port.
  std::string unreachable = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort());
  // HTTP_PROXY is given only through the context's env lookup, leaving the process environment
  // untouched.
  TestContext context(optionsWithEnv({{"HTTP_PROXY", proxy.url()}}));

  TextReply reply = fetchText(context.app().httpClient(), unreachable + "/page");
  ASSERT_TRUE(reply.ok()) << reply.error->message;
  EXPECT_EQ(reply.body, "<p>through the proxy</p>");

  ASSERT_EQ(retryLines(context), 1u);
  std::string line;
  for (const auto& l : context.logLines())
    if (l.find(kRetryLine) != std::string::npos) line = l;
  // The line carries the direct attempt's own error text.
  EXPECT_GT(line.size(), line.find(kRetryLine) + kRetryLine.size() + 5);

  auto requests = site.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The site sees the absolute unreachable URL as the request target, a Via header naming the
  // proxy, and the browser user agent passed on unchanged.
  EXPECT_EQ(requests[0].target, unreachable + "/page");  // came through the proxy chain
  EXPECT_NE(requests[0].header("via").find("tinyproxy"), std::string::npos);
  EXPECT_EQ(requests[0].header("user-agent"), kBrowserUserAgent);
}

// Sets a variable of the real process environment for one test (libcurl reads it itself when
// allowed to), restoring the old state afterwards.
class ScopedProcessEnv {
 public:
  // The prior value is kept only when the variable was set, so the destructor knows whether to
  // restore it or unset it; name_ keeps the caller's pointer, so the name must outlive the object
  // (string literals here).
  ScopedProcessEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedProcessEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(NetProxyFallback, ReachableSitesNeverUseTheProxy) {
  test::TestSite site;
  site.page("/page", "direct");
  test::RealProxy proxy;
  // Proxy variables are set both in the process environment and in the context env, so a direct
  // request must win from either source when the site is reachable.
  ScopedProcessEnv httpProxy("http_proxy", proxy.url());
  ScopedProcessEnv allProxy("ALL_PROXY", proxy.url());
  TestContext context(optionsWithEnv({{"HTTP_PROXY", proxy.url()}, {"ALL_PROXY", proxy.url()}}));
  TextReply reply = fetchText(context.app().httpClient(), site.url("/page"));
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.body, "direct");
  EXPECT_FALSE(site.requests()[0].hasHeader("via"));
  EXPECT_EQ(retryLines(context), 0u);
  // A site reachable directly must not even trigger a proxy probe.
  EXPECT_EQ(context.app().proxyReachability().copy().probes, 0u);
}

TEST(NetProxyFallback, WithoutProxyVariablesTheDirectErrorReturnsUnlogged) {
  TestContext context;
  std::string url = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/x";
  TextReply reply = fetchText(context.app().httpClient(), url);
  ASSERT_FALSE(reply.ok());
  EXPECT_FALSE(reply.error->message.empty());
  EXPECT_TRUE(reply.body.empty());
  // With no proxy configured, the direct error comes back without any log line and without a
  // probe.
  EXPECT_TRUE(context.logLines().empty());
  EXPECT_EQ(context.app().proxyReachability().copy().probes, 0u);
}

TEST(NetProxyFallback, ExcludedHostsGetTheDirectError) {
  test::TestSite site;
  test::RealProxy proxy(site.port());
  TestContext context(
      optionsWithEnv({{"HTTP_PROXY", proxy.url()}, {"NO_PROXY", "localhost, 127.0.0.1"}}));
  std::string url = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/x";
  TextReply reply = fetchText(context.app().httpClient(), url);
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(retryLines(context), 0u);
  EXPECT_TRUE(site.requests().empty());
}

TEST(NetProxyFallback, UnreachableProxyIsProbedOnceWithinItsWindow) {
  std::string deadProxy = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort());
  TestContext context(optionsWithEnv({{"HTTP_PROXY", deadProxy}}));
  std::string url = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/x";
  TextReply first = fetchText(context.app().httpClient(), url);
  // The second fetch reuses the failed probe result, leaving the probe count at 1.
  TextReply second = fetchText(context.app().httpClient(), url);
  EXPECT_FALSE(first.ok());
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(context.app().proxyReachability().copy().probes, 1u);
  EXPECT_EQ(retryLines(context), 0u);  // an unreachable proxy is never reported
}

TEST(NetProxyFallback, HttpsRequestsIgnoreHttpProxy) {
  test::TestSite site;
  test::RealProxy proxy(site.port());
  TestContext context(optionsWithEnv({{"HTTP_PROXY", proxy.url()}}));
  // With only HTTP_PROXY set, an https address has no proxy at all, so there is no probe and no
  // retry.
  std::string url = "https://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/x";
  EXPECT_FALSE(fetchText(context.app().httpClient(), url).ok());
  EXPECT_EQ(retryLines(context), 0u);
  EXPECT_EQ(context.app().proxyReachability().copy().probes, 0u);
}

}  // namespace
}  // namespace lumaro::net
