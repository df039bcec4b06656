/*
 * Drives the HTTP client's send against local fake servers. FakeHttpServer records each request it
 * sees and replies with scripted bytes; SilentListener accepts connections but never answers. The
 * cases cover how requests are framed, input rejected before anything is sent, time-outs, body
 * size caps and truncation, reason phrases, pinned addresses, proxy variables, TLS failure, wait
 * hooks that give up, and many threads sending at once.
 */
#include "base/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/waiting.h"
#include "fakes/http_server.h"
#include "fakes/silent_listener.h"

namespace veltrane::base::http {
namespace {

using std::chrono::milliseconds;
using veltrane::testing::FakeHttpServer;
using veltrane::testing::FakeReply;
using veltrane::testing::ReceivedRequest;
using veltrane::testing::SilentListener;

// Builds a reply with no extra headers beyond what FakeHttpServer::reply adds for the given
// status, reason and body.
FakeReply answer(int status, std::string_view reason, std::string_view body = "") {
  return {FakeHttpServer::reply(status, reason, {}, body)};
}

// The HttpError `send` throws, or a test failure when it returns.
std::optional<HttpError> failure_of(const Request& request) {
  // On success it records a test failure and returns nullopt. Callers ASSERT on has_value, so the
  // case stops there instead of reading a missing error.
  try {
    const Response response = send(request);
    ADD_FAILURE() << "expected an HttpError, got status " << response.status;
  } catch (const HttpError& e) {
    return e;
  }
  return std::nullopt;
}

// Binding to port 0 (address is zeroed) lets the kernel pick a free loopback port, and getsockname
// reads back which one. The socket is closed without listening, so connecting to that port is
// refused while no one else has taken it.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The server answers 201 with its own reason text and a body holding a NUL and 0xff. The request
// carries a tab and non-ASCII bytes in one value, an empty value, duplicate names, and a body of 9
// + 2 MiB bytes.
TEST(HttpClient, SendsRequestLineHeadersAndBodyAsGiven) {
  FakeHttpServer server([](const ReceivedRequest&) {
    return FakeReply{FakeHttpServer::reply(201, "Made It", {{"X-One", "1"}, {"X-Two", "  two  "}},
                                           std::string("made\0\xff", 6))};
  });
  Request request;
  request.method = "POST";
  request.url = server.url("/api/v1/events?from=5&limit=2");
  request.headers = {{"X-Zeta", "first"},
                     {"content-type", "application/json"},
                     {"X-Alpha", "a\tb \x80\xff"},
                     {"X-Empty", ""},
                     {"authorization", "Bearer "},
                     {"X-Dup", "1"},
                     {"X-Dup", "2"}};
  // Big enough that libcurl would ask for 100-continue if left to itself.
  request.body = std::string("{\"a\":1}\0\xff", 9) + std::string(2 * 1024 * 1024, 'x');

  const Response response = send(request);
  EXPECT_EQ(response.status, 201);
  // The reason comes from the client's status table, not from the server's "Made It".
  EXPECT_EQ(response.reason, "Created");
  EXPECT_EQ(response.body, std::string("made\0\xff", 6));
  // The server's two headers come first and in order, with surrounding spaces trimmed from "  two
  // ". Any headers the fake adds after them are not compared.
  const std::vector<Header> expected_head = {{"X-One", "1"}, {"X-Two", "two"}};
  ASSERT_GE(response.headers.size(), 2u);
  EXPECT_EQ(std::vector<Header>(response.headers.begin(), response.headers.begin() + 2),
            expected_head);
  // Lookup ignores the case of the name, and a name that is absent gives nullopt.
  EXPECT_EQ(response.header("x-two"), "two");
  EXPECT_EQ(response.header("X-Three"), std::nullopt);

  const std::vector<ReceivedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  const ReceivedRequest& got = seen[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/api/v1/events?from=5&limit=2");
  EXPECT_EQ(got.version, "HTTP/1.1");
  EXPECT_EQ(got.body, request.body);
  // The caller's lines arrive byte for byte and in order (other lines may sit between them).
  const std::vector<std::string> ours = {"X-Zeta: first", "content-type: application/json",
                                         "X-Alpha: a\tb \x80\xff", "X-Empty:",
                                         "authorization: Bearer ", "X-Dup: 1", "X-Dup: 2"};
  // Each search starts at the previous match, so a line found earlier than the one before it
  // counts as missing. That is how the order is checked as well as presence.
  auto from = got.header_lines.begin();
  for (const std::string& line : ours) {
    from = std::find(from, got.header_lines.end(), line);
    ASSERT_NE(from, got.header_lines.end()) << "missing or out of order: " << line;
  }
  // The Host line includes the port because the URL names one.
  EXPECT_EQ(got.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(got.header("Accept"), "*/*");
  EXPECT_EQ(got.header("Content-Length"), std::to_string(request.body.size()));
  EXPECT_EQ(got.header("User-Agent"), std::nullopt);
  EXPECT_EQ(got.header("Expect"), std::nullopt);
  // The caller's content-type is sent as given and is the only one, so no default Content-Type is
  // added next to it.
  EXPECT_EQ(std::count_if(got.headers.begin(), got.headers.end(),
                          [](const auto& h) { return h.first == "content-type" ||
                                                     h.first == "Content-Type"; }),
            1);
}

// Content-Length depends on the method as well as the body. Empty GET and DELETE requests send
// none. Empty POST and PATCH requests send 0. Any non-empty body, even on GET, sends its length:
// "id=1" gives 4.
TEST(HttpClient, MethodsFrameTheirBodies) {
  struct Case {
    std::string method;
    std::string body;
    std::optional<std::string> content_length;  // as the server sees it
  };
  const Case cases[] = {
      {"GET", "", std::nullopt},  {"POST", "", "0"},          {"PUT", "abc", "3"},
      {"PATCH", "", "0"},         {"DELETE", "", std::nullopt}, {"DELETE", "id=1", "4"},
      {"GET", "q", "1"},
  };
  FakeHttpServer server([](const ReceivedRequest&) { return answer(204, "No Content"); });
  for (const auto& c : cases) {
    Request request;
    request.method = c.method;
    request.url = server.url("/x");
    request.body = c.body;
    const Response response = send(request);
    EXPECT_EQ(response.status, 204);
    EXPECT_EQ(response.body, "");
    // The cases run one after another on a single server, so the last recorded request belongs to
    // this case.
    const ReceivedRequest got = server.requests().back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.body, c.body) << c.method;
    EXPECT_EQ(got.header("Content-Length"), c.content_length) << c.method << " " << c.body;
    // libcurl's form content type never slips in.
    EXPECT_EQ(got.header("Content-Type"), std::nullopt) << c.method;
  }
}

// Every case here must fail with its exact kind and message and no status. The check at the end
// shows none of them reached the server.
TEST(HttpClient, RefusesBadRequestsBeforeAnythingIsSent) {
  FakeHttpServer server([](const ReceivedRequest&) { return answer(200, "OK"); });
  const std::string base = server.url("");
  struct Case {
    Request request;
    HttpErrorKind kind;
    std::string message;
  };
  // A valid header comes first, so the error must name the bad header rather than just the first
  // one.
  const auto with_header = [&](std::string name, std::string value) {
    Request request;
    request.url = base + "/";
    request.headers = {{"X-Fine", "ok"}, {std::move(name), std::move(value)}};
    return request;
  };
  const auto with = [&](auto change) {
    Request request;
    request.url = base + "/";
    change(request);
    return request;
  };
  // Appended to every bad-name message, which shows the allowed name characters.
  const std::string name_rule = ": a name is one or more letters, digits or !#$%&'*+-.^_`|~";
  // Value errors give the first control byte, in hex, with its zero-based position in the value.
  // CR, LF, NUL, DEL and 0x01 are all refused, while the earlier test shows a tab and bytes 0x80
  // and above are sent as they are.
  const Case cases[] = {
      {with_header("X-Test", "a\r\nX-Injected: 1"), HttpErrorKind::kInvalidHeader,
       "invalid value for header `X-Test`: control byte \\x0d at position 1"},
      {with_header("X-Test", "ab\ncd"), HttpErrorKind::kInvalidHeader,
       "invalid value for header `X-Test`: control byte \\x0a at position 2"},
      {with_header("X-Test", std::string("a\0b", 3)), HttpErrorKind::kInvalidHeader,
       "invalid value for header `X-Test`: control byte \\x00 at position 1"},
      {with_header("X-Test", "\x7f"), HttpErrorKind::kInvalidHeader,
       "invalid value for header `X-Test`: control byte \\x7f at position 0"},
      {with_header("X-Test", "ok\x01"), HttpErrorKind::kInvalidHeader,
       "invalid value for header `X-Test`: control byte \\x01 at position 2"},
      {with_header("X-Bad\r\nInjected", "1"), HttpErrorKind::kInvalidHeader,
       "invalid header name \"X-Bad\\x0d\\x0aInjected\"" + name_rule},
      {with_header(std::string("X\0Y", 3), "1"), HttpErrorKind::kInvalidHeader,
       "invalid header name \"X\\x00Y\"" + name_rule},
      {with_header("X Space", "1"), HttpErrorKind::kInvalidHeader,
       "invalid header name \"X Space\"" + name_rule},
      {with_header("X:Colon", "1"), HttpErrorKind::kInvalidHeader,
       "invalid header name \"X:Colon\"" + name_rule},
      {with_header("", "1"), HttpErrorKind::kInvalidHeader, "invalid header name \"\"" + name_rule},
      {with([&](Request& r) { r.url = base + "/a\r\nX: y"; }), HttpErrorKind::kOther,
       "invalid URL \"" + base + "/a\\x0d\\x0aX: y\": it contains a space or control byte"},
      {with([&](Request& r) { r.url = base + std::string("/a\0/b", 5); }), HttpErrorKind::kOther,
       "invalid URL \"" + base + "/a\\x00/b\": it contains a space or control byte"},
      {with([&](Request& r) { r.url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/"; }),
       HttpErrorKind::kOther, "unsupported URL scheme \"ftp\": only http and https are allowed"},
      {with([](Request& r) { r.url = "file:///etc/hostname"; }), HttpErrorKind::kOther,
       "unsupported URL scheme \"file\": only http and https are allowed"},
      {with([](Request& r) { r.method = "GE T"; }), HttpErrorKind::kOther,
       "invalid request method \"GE T\""},
      {with([](Request& r) { r.method = ""; }), HttpErrorKind::kOther,
       "invalid request method \"\""},
      {with([](Request& r) {
         r.method = "HEAD";
         r.body = "x";
       }),
       HttpErrorKind::kOther, "a HEAD request cannot carry a body"},
      {with([](Request& r) { r.timeout = milliseconds(0); }), HttpErrorKind::kOther,
       "time-out must be positive"},
      {with([](Request& r) { r.connect_timeout = milliseconds(-1); }), HttpErrorKind::kOther,
       "connect time-out must be positive"},
      {with([](Request& r) { r.pinned_addresses = {"127.0.0.1", "localhost"}; }),
       HttpErrorKind::kOther, "invalid pinned address \"localhost\": not an IP address"},
      {with([](Request& r) { r.pinned_addresses = {"127.0.0.1:80"}; }), HttpErrorKind::kOther,
       "invalid pinned address \"127.0.0.1:80\": not an IP address"},
      {with([](Request& r) { r.pinned_addresses = {"[::1]"}; }), HttpErrorKind::kOther,
       "invalid pinned address \"[::1]\": not an IP address"},
  };
  for (const auto& c : cases) {
    const auto error = failure_of(c.request);
    ASSERT_TRUE(error.has_value()) << c.message;
    EXPECT_EQ(error->kind(), c.kind) << c.message;
    EXPECT_EQ(std::string(error->what()), c.message);
    EXPECT_EQ(error->status(), std::nullopt);
  }
  {
    // A URL without a scheme is refused. Only the message prefix is fixed here; the reason after
    // it is not checked.
    Request request;
    request.url = "127.0.0.1/no-scheme";
    const auto error = failure_of(request);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), HttpErrorKind::kOther);
    EXPECT_TRUE(std::string(error->what()).starts_with("invalid URL \"127.0.0.1/no-scheme\": "))
        << error->what();
  }
  // A good request afterwards is the only thing the server ever saw.
  Request after;
  after.url = base + "/after";
  EXPECT_EQ(send(after).status, 200);
  EXPECT_EQ(server.connection_count(), 1u);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/after");
}

// The server sends nothing, so only the 1000 ms total limit can end the wait. The 900 ms lower
// bound shows the limit was not cut short, and 5 s allows for slow scheduling.
TEST(HttpClient, TotalTimeOutEndsAWaitForASilentServer) {
  FakeHttpServer server([](const ReceivedRequest&) { return FakeReply{"", true}; });
  Request request;
  request.url = server.url("/slow");
  request.timeout = milliseconds(1000);
  const auto start = std::chrono::steady_clock::now();
  const auto error = failure_of(request);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), HttpErrorKind::kTimeout);
  EXPECT_EQ(error->status(), std::nullopt);
  EXPECT_TRUE(std::string(error->what()).starts_with("request timed out: ")) << error->what();
  EXPECT_GE(elapsed, milliseconds(900));
  EXPECT_LT(elapsed, milliseconds(5000));
}

// The head announces 100 body bytes but only 9 arrive. The time-out then comes while the body is
// being read, and the error still carries the 503 already received.
TEST(HttpClient, TimeOutWhileReadingTheBodyKeepsTheStatus) {
  FakeHttpServer server([](const ReceivedRequest&) {
    return FakeReply{"HTTP/1.1 503 Busy\r\nContent-Length: 100\r\n\r\nonly part", true};
  });
  Request request;
  request.url = server.url("/");
  request.timeout = milliseconds(800);
  const auto error = failure_of(request);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), HttpErrorKind::kTimeout);
  EXPECT_EQ(error->status(), 503);
}

// The cap is inclusive: a body of exactly 1024 bytes passes with a cap of 1024, while 1025 bytes
// is refused. A refusal keeps the status, such as 404. Without a Content-Length the
// connection-close body must be cut off at the cap, or 200000 bytes would be read.
TEST(HttpClient, ResponseBodyOverTheCapIsRefused) {
  struct Case {
    std::string raw;
    std::size_t cap;
    std::optional<int> refused_with_status;  // nullopt: accepted whole
  };
  const std::string close_head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  const Case cases[] = {
      {FakeHttpServer::reply(200, "OK", {}, std::string(1024, 'a')), 1024, std::nullopt},
      {FakeHttpServer::reply(200, "OK", {}, std::string(1025, 'a')), 1024, 200},
      {FakeHttpServer::reply(404, "Not Found", {}, std::string(5000, 'a')), 100, 404},
      // No length announced: the read itself must stop at the cap.
      {close_head + std::string(200000, 'b'), 1024, 200},
      {close_head + std::string(1024, 'b'), 1024, std::nullopt},
      {FakeHttpServer::reply(204, "No Content", {}, ""), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeHttpServer server([&](const ReceivedRequest&) { return FakeReply{c.raw}; });
    Request request;
    request.url = server.url("/");
    request.max_response_bytes = c.cap;
    if (!c.refused_with_status) {
      const Response response = send(request);
      // Every accepted case has a body exactly the size of its cap: 1024, 1024 or 0.
      EXPECT_EQ(response.body.size(), c.cap);
      continue;
    }
    const auto error = failure_of(request);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), HttpErrorKind::kBodyTooLarge);
    EXPECT_EQ(error->status(), c.refused_with_status);
    EXPECT_EQ(std::string(error->what()),
              "response body exceeds the limit of " + std::to_string(c.cap) + " bytes");
  }
}

// With truncate_response_body set, a body over the cap is kept up to the cap instead of refused,
// and body_truncated reports the cut. A body equal to the cap, 10 digits with a cap of 10, is not
// marked truncated. A cap of 0 on 10 digits gives an empty, truncated body.
TEST(HttpClient, TruncationKeepsTheFirstBytesOfALongerBody) {
  struct Case {
    std::string raw;
    std::size_t cap;
    std::string body;
    bool truncated;
  };
  const std::string close_head = "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n";
  const std::string digits = "0123456789";
  const Case cases[] = {
      // Announced longer than the cap: read up to the cap all the same.
      {FakeHttpServer::reply(500, "Oops", {}, digits), 4, "0123", true},
      {close_head + std::string(300000, 'z'), 70000, std::string(70000, 'z'), true},
      {FakeHttpServer::reply(500, "Oops", {}, digits), 10, digits, false},
      {FakeHttpServer::reply(500, "Oops", {}, digits), 0, "", true},
  };
  for (const auto& c : cases) {
    FakeHttpServer server([&](const ReceivedRequest&) { return FakeReply{c.raw}; });
    Request request;
    request.url = server.url("/");
    request.max_response_bytes = c.cap;
    request.truncate_response_body = true;
    const Response response = send(request);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.body_truncated, c.truncated);
  }
}

// A HEAD response announces a length but has no body, so the announced 5000 bytes must not trip
// the 100-byte cap.
TEST(HttpClient, HeadResponseMayAnnounceMoreThanTheCap) {
  FakeHttpServer server([](const ReceivedRequest&) {
    return FakeReply{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n"};
  });
  Request request;
  request.method = "HEAD";
  request.url = server.url("/");
  request.max_response_bytes = 100;
  const Response response = send(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Length"), "5000");
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(server.requests().at(0).method, "HEAD");
}

// The 302 comes back to the caller with the table's reason "Found", the Location header and the
// body. The single recorded request shows /elsewhere was never fetched.
TEST(HttpClient, RedirectIsReturnedNotFollowed) {
  FakeHttpServer server([](const ReceivedRequest& r) {
    if (r.target != "/start") return answer(200, "OK", "followed");
    return FakeReply{FakeHttpServer::reply(302, "Moved", {{"Location", "/elsewhere"}}, "moved")};
  });
  Request request;
  request.url = server.url("/start");
  const Response response = send(request);
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.reason, "Found");
  EXPECT_EQ(response.header("location"), "/elsewhere");
  EXPECT_EQ(response.body, "moved");
  EXPECT_EQ(server.requests().size(), 1u);
}

// The server takes the case index from the path, so "/3" serves "429 Slow Down". The response's
// reason must be the table's text whatever the server wrote, including a bare "200". An unknown
// code like 599 gets an empty reason.
TEST(HttpClient, ReasonComesFromTheTableNotTheServer) {
  struct Case {
    std::string status_line;
    int status;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"200 Fine", 200, "OK"},
      {"200", 200, "OK"},
      {"404 Nope", 404, "Not Found"},
      {"429 Slow Down", 429, "Too Many Requests"},
      {"503 Busy", 503, "Service Unavailable"},
      {"401 Who", 401, "Unauthorized"},
      {"599 Custom", 599, ""},
  };
  FakeHttpServer server([&](const ReceivedRequest& r) {
    // "/3" minus its slash is "3", which selects cases[3].
    const Case& c = cases[std::stoul(r.target.substr(1))];
    return FakeReply{"HTTP/1.1 " + c.status_line +
                     "\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbody"};
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Request request;
    request.url = server.url("/" + std::to_string(i));
    const Response response = send(request);
    EXPECT_EQ(response.status, cases[i].status);
    EXPECT_EQ(response.reason, cases[i].reason) << cases[i].status_line;
    EXPECT_EQ(response.body, "body");
  }
  // status_text puts the code and the table reason together, and uses "<unknown status code>" when
  // canonical_reason finds no entry.
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(308), "308 Permanent Redirect");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(canonical_reason(599), std::nullopt);
  EXPECT_EQ(canonical_reason(511), "Network Authentication Required");
  EXPECT_EQ(canonical_reason(100), "Continue");
}

// An interim 100 head comes before the real one. Its header must not leak into the response. The
// folded X-Folded line joins its continuation with a single space, and the spaces around "yes" are
// trimmed.
TEST(HttpClient, KeepsOnlyTheFinalResponseHead) {
  FakeHttpServer server([](const ReceivedRequest&) {
    return FakeReply{
        "HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n"
        "HTTP/1.1 200 OK\r\nX-Folded: first\r\n   second\r\nX-Final:  yes \r\n"
        "Content-Length: 2\r\nConnection: close\r\n\r\nok"};
  });
  Request request;
  request.url = server.url("/");
  const Response response = send(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("X-Interim"), std::nullopt);
  EXPECT_EQ(response.header("X-Folded"), "first second");
  EXPECT_EQ(response.header("X-Final"), "yes");
  EXPECT_EQ(response.body, "ok");
}

// The .invalid name cannot resolve, so the only way to reach the server is the pin to 127.0.0.1.
// The Host line still carries the name and port from the URL.
TEST(HttpClient, PinnedHostNameGoesToThePinnedAddress) {
  FakeHttpServer server([](const ReceivedRequest&) { return answer(200, "OK", "pinned"); });
  const std::string host = "sequencer.pinned.invalid:" + std::to_string(server.port());
  Request request;
  request.url = "http://" + host + "/health";
  request.pinned_addresses = {"127.0.0.1"};
  const Response response = send(request);
  EXPECT_EQ(response.body, "pinned");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Host"), host);
}

// The refusal happens before any connection is made: the server counts no connections.
TEST(HttpClient, PinsRefuseEveryOtherAddress) {
  // The URL names the server's own address, but it is not among the pins.
  FakeHttpServer server([](const ReceivedRequest&) { return answer(200, "OK"); });
  Request request;
  request.url = server.url("/");
  request.pinned_addresses = {"127.0.0.2"};
  const auto error = failure_of(request);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), HttpErrorKind::kConnect);
  EXPECT_EQ(std::string(error->what()),
            "connection failed: 127.0.0.1 is not among the pinned addresses");
  EXPECT_EQ(server.connection_count(), 0u);
}

TEST(HttpClient, RefusedConnectionIsAConnectFailure) {
  Request request;
  request.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  const auto error = failure_of(request);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), HttpErrorKind::kConnect);
  EXPECT_EQ(error->status(), std::nullopt);
  EXPECT_TRUE(std::string(error->what()).starts_with("connection failed: ")) << error->what();
}

// The catch turns any error into the body text, so the proxy variables are always restored before
// the check. A failing run then shows the error message in place of "direct".
TEST(HttpClient, IgnoresProxiesFromTheEnvironment) {
  // Every proxy variable points at a closed port: a client that honoured one would fail.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
  const char* const names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : names) {
    const char* old = std::getenv(name);
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, proxy.c_str(), 1);
  }
  FakeHttpServer server([](const ReceivedRequest&) { return answer(200, "OK", "direct"); });
  Request request;
  request.url = server.url("/");
  std::string body;
  try {
    body = send(request).body;
  } catch (const HttpError& e) {
    body = e.what();
  }
  // Restores each variable to its old value, or removes it if it was unset, so later tests see the
  // environment as it was.
  for (const auto& [name, old] : saved) {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  EXPECT_EQ(body, "direct");
}

// The failure must come during the handshake: the server records no HTTP request.
TEST(HttpClient, FailedHandshakeIsATlsFailure) {
  // The fake speaks plain HTTP only and hangs up on a TLS hello.
  FakeHttpServer server([](const ReceivedRequest&) { return answer(200, "OK"); });
  Request request;
  request.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  const auto error = failure_of(request);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), HttpErrorKind::kTls) << error->what();
  EXPECT_TRUE(std::string(error->what()).starts_with("TLS failure: ")) << error->what();
  EXPECT_TRUE(server.requests().empty());
}

// The deadline as a raw steady_clock tick count. It lives in a global because the hook is a plain
// function pointer and can carry no state.
std::atomic<std::chrono::steady_clock::rep> g_give_up_at{0};

// False until the clock reaches the deadline set by GivenUpAfter, then true.
bool given_up_by_now() {
  return std::chrono::steady_clock::now().time_since_epoch().count() >= g_give_up_at.load();
}

// Wait hooks whose given_up turns true `after` from now, for the life of the object.
class GivenUpAfter {
 public:
  // Only the third hook, given_up, is set; the first two are left null.
  explicit GivenUpAfter(milliseconds after) {
    g_give_up_at = (std::chrono::steady_clock::now() + after).time_since_epoch().count();
    set_wait_hooks({nullptr, nullptr, &given_up_by_now});
  }
  // Setting empty hooks again means later requests are never given up.
  ~GivenUpAfter() { set_wait_hooks({}); }
  GivenUpAfter(const GivenUpAfter&) = delete;
  GivenUpAfter& operator=(const GivenUpAfter&) = delete;
};

// Each case stalls a different phase while time-outs of 30 s stay far off. A plain GET waits for
// an answer that never comes. The https case stalls in the handshake, and a full backlog stalls
// the connect. A 16 MiB body that the listener never reads stalls the send. Only the hook, true
// after 300 ms, can end each one, and it must be reported as a time-out.
TEST(HttpClient, AGivenUpWaitEndsTheRequestInEveryPhase) {
  struct Case {
    std::string phase;
    bool backlog_full;
    std::string scheme;
    std::size_t body_bytes;
  };
  const Case cases[] = {
      {"waiting for the answer", false, "http", 0},
      {"the TLS handshake", false, "https", 0},
      {"connecting", true, "http", 0},
      // Far more than the listener's buffer and the sender's together.
      {"sending the body", false, "http", 16 * 1024 * 1024},
  };
  for (const auto& c : cases) {
    SilentListener server(c.backlog_full);
    Request request;
    request.method = c.body_bytes > 0 ? "POST" : "GET";
    request.url = server.url(c.scheme, "/");
    request.body.assign(c.body_bytes, 'x');
    request.connect_timeout = milliseconds(30'000);
    request.timeout = milliseconds(30'000);
    const auto start = std::chrono::steady_clock::now();
    std::optional<HttpError> error;
    {
      // The hooks are scoped to the send so they are reset before the checks and before the next
      // case.
      GivenUpAfter hooks(milliseconds(300));
      error = failure_of(request);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(error.has_value()) << c.phase;
    EXPECT_EQ(error->kind(), HttpErrorKind::kTimeout) << c.phase;
    EXPECT_EQ(std::string(error->what()), "request timed out: the wait was given up") << c.phase;
    EXPECT_EQ(error->status(), std::nullopt) << c.phase;
    EXPECT_LT(elapsed, milliseconds(10'000)) << c.phase;  // a hang check: the limit is 30 s
  }
}

// Eight threads each send four POSTs to a path naming the thread. The server echoes path and body,
// so a reply crossed between requests would show as a wrong string.
TEST(HttpClient, ServesManyThreadsAtOnce) {
  FakeHttpServer server([](const ReceivedRequest& r) {
    return answer(200, "OK", r.target + "|" + r.body);
  });
  constexpr int kThreads = 8;
  constexpr int kEach = 4;
  std::vector<std::vector<std::string>> bodies(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own bodies[t], so no lock is needed. Errors are stored as text
    // so that a failure shows up in the comparison.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Request request;
        request.method = "POST";
        request.url = server.url("/t" + std::to_string(t));
        request.body = std::to_string(i);
        try {
          bodies[t].push_back(send(request).body);
        } catch (const HttpError& e) {
          bodies[t].push_back(e.what());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(bodies[t].size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(bodies[t][i], "/t" + std::to_string(t) + "|" + std::to_string(i));
    }
  }
  // 8 threads × 4 requests = 32 requests, each one seen by the server.
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace veltrane::base::http
