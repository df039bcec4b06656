// A loopback stand-in for the sync sequencer: scripted replies per endpoint path, every request
// recorded, and the misbehaviours a client must survive (silence, short or oversized bodies,
// redirects).
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/http_server.h"

namespace veltrane::testing {

class FakeSequencer {
 public:
  FakeSequencer();

  // Queues a reply for requests to `path` (the target without its query). Replies are used in
  // the order queued; the last one keeps answering. A path with nothing queued answers 404.
  void script(const std::string& path, FakeReply reply);

  static FakeReply json(int status, std::string_view body);
  // Sends the head and a first byte of a longer body, then stays silent.
  static FakeReply status_then_silence(int status);
  // Announces `announced` bytes, sends `body` and closes the connection.
  static FakeReply cut_short(std::string_view body, std::size_t announced);
  static FakeReply redirect(const std::string& location);

  std::string base_url() const { return server_.url(""); }
  std::uint16_t port() const { return server_.port(); }
  std::vector<ReceivedRequest> requests() const { return server_.requests(); }

 private:
  FakeReply answer(const ReceivedRequest& request);

  std::mutex mutex_;
  std::map<std::string, std::deque<FakeReply>, std::less<>> replies_;
  FakeHttpServer server_;
};

}  // namespace veltrane::testing
