/*
 * Generates a fresh P-256 key and a self-signed certificate, binds a loopback listener on an
 * ephemeral port and serves it from one background thread. That thread takes connections one at a
 * time, runs the TLS handshake and appends every decrypted byte to received_ under mutex_. It also
 * counts the connections begun and the connections ended, so application_data can wait until the
 * two counts agree. The destructor sets stopping_ and shuts the listener down before joining, and
 * the loop's 100 ms poll lets the thread see the flag.
 */
#include "fakes/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace veltrane::testing {

namespace {

// Turns a failed setup step into a runtime_error, so the constructor throws before the serving
// thread starts.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("self-signed TLS server: ") + what);
}

}  // namespace

SelfSignedTlsServer::SelfSignedTlsServer() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key generation failed");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // The certificate is valid from an hour before creation to an hour after, so it is within its
  // validity period while the test runs.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Using the subject as the issuer is what makes the certificate self-signed.
  X509_set_issuer_name(cert, name);
  // The IP entry in subjectAltName matches 127.0.0.1.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name,
                                            const_cast<char*>("IP:127.0.0.1"));
  X509_add_ext(cert, san, -1);
  X509_EXTENSION_free(san);
  check(X509_sign(cert, key, EVP_sha256()) > 0, "signing failed");
  ctx_ = SSL_CTX_new(TLS_server_method());
  check(ctx_ != nullptr && SSL_CTX_use_certificate(ctx_, cert) == 1 &&
            SSL_CTX_use_PrivateKey(ctx_, key) == 1,
        "context setup failed");
  // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey take their own references, so the local
  // ones are released here.
  X509_free(cert);
  EVP_PKEY_free(key);

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port left at 0 makes the kernel pick a free one, which getsockname then reads back.
  check(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listen_fd_, 8) == 0,
        "listen failed");
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The thread starts last, once ctx_ and listen_fd_ are ready for serve().
  thread_ = std::thread([this] { serve(); });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
  // Join comes before close and SSL_CTX_free because serve() uses both the socket and the context
  // until it returns.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(ctx_);
}

std::string SelfSignedTlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t SelfSignedTlsServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::string SelfSignedTlsServer::application_data() const {
  std::unique_lock lock(mutex_);
  // The predicate ends the wait early. For example, with 2 connections accepted and 1 over, it
  // waits until the second ends or 10 s pass, then returns whatever has arrived.
  served_.wait_for(lock, std::chrono::seconds(10),
                   [this] { return connections_over_ == connections_; });
  return received_;
}

void SelfSignedTlsServer::serve() {
  // A peer that refuses the certificate closes the connection, often before the server's session
  // tickets or closing alert are written: OpenSSL writes to the socket with write(), which raises
  // SIGPIPE at a closed peer, and that would end the whole test program. Blocked on this thread,
  // the signal stays pending here and the write fails with EPIPE.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  while (!stopping_) {
    pollfd fds{listen_fd_, POLLIN, 0};
    // The 100 ms timeout makes the loop recheck stopping_ at least that often.
    if (::poll(&fds, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      // The count is taken before the handshake, so connections() also counts peers that refused
      // the certificate.
      ++connections_;
    }
    // Connections are served one after another, so the 2 s receive timeout keeps a silent peer
    // from stalling SSL_accept or SSL_read and holding up the next one.
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      char buffer[1024];
      // Reading ends at close, error or the timeout.
      for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(n));
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
    std::lock_guard lock(mutex_);
    // The count is raised only after the socket is closed, then waiters are woken to recheck their
    // predicate.
    ++connections_over_;
    served_.notify_all();
  }
}

}  // namespace veltrane::testing
