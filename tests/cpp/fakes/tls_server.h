// A loopback TLS server whose certificate is self-signed (made fresh at start, valid for
// 127.0.0.1): a peer that verifies certificates must refuse it. Counts the handshakes that
// completed and the requests read after them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

struct ssl_ctx_st;

namespace veltrane::testing {

class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer();
  ~SelfSignedTlsServer();
  SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
  SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

  std::string url(const std::string& path) const;
  std::size_t handshakes_completed() const { return handshakes_.load(); }

 private:
  void serve();

  ssl_ctx_st* ctx_ = nullptr;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> handshakes_{0};
  std::thread thread_;
};

}  // namespace veltrane::testing
