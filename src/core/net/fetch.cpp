#include "core/net/fetch.h"

namespace lumaro::net {

namespace {

// Keeps the body of a page up to the page limit; refuses the body of an error status.
class PageSink : public BodySink {
 public:
  bool onResponse(const Response& response) override { return response.status < 400; }
  bool onData(std::string_view bytes) override {
    std::size_t room = kMaxPageBytes - body.size();
    body.append(bytes.substr(0, room));
    return body.size() < kMaxPageBytes;  // at the limit: stop reading, without an error
  }
  std::string body;
};

}  // namespace

TextReply fetchText(HttpClient& client, const std::string& url, std::stop_token stop) {
  Request request;
  request.url = url;
  request.headers = {{"User-Agent", kBrowserUserAgent}, {"Accept-Language", kAcceptLanguage}};
  request.stop = std::move(stop);
  PageSink sink;
  Exchange exchange = client.get(request, sink);
  TextReply reply;
  if (exchange.responded && exchange.response.status >= 400) {
    reply.error = Error{"HTTP " + std::to_string(exchange.response.status) + " for " + url,
                        ErrorCode::http_status, exchange.response.status};
    return reply;
  }
  reply.body = std::move(sink.body);
  reply.error = std::move(exchange.error);
  return reply;
}

Result<html::Document> fetchDoc(HttpClient& client, const std::string& url, std::stop_token stop) {
  TextReply page = fetchText(client, url, std::move(stop));
  if (page.error) return std::unexpected(*page.error);
  return html::Document::parse(page.body);
}

}  // namespace lumaro::net
