// A small blocking HTTP(S) client for the outside services the engine calls: webhook receivers,
// the sync sequencer and the embeddings service. One call sends one request and returns the
// whole response, or throws HttpError. Safe to call from any number of threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::base::http {

struct Header {
  std::string name;
  std::string value;

  bool operator==(const Header&) const = default;
};

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kDefaultTimeout{30'000};
inline constexpr std::size_t kDefaultMaxResponseBytes = 16 * 1024 * 1024;

struct Request {
  std::string method = "GET";
  std::string url;  // absolute, scheme http or https
  // Sent in this order. A name must be an HTTP token; a value may hold any byte except controls
  // other than tab (bytes below 0x20, and 0x7F). A name the client also sets itself (Accept,
  // Host, Content-Type, ...) replaces the client's own line.
  std::vector<Header> headers;
  std::string body;  // sent as it is; POST, PUT and PATCH always send a Content-Length
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  std::chrono::milliseconds timeout = kDefaultTimeout;  // the whole exchange, body included
  std::size_t max_response_bytes = kDefaultMaxResponseBytes;
  // A body longer than max_response_bytes fails the request with kBodyTooLarge, or, when this
  // is set, ends the read there: the response keeps the first max_response_bytes bytes and
  // says so in Response::body_truncated.
  bool truncate_response_body = false;
  // When not empty: IP literals (IPv4 dotted quad or bare IPv6) that have already been checked.
  // The URL's host at its port is resolved to exactly these and no connection is made to any
  // other address, so a second DNS answer cannot move the request elsewhere.
  std::vector<std::string> pinned_addresses;
  // When not empty: the PEM file of the certificate authorities that TLS peers are verified
  // against, in place of the system's.
  std::string ca_file;
};

struct Response {
  int status = 0;
  std::string_view reason;  // canonical_reason(status), empty when the code has none
  std::vector<Header> headers;  // of the final response, in arrival order, values trimmed
  std::string body;
  bool body_truncated = false;  // see Request::truncate_response_body

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class HttpErrorKind {
  kTimeout,        // connect or total time-out passed
  kConnect,        // name resolution or connection failed, or refused by the pinned addresses
  kTls,            // handshake, certificate or host verification failed
  kBodyTooLarge,   // response body over Request::max_response_bytes
  kInvalidHeader,  // a request header name or value that may not be sent; nothing was sent
  kOther,          // invalid request, unsupported scheme, protocol error, ...
};

// The request failed: no usable response. status() holds the response status when the failure
// came after a complete response head (a time-out or size overrun while reading the body).
class HttpError : public std::runtime_error {
 public:
  HttpError(HttpErrorKind kind, const std::string& message,
            std::optional<int> status = std::nullopt);

  HttpErrorKind kind() const noexcept { return kind_; }
  std::optional<int> status() const noexcept { return status_; }

 private:
  HttpErrorKind kind_;
  std::optional<int> status_;
};

// The reason phrase the HTTP status code registry gives the code ("Not Found" for 404), or
// nothing for a code it does not name.
std::optional<std::string_view> canonical_reason(int status);

// The code in three digits, a space and its canonical reason, or "<unknown status code>" in
// place of the reason: "404 Not Found", "599 <unknown status code>".
std::string status_text(int status);

// libcurl's global set-up, done once; send() does it too. Done early so that what it registers
// to run at exit is registered before the exit fence (exit_fence.h).
void initialise();

// Sends the request and reads the whole response. Never follows redirects (a 3xx is returned
// like any other response), ignores proxy settings in the environment, keeps no cookies and
// verifies TLS peers and host names. Throws HttpError. In every phase of the request, at most
// about 100 ms apart, the call stops at the exit fence's safe point (exit_fence.h) and fails with
// kTimeout once the calling thread's wait is given up (wait_given_up in waiting.h).
Response send(const Request& request);

}  // namespace veltrane::base::http
