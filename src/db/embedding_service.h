// The client of the outside embeddings service: one blocking HTTPS request turns a batch of
// texts into vectors. It keeps no state between calls, caches nothing and never retries. The
// API key goes only into the request's authorization header; no error text carries it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::db {

inline constexpr std::string_view kEmbeddingsEndpoint = "https://api.openai.com/v1/embeddings";
inline constexpr std::string_view kEmbeddingModel = "text-embedding-3-small";
inline constexpr uint64_t kEmbeddingDimensions = 1536;

struct EmbeddingServiceSettings {
  std::string endpoint = std::string(kEmbeddingsEndpoint);
  std::string ca_file;  // empty: the system's certificate authorities
  // Waiting for the response head, then again for the body.
  std::chrono::milliseconds head_timeout{30'000};
  std::chrono::milliseconds body_timeout{30'000};
};

struct EmbeddingResult {
  std::vector<float> embedding;
  std::string text_hash;  // SHA-256 of the text's UTF-8 bytes, lower-case hex
  uint32_t tokens = 0;    // the reply's total tokens divided among the texts
};

class EmbeddingService {
 public:
  EmbeddingService(std::string api_key, std::string model, uint64_t dimensions,
                   EmbeddingServiceSettings settings = {});

  // Refuses a key that no header can carry (a control character such as CR or LF), with a
  // text that does not show it. Throws CommerceError ValidationError.
  static void check_api_key(std::string_view api_key);

  const std::string& model() const { return model_; }
  uint64_t dimensions() const { return dimensions_; }

  // One result per text, in the texts' order. Throws CommerceError ExternalServiceError.
  std::vector<EmbeddingResult> embed_texts(const std::vector<std::string>& texts) const;
  EmbeddingResult embed_one(const std::string& text) const;

 private:
  std::string api_key_;
  std::string model_;
  uint64_t dimensions_;
  EmbeddingServiceSettings settings_;
};

}  // namespace veltrane::db
