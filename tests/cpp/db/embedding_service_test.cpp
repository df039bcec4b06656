/*
 * Tests the embedding client against a local fake HTTP server and a self-signed TLS server. Each
 * test points the service at a fake endpoint, calls embed_texts or embed_one, and checks either
 * the request the server recorded and the parsed results, or the exact error text. The helpers fix
 * model and dimensions and give both timeouts one value. The cases cover result placement by
 * index, token sharing, malformed JSON, HTTP failures, slow replies, redirects, TLS refusal, and
 * keeping the API key out of error texts.
 */
#include "db/embedding_service.h"

#include <gtest/gtest.h>

#include "fakes/http_server.h"
#include "fakes/tls_server.h"
#include "shared_test_support.h"

namespace veltrane::db {
namespace {

using veltrane::testing::error_text;
using veltrane::testing::FakeHttpServer;
using veltrane::testing::FakeReply;
using veltrane::testing::ReceivedRequest;

FakeReply json_reply(int status, std::string_view reason, std::string_view body) {
  return {FakeHttpServer::reply(status, reason, {{"Content-Type", "application/json"}}, body)};
}

// Head and body timeouts get the same value, so a test can shorten both at once; model and
// dimensions are fixed and appear in the request body.
EmbeddingService service(const std::string& url, std::string key = "k",
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  EmbeddingServiceSettings settings;
  settings.endpoint = url;
  settings.head_timeout = timeout;
  settings.body_timeout = timeout;
  return EmbeddingService(std::move(key), "text-embedding-3-small", 1536, settings);
}

// Shared usage block: total_tokens 10 is divided among the texts of one request, rounded down,
// which the token expectations rely on.
constexpr std::string_view kUsage = R"("model":"m","usage":{"prompt_tokens":3,"total_tokens":10})";

TEST(EmbeddingService, SendsTheRequestAndPlacesResultsByIndex) {
  FakeHttpServer server([](const ReceivedRequest&) {
    // Items arrive out of order and with index 0 twice; results are placed by index, and extra
    // fields such as object are ignored.
    return json_reply(200, "OK",
                      std::string(R"({"object":"list","data":[)") +
                          R"({"index":1,"embedding":[2.5,-1],"object":"embedding"},)"
                          R"({"index":0,"embedding":[9]},{"index":0,"embedding":[1e-3,3]}],)" +
                          std::string(kUsage) + "}");
  });
  auto results = service(server.url("/v1/embeddings")).embed_texts({"a", "\xC3\xA9"});
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/embeddings");
  // The raw header line is checked, so the header name goes out lowercase and the key is sent as a
  // bearer token.
  EXPECT_NE(std::find(r.header_lines.begin(), r.header_lines.end(), "authorization: Bearer k"),
            r.header_lines.end());
  EXPECT_EQ(r.header("content-type"), "application/json");
  // Inputs are sent in order with their non-ASCII bytes unescaped, and model and dimensions come
  // from the constructor.
  EXPECT_EQ(
      r.body,
      "{\"model\":\"text-embedding-3-small\",\"input\":[\"a\",\"\xC3\xA9\"],\"dimensions\":1536}");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].embedding, (std::vector<float>{1e-3f, 3.0f}));  // the later item wins
  EXPECT_EQ(results[1].embedding, (std::vector<float>{2.5f, -1.0f}));
  // text_hash is a 64-digit lowercase hex digest of each input text, fixed by the text and not by
  // the response.
  EXPECT_EQ(results[0].text_hash,
            "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
  EXPECT_EQ(results[1].text_hash,
            "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");
  // 10 total tokens over 2 texts gives 5 each.
  EXPECT_EQ(results[1].tokens, 5u);
}

TEST(EmbeddingService, TokensAreSharedAndOneTextGivesOneResult) {
  FakeHttpServer server([](const ReceivedRequest& r) {
    // The one-text request is told apart by its body, so a single server answers both calls.
    if (r.body.find("\"only\"") != std::string::npos) {
      return json_reply(200, "OK",
                        R"({"data":[{"index":0,"embedding":[]}],)" + std::string(kUsage) + "}");
    }
    return json_reply(200, "OK",
                      R"({"data":[{"index":2,"embedding":[1]},{"index":1,"embedding":[1]},)"
                      R"({"index":0,"embedding":[1]}],)" +
                          std::string(kUsage) + "}");
  });
  auto s = service(server.url("/v1/embeddings"));
  auto three = s.embed_texts({"x", "y", ""});
  // 10 tokens over 3 texts: integer division gives 3 to each.
  for (const auto& r : three) EXPECT_EQ(r.tokens, 3u);
  EXPECT_EQ(three[2].text_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto one = s.embed_one("only");
  // An empty embedding array is accepted and not treated as missing.
  EXPECT_TRUE(one.embedding.empty());
  // With one text, the whole total of 10 goes to it.
  EXPECT_EQ(one.tokens, 10u);
}

TEST(EmbeddingService, ErrorTexts) {
  struct Case {
    FakeReply reply;
    std::string expected;
    bool prefix_only = false;
  } cases[] = {
      {json_reply(200, "OK",
                  R"({"data":[{"index":3,"embedding":[1]}],)" + std::string(kUsage) + "}"),
       "External service error: OpenAI response index out of bounds: 3"},
      {json_reply(200, "OK",
                  R"({"data":[{"index":0,"embedding":[1]},{"index":0,"embedding":[2]}],)" +
                      std::string(kUsage) + "}"),
       "External service error: OpenAI response missing embeddings"},
      {json_reply(200, "OK", R"({"data":[],)" + std::string(kUsage) + "}"),
       "External service error: OpenAI response missing embeddings"},
      {json_reply(401, "Unauthorized", R"({"error":{"message":"Incorrect API","code":null}} )"),
       R"(External service error: OpenAI API error (401 Unauthorized): {"error":{"message":"Incorrect API","code":null}} )"},
      {json_reply(500, "Internal Server Error", "   \n"),
       "External service error: OpenAI API error (500 Internal Server Error) with empty response "
       "body"},
      {json_reply(599, "Whatever", "oops"),
       "External service error: OpenAI API error (599 <unknown status code>): oops"},
      {json_reply(429, "Slow Down", "\xff"),
       "External service error: OpenAI API error (429 Too Many Requests): \xEF\xBF\xBD"},
      {json_reply(200, "OK", R"({"data":[],"model":"m"})"),
       "External service error: Failed to parse OpenAI response: ", true},
      {json_reply(200, "OK", R"({"data":[],"model":"m","usage":{"prompt_tokens":1}})"),
       "External service error: Failed to parse OpenAI response: ", true},
      {json_reply(200, "OK",
                  R"({"data":[{"index":0.0,"embedding":[]}],)" + std::string(kUsage) + "}"),
       "External service error: Failed to parse OpenAI response: ", true},
      {json_reply(200, "OK", R"({"data":[],"data":[],)" + std::string(kUsage) + "}"),
       "External service error: Failed to parse OpenAI response: ", true},
  };
  // Three texts are sent, so valid indexes are 0 to 2. Index 3 is out of bounds, and two items at
  // index 0 leave 1 and 2 unfilled, reported the same way as an empty data array. HTTP errors
  // quote the body as sent unless it is only whitespace, take the reason phrase from the status
  // code rather than the server, and replace bytes that are not valid UTF-8. Missing usage, a
  // missing total_tokens, a float index or a repeated key all fail parsing.
  for (const auto& c : cases) {
    FakeHttpServer server([&](const ReceivedRequest&) { return c.reply; });
    const std::string text = error_text([&] {
      service(server.url("/v1/embeddings"), "sk-unused").embed_texts({"a", "b", "c"});
    });
    if (c.prefix_only) {
      // The text must be longer than the prefix, so some parser detail follows it.
      EXPECT_TRUE(text.starts_with(c.expected) && text.size() > c.expected.size()) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
}

TEST(EmbeddingService, SlowHeadAndSlowBodyTimeOut) {
  // The server sends nothing, so the 150 ms head timeout ends the call as a request failure.
  FakeHttpServer silent([](const ReceivedRequest&) { return FakeReply{"", true}; });
  const std::string head = error_text(
      [&] { service(silent.url("/"), "k", std::chrono::milliseconds(150)).embed_one("a"); });
  EXPECT_TRUE(head.starts_with("External service error: OpenAI API request failed: ")) << head;
  FakeHttpServer trickle([](const ReceivedRequest&) {
    // The headers promise 100 bytes but only a few arrive, so the body timeout fires and is
    // reported as a parse failure.
    return FakeReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\"", true};
  });
  const std::string body = error_text(
      [&] { service(trickle.url("/"), "k", std::chrono::milliseconds(150)).embed_one("a"); });
  EXPECT_TRUE(body.starts_with("External service error: Failed to parse OpenAI response: "))
      << body;
  FakeHttpServer failing([](const ReceivedRequest&) {
    // The same short body under an error status keeps the status in the message and adds the read
    // failure.
    return FakeReply{"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\n\r\nno", true};
  });
  const std::string error_body = error_text(
      [&] { service(failing.url("/"), "k", std::chrono::milliseconds(150)).embed_one("a"); });
  EXPECT_TRUE(
      error_body.starts_with("External service error: OpenAI API error (503 Service Unavailable); "
                             "failed to read error body: "))
      << error_body;
}

TEST(EmbeddingService, TheKeyNeverLeaves) {
  const std::string key = "sk-live-secret-0042";
  FakeHttpServer echo([&](const ReceivedRequest& r) {
    // The server echoes the authorization header into its error body; the error text must show it
    // with the key replaced.
    return json_reply(401, "Unauthorized", "bad key " + r.header("authorization").value_or(""));
  });
  const std::string echoed = error_text([&] { service(echo.url("/"), key).embed_one("a"); });
  EXPECT_EQ(
      echoed,
      "External service error: OpenAI API error (401 Unauthorized): bad key Bearer [redacted]");

  FakeHttpServer unused([](const ReceivedRequest&) { return json_reply(200, "OK", "{}"); });
  // A newline in the key would split the header, so the request is refused before any connection
  // and the message leaves the key out.
  const std::string bad_key = "sk-bad\nInjected: 1";
  const std::string refused = error_text([&] { service(unused.url("/"), bad_key).embed_one("a"); });
  EXPECT_TRUE(refused.starts_with("External service error: OpenAI API request failed: "))
      << refused;
  EXPECT_EQ(refused.find("sk-bad"), std::string::npos) << refused;
  EXPECT_EQ(unused.connection_count(), 0u);

  // Redirects are answers, not directions.
  FakeHttpServer target([](const ReceivedRequest&) { return json_reply(200, "OK", "{}"); });
  FakeHttpServer redirect([&](const ReceivedRequest&) {
    return FakeReply{
        FakeHttpServer::reply(302, "Found", {{"Location", target.url("/v1/embeddings")}}, "")};
  });
  // The 302 comes back as an API error with its empty body, and its Location is not followed.
  EXPECT_EQ(error_text([&] { service(redirect.url("/"), key).embed_one("a"); }),
            "External service error: OpenAI API error (302 Found) with empty response body");
  EXPECT_EQ(target.connection_count(), 0u);

  // The certificate is self-signed, so the handshake fails; the message must still not carry the
  // key.
  veltrane::testing::SelfSignedTlsServer tls;
  const std::string tls_error =
      error_text([&] { service(tls.url("/v1/embeddings"), key).embed_one("a"); });
  EXPECT_TRUE(tls_error.starts_with("External service error: OpenAI API request failed: "))
      << tls_error;
  EXPECT_EQ(tls_error.find(key), std::string::npos);
  // The peer was reached and refused: no request, so no key, went over the connection.
  EXPECT_GT(tls.connections(), 0u);
  EXPECT_EQ(tls.application_data(), "");
}

}  // namespace
}  // namespace veltrane::db
