/*
 * Implements FakeSequencer on top of FakeHttpServer. script() appends replies to a per-path queue,
 * and answer() serves them as the server handler. The static builders produce raw replies that are
 * valid, stall partway, are cut short or redirect.
 */
#include "fakes/fake_sequencer.h"

namespace veltrane::testing {

FakeSequencer::FakeSequencer()
    : server_([this](const ReceivedRequest& request) { return answer(request); }) {}

void FakeSequencer::script(const std::string& path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  replies_[path].push_back(std::move(reply));
}

FakeReply FakeSequencer::json(int status, std::string_view body) {
  return FakeReply{
      FakeHttpServer::reply(status, "Whatever", {{"Content-Type", "application/json"}}, body)};
}

// The head announces 10 body bytes but only "{" is sent. hang keeps the connection open until the
// server shuts down.
FakeReply FakeSequencer::status_then_silence(int status) {
  return FakeReply{"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 10\r\n\r\n{",
                   true};
}

// If `announced` exceeds the body's length, the peer sees the connection close before the full
// body arrives.
FakeReply FakeSequencer::cut_short(std::string_view body, std::size_t announced) {
  return FakeReply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) +
                   "\r\nConnection: close\r\n\r\n" + std::string(body)};
}

FakeReply FakeSequencer::redirect(const std::string& location) {
  return FakeReply{FakeHttpServer::reply(302, "Found", {{"Location", location}}, "moved")};
}

FakeReply FakeSequencer::answer(const ReceivedRequest& request) {
  // When there is no '?', find returns npos and the whole target is kept.
  const std::string path = request.target.substr(0, request.target.find('?'));
  std::lock_guard lock(mutex_);
  const auto found = replies_.find(path);
  if (found == replies_.end() || found->second.empty()) {
    return FakeReply{FakeHttpServer::reply(404, "Not Found", {}, "no route")};
  }
  FakeReply reply = found->second.front();
  // The last queued reply is never popped, so it keeps answering every later request.
  if (found->second.size() > 1) found->second.pop_front();
  return reply;
}

}  // namespace veltrane::testing
