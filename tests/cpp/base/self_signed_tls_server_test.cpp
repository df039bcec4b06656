// The self-signed TLS fake is what the refused-certificate tests are judged by: it must outlive a
// peer that hangs up at any point and keep every byte a peer sends after the handshake.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fakes/tls_server.h"

namespace veltrane::base {
namespace {

using veltrane::testing::SelfSignedTlsServer;

// Finishes a handshake with `server` without checking its certificate, sends `data` and hangs
// up, with a closing alert or without one.
void hang_up_after(const SelfSignedTlsServer& server, std::string_view data, bool close_notify) {
  const std::string url = server.url("");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  EXPECT_EQ(SSL_connect(ssl), 1);
  if (!data.empty()) {
    EXPECT_EQ(SSL_write(ssl, data.data(), static_cast<int>(data.size())),
              static_cast<int>(data.size()));
  }
  if (close_notify) SSL_shutdown(ssl);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
}

TEST(SelfSignedTlsServer, OutlivesPeersThatHangUpAndKeepsWhatTheySent) {
  SelfSignedTlsServer server;
  // Hung up on unread session tickets: the server's closing alert meets a reset connection, a
  // write that raised SIGPIPE and ended this program.
  hang_up_after(server, "", false);
  hang_up_after(server, "", true);
  EXPECT_EQ(server.application_data(), "");
  hang_up_after(server, "GET / HTTP/1.1\r\n\r\n", true);
  hang_up_after(server, "key", false);
  EXPECT_EQ(server.application_data(), "GET / HTTP/1.1\r\n\r\nkey");
  EXPECT_EQ(server.connections(), 4u);
}

}  // namespace
}  // namespace veltrane::base
