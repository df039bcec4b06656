// A loopback server that never answers, for requests that must be stopped while under way. It
// listens but never accepts: the kernel completes each TCP handshake and keeps a few kB of what
// arrives, and nothing more happens, so a request waits for its answer, for a TLS handshake or
// to send the rest of a long body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane::testing {

class SilentListener {
 public:
  // With `backlog_full`, the queue of connections waiting to be accepted is filled first: the
  // kernel then drops the SYNs of every further connection, which never opens.
  explicit SilentListener(bool backlog_full = false);
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // "<scheme>://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view scheme, std::string_view path) const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  int filler_ = -1;  // the connection that fills the backlog
};

}  // namespace veltrane::testing
