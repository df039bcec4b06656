// A loopback HTTP/1.1 server for tests: listens on 127.0.0.1 at an ephemeral port, reads one
// request per connection, records it and writes back whatever the test's handler scripts,
// byte for byte, including replies no real server would send.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace veltrane::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::string> header_lines;  // exactly as received, without the CRLF
  std::vector<std::pair<std::string, std::string>> headers;  // split at ':', value trimmed
  std::string body;  // Content-Length bytes

  // The first header of that name, ASCII case ignored.
  std::optional<std::string> header(std::string_view name) const;
};

struct FakeReply {
  std::string raw;    // written as it is, then the connection is closed
  bool hang = false;  // after writing `raw`, stay silent with the connection open until shutdown
};

class FakeHttpServer {
 public:
  using Handler = std::function<FakeReply(const ReceivedRequest&)>;

  explicit FakeHttpServer(Handler handler);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;

  std::size_t connection_count() const { return connections_.load(); }
  std::vector<ReceivedRequest> requests() const;

  // A complete response with Content-Length and Connection: close.
  static std::string reply(int status, std::string_view reason,
                           const std::vector<std::pair<std::string, std::string>>& headers,
                           std::string_view body);

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};  // written once at shutdown to wake every poll
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> connections_{0};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace veltrane::testing
