#include "fakes/silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace veltrane::testing {

SilentListener::SilentListener(bool backlog_full) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A small receive buffer, fixed before listening so every connection gets it: a long body
  // stops after a few kB instead of filling megabytes of automatically grown buffer.
  const int small = 4096;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, backlog_full ? 0 : 64) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  if (!backlog_full) return;
  // With a backlog of 0 the queue holds one connection: once the filler's handshake is over,
  // every later SYN is dropped.
  filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  (void)::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  pollfd opened{filler_, POLLOUT, 0};
  if (::poll(&opened, 1, 10'000) != 1) {
    ::close(filler_);
    ::close(fd_);
    throw std::runtime_error("cannot fill the backlog");
  }
}

SilentListener::~SilentListener() {
  if (filler_ >= 0) ::close(filler_);
  ::close(fd_);
}

std::string SilentListener::url(std::string_view scheme, std::string_view path) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace veltrane::testing
