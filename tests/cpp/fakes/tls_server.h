// A loopback TLS server whose certificate is self-signed (made fresh at start, valid for
// 127.0.0.1): a peer that verifies certificates must refuse it. It keeps what a refusal is judged
// by: the connections it accepted and every byte of application data read over them. How far the
// handshake gets before the peer gives up is the TLS library's business (some finish it and check
// the certificate after); sending nothing over it is the peer's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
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
  std::size_t connections() const;
  // Once every connection accepted so far is over (10 s at most), all they carried after a
  // handshake.
  std::string application_data() const;

 private:
  void serve();

  ssl_ctx_st* ctx_ = nullptr;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable served_;
  std::size_t connections_ = 0;
  std::size_t connections_over_ = 0;
  std::string received_;
  std::thread thread_;
};

}  // namespace veltrane::testing
