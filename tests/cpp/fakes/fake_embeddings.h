// A loopback stand-in for the embeddings service: answers each request with the vector the test
// assigned to each input text (an empty vector for an unknown text), in the service's reply
// format. Header-only, since it reads requests with the engine's own JSON reader.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json_number.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "fakes/http_server.h"

namespace veltrane::testing {

class FakeEmbeddings {
 public:
  FakeEmbeddings() : server_([this](const ReceivedRequest& r) { return answer(r); }) {}

  void set(const std::string& text, std::vector<float> vector) {
    std::lock_guard lock(mutex_);
    vectors_[text] = std::move(vector);
  }
  // Replies with an empty data list, as if the service had no vector.
  void answer_without_vectors() {
    std::lock_guard lock(mutex_);
    empty_ = true;
  }
  std::string url() const { return server_.url("/v1/embeddings"); }
  std::size_t request_count() const { return server_.requests().size(); }
  // The texts of every request, in order.
  std::vector<std::vector<std::string>> inputs() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : server_.requests()) {
      std::vector<std::string> texts;
      const base::json::Value body = base::json::parse(r.body);
      for (const auto& t : body.find("input")->as_array()) {
        texts.push_back(t.as_string());
      }
      out.push_back(std::move(texts));
    }
    return out;
  }

  static std::string vector_json(const std::vector<float>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      base::json::append_double(out, static_cast<double>(v[i]));
    }
    return out + "]";
  }

 private:
  FakeReply answer(const ReceivedRequest& r) {
    std::lock_guard lock(mutex_);
    std::string data = "[";
    if (!empty_) {
      const base::json::Value body = base::json::parse(r.body);
      const auto& texts = body.find("input")->as_array();
      for (std::size_t i = 0; i < texts.size(); ++i) {
        auto found = vectors_.find(texts[i].as_string());
        if (i) data += ',';
        data += "{\"object\":\"embedding\",\"index\":" + std::to_string(i) + ",\"embedding\":" +
                vector_json(found == vectors_.end() ? std::vector<float>{} : found->second) + "}";
      }
    }
    data += "]";
    return {FakeHttpServer::reply(200, "OK", {{"Content-Type", "application/json"}},
                                  "{\"object\":\"list\",\"data\":" + data +
                                      ",\"model\":\"text-embedding-3-small\",\"usage\":{\"prompt_"
                                      "tokens\":1,\"total_tokens\":1}}")};
  }

  std::mutex mutex_;
  std::map<std::string, std::vector<float>> vectors_;
  bool empty_ = false;
  FakeHttpServer server_;
};

}  // namespace veltrane::testing
