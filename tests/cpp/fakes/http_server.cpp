#include "fakes/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace veltrane::testing {

namespace {

// When either bound is passed, the connection is closed with no reply.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

// Handles ASCII only: adding 32 maps 'A'..'Z' to 'a'..'z', and every other byte is left unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// Waits until `fd` is ready for `events` or the server shuts down; false on shutdown.
bool wait_for(int fd, short events, int wake_fd) {
  for (;;) {
    // The wake byte is never read, so the pipe stays readable after shutdown and every waiter sees
    // it.
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // Shutdown is checked before readiness, so it wins even when `fd` is ready at the same moment.
    if (n < 0 || fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

// Reads some bytes; false on shutdown, end of stream or error.
bool read_some(int fd, int wake_fd, std::string& into) {
  if (!wait_for(fd, POLLIN, wake_fd)) return false;
  char buffer[4096];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

void write_all(int fd, int wake_fd, std::string_view data) {
  while (!data.empty()) {
    if (!wait_for(fd, POLLOUT, wake_fd)) return;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away, e.g. after refusing an oversized body
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Parses the head; nullopt when it is not an HTTP/1.x request head.
std::optional<ReceivedRequest> parse_head(std::string_view head) {
  // Splits the request line at its first and last space, so "GET /a b HTTP/1.1" yields the target
  // "/a b". Each header line must contain a colon, and its value is trimmed of spaces and tabs.
  ReceivedRequest request;
  // `head` stops before the blank line, so the last line has no CRLF of its own.
  const auto end_of_line = [&](std::size_t from) {
    const std::size_t end = head.find("\r\n", from);
    return end == std::string_view::npos ? head.size() : end;
  };
  std::size_t line_end = end_of_line(0);
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  const std::size_t sp2 = request_line.rfind(' ');
  // A single space, as in "GET /", makes sp1 equal sp2 and rejects the head.
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  request.method = std::string(request_line.substr(0, sp1));
  request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  request.version = std::string(request_line.substr(sp2 + 1));
  // When the head is only the request line, line_end equals head.size(), so pos passes the end and
  // no header lines are read.
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    line_end = end_of_line(pos);
    const std::string_view line = head.substr(pos, line_end - pos);
    pos = line_end + 2;
    request.header_lines.emplace_back(line);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    request.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return request;
}

}  // namespace

// Names are compared case-insensitively, and the first match wins when a header repeats.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_iequal(key, name)) return value;
  }
  return std::nullopt;
}

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("fake server: pipe failed");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is copied before close() runs, because close() may overwrite it.
    const std::string reason = std::strerror(errno);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
    throw std::runtime_error("fake server: cannot listen on 127.0.0.1: " + reason);
  }
  port_ = ntohs(address.sin_port);
  // The acceptor starts only after port_ is set and every descriptor is valid.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttpServer::~FakeHttpServer() {
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe_[1], &byte, 1);
  // The acceptor is joined first, so workers_ no longer grows when it is swapped out below.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Workers are joined outside the lock, because serve() takes mutex_ to record requests.
    workers.swap(workers_);
  }
  for (std::thread& worker : workers) worker.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string FakeHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<ReceivedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string FakeHttpServer::reply(int status, std::string_view reason,
                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                  std::string_view body) {
  std::string raw = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
  // These two headers always follow the caller's headers, and Content-Length always equals the
  // body size.
  raw += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  raw += body;
  return raw;
}

void FakeHttpServer::accept_loop() {
  for (;;) {
    if (!wait_for(listen_fd_, POLLIN, wake_pipe_[0])) return;
    // A failed accept is skipped, and waiting for the next connection continues.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.fetch_add(1);
    std::lock_guard lock(mutex_);
    // The thread closes its descriptor after serve returns, on every path.
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void FakeHttpServer::serve(int fd) {
  const int wake = wake_pipe_[0];
  std::string data;
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    // Anything that does not start like a request line (a TLS hello, say) gets the door shut.
    if (!data.empty() && !(data[0] >= 'A' && data[0] <= 'Z')) return;
    if (data.size() > kMaxHead || !read_some(fd, wake, data)) return;
  }
  std::optional<ReceivedRequest> request = parse_head(std::string_view(data).substr(0, head_end));
  if (!request) return;
  std::size_t body_length = 0;
  if (const auto length = request->header("Content-Length")) {
    for (char c : *length) {
      // The value must be all digits, or the connection is dropped. "12" is accumulated as 1, then
      // 12.
      if (c < '0' || c > '9' || body_length > kMaxBody) return;
      body_length = body_length * 10 + static_cast<std::size_t>(c - '0');
    }
  }
  // Bytes read past the blank line already belong to the body.
  std::string body = data.substr(head_end + 4);
  while (body.size() < body_length) {
    if (!read_some(fd, wake, body)) return;
  }
  // Anything received beyond Content-Length is discarded.
  request->body = body.substr(0, body_length);
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before the handler runs, so requests() lists it even while a handler
    // such as Gate is holding it.
    requests_.push_back(*request);
  }
  const FakeReply answer = handler_(*request);
  write_all(fd, wake, answer.raw);
  // A hanging reply keeps the connection open until the wake pipe signals shutdown.
  if (answer.hang) {
    pollfd wait = {wake, POLLIN, 0};
    while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace veltrane::testing
