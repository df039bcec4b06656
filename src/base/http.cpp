#include "base/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/exit_fence.h"
#include "base/fork_generation.h"
#include "base/fork_held_mutex.h"
#include "base/waiting.h"

namespace veltrane::base::http {

HttpError::HttpError(HttpErrorKind kind, const std::string& message, std::optional<int> status)
    : std::runtime_error(message), kind_(kind), status_(status) {}

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool is_ows(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && is_ows(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ows(text.back())) text.remove_suffix(1);
  return text;
}

std::string escaped_byte(char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  return {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
}

// Caller text quoted in a message: printable ASCII as it is, every other byte as \xNN, so a
// message never carries raw control bytes.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
    out += plain ? std::string(1, c) : escaped_byte(c);
  }
  out += '"';
  return out;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

// A header line is cut by CR or LF and a C string by NUL; any other control byte is refused too
// because receivers treat them inconsistently. Tab and bytes from 0x80 up are allowed.
bool is_forbidden_value_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

void check_header(const Header& header) {
  if (!is_token(header.name)) {
    throw HttpError(HttpErrorKind::kInvalidHeader,
                    "invalid header name " + quote(header.name) +
                        ": a name is one or more letters, digits or !#$%&'*+-.^_`|~");
  }
  for (std::size_t i = 0; i < header.value.size(); ++i) {
    if (is_forbidden_value_byte(header.value[i])) {
      // The value itself stays out of the message: it may be a credential.
      throw HttpError(HttpErrorKind::kInvalidHeader,
                      "invalid value for header `" + header.name + "`: control byte " +
                          escaped_byte(header.value[i]) + " at position " + std::to_string(i));
    }
  }
}

void check_url_text(std::string_view url) {
  // libcurl takes a C string, so a NUL would silently cut the URL; spaces and controls never
  // belong in one either.
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) {
      throw HttpError(HttpErrorKind::kOther,
                      "invalid URL " + quote(url) + ": it contains a space or control byte");
    }
  }
}

struct IpAddress {
  int family = AF_UNSPEC;
  unsigned char bytes[16] = {};

  bool operator==(const IpAddress& other) const {
    const std::size_t length = family == AF_INET ? 4 : 16;
    return family == other.family && std::memcmp(bytes, other.bytes, length) == 0;
  }

  std::string text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(family, bytes, buffer, sizeof buffer) == nullptr) return "?";
    return buffer;
  }
};

std::optional<IpAddress> parse_ip(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  IpAddress address;
  if (inet_pton(AF_INET, text.c_str(), address.bytes) == 1) {
    address.family = AF_INET;
    return address;
  }
  if (inet_pton(AF_INET6, text.c_str(), address.bytes) == 1) {
    address.family = AF_INET6;
    return address;
  }
  return std::nullopt;
}

std::optional<IpAddress> socket_address_ip(const curl_sockaddr& address) {
  // curl hands over a sockaddr_storage-sized buffer behind the sockaddr member.
  sockaddr_storage storage{};
  std::memcpy(&storage, &address.addr,
              std::min<std::size_t>(address.addrlen, sizeof storage));
  IpAddress ip;
  if (address.family == AF_INET && address.addrlen >= sizeof(sockaddr_in)) {
    ip.family = AF_INET;
    std::memcpy(ip.bytes, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, 4);
    return ip;
  }
  if (address.family == AF_INET6 && address.addrlen >= sizeof(sockaddr_in6)) {
    ip.family = AF_INET6;
    std::memcpy(ip.bytes, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

// libcurl's global set-up is not safe to race, so it runs once, under a lock that a fork never
// copies held (a forked child would wait for good on a set-up its parent's thread was inside).
ForkHeldMutex& g_init_mutex = ForkHeldMutex::make();
std::optional<CURLcode> g_init_result;  // guarded by g_init_mutex

CURLcode global_init_result() {
  std::lock_guard lock(g_init_mutex);
  if (!g_init_result) g_init_result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return *g_init_result;
}

// A transfer's handles are never cleaned up by a forked child that finds itself inside the
// transfer (a signal handler run while it waited forked): their connections are the parent's,
// and closing them could write to its sockets (a TLS close) where the parent goes on.
struct EasyDeleter {
  ForkStamp made;
  void operator()(CURL* easy) const {
    if (!made.inherited()) curl_easy_cleanup(easy);
  }
};
struct MultiDeleter {
  ForkStamp made;
  void operator()(CURLM* multi) const {
    if (!made.inherited()) curl_multi_cleanup(multi);
  }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

void append(List& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) throw HttpError(HttpErrorKind::kOther, "out of memory building a request");
  list.release();
  list.reset(grown);
}

std::string url_part(CURLU* url, CURLUPart part, unsigned int flags) {
  char* raw = nullptr;
  const CURLUcode rc = curl_url_get(url, part, &raw, flags);
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  if (rc != CURLUE_OK || raw == nullptr) return {};
  return raw;
}

// Everything the callbacks share during one transfer.
struct Transfer {
  CURL* easy = nullptr;
  std::size_t max_body = 0;
  bool truncate = false;  // keep the first max_body bytes of a longer body instead of failing
  std::string body;
  bool body_too_large = false;
  bool body_truncated = false;
  bool body_expected = true;  // false for HEAD, whose Content-Length announces nothing to read
  std::vector<Header> headers;
  bool head_complete = false;  // the final (non-1xx) response head has been read
  long status = 0;
  const std::vector<IpAddress>* pinned = nullptr;
  std::string refused_address;  // a connection the pinned addresses turned down
};

std::optional<std::size_t> parse_content_length(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

bool announces_too_much(const Transfer& transfer) {
  if (transfer.truncate) return false;
  if (!transfer.body_expected || transfer.status == 204 || transfer.status == 304) return false;
  for (const Header& header : transfer.headers) {
    if (!ascii_iequal(header.name, "Content-Length")) continue;
    const auto announced = parse_content_length(header.value);
    if (announced && *announced > transfer.max_body) return true;
  }
  return false;
}

size_t read_header_line(Transfer* transfer, char* buffer, size_t size, size_t count) {
  const size_t length = size * count;
  if (transfer->head_complete) return length;  // trailers of a chunked body are not kept
  std::string_view line(buffer, length);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim 1xx head is over and its headers do not count.
    transfer->headers.clear();
    return length;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      transfer->head_complete = true;
      transfer->status = code;
      // Refuse an announced oversize body now rather than after reading up to the cap.
      if (announces_too_much(*transfer)) {
        transfer->body_too_large = true;
        return 0;
      }
    }
    return length;
  }
  if (is_ows(line.front())) {
    // An obsolete folded continuation of the previous header's value.
    if (!transfer->headers.empty()) {
      std::string& value = transfer->headers.back().value;
      const std::string_view more = trim_ows(line);
      if (!value.empty() && !more.empty()) value += ' ';
      value += more;
    }
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  transfer->headers.push_back(
      {std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
  return length;
}

// Callbacks run inside libcurl's C code, which no exception may cross: a failure (only memory can
// fail here) aborts the transfer instead.
size_t on_header(char* buffer, size_t size, size_t count, void* user) {
  try {
    return read_header_line(static_cast<Transfer*>(user), buffer, size, count);
  } catch (...) {
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  const size_t room = transfer->max_body - transfer->body.size();
  if (length > room) {
    if (transfer->truncate) {
      try {
        transfer->body.append(data, room);
      } catch (...) {
        return 0;
      }
      transfer->body_truncated = true;
    } else {
      transfer->body_too_large = true;
    }
    return 0;  // anything short of `length` aborts the transfer
  }
  try {
    transfer->body.append(data, length);
  } catch (...) {
    return 0;
  }
  return length;
}

curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::optional<IpAddress> ip = socket_address_ip(*address);
  const bool allowed = purpose == CURLSOCKTYPE_IPCXN && ip &&
                       std::find(transfer->pinned->begin(), transfer->pinned->end(), *ip) !=
                           transfer->pinned->end();
  if (!allowed) {
    try {
      transfer->refused_address = ip ? ip->text() : "an unknown address";
    } catch (...) {
    }
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

HttpErrorKind classify(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return HttpErrorKind::kConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return HttpErrorKind::kTls;
    default:
      return HttpErrorKind::kOther;
  }
}

std::string_view kind_prefix(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::kTimeout:
      return "request timed out: ";
    case HttpErrorKind::kConnect:
      return "connection failed: ";
    case HttpErrorKind::kTls:
      return "TLS failure: ";
    default:
      return "request failed: ";
  }
}

long to_curl_ms(std::chrono::milliseconds value) {
  return static_cast<long>(std::min<std::chrono::milliseconds::rep>(value.count(), LONG_MAX));
}

void validate(const Request& request) {
  if (!is_token(request.method)) {
    throw HttpError(HttpErrorKind::kOther, "invalid request method " + quote(request.method));
  }
  if (request.method == "HEAD" && !request.body.empty()) {
    throw HttpError(HttpErrorKind::kOther, "a HEAD request cannot carry a body");
  }
  check_url_text(request.url);
  for (const Header& header : request.headers) check_header(header);
  // Zero would mean "wait for ever" to libcurl.
  if (request.connect_timeout.count() <= 0) {
    throw HttpError(HttpErrorKind::kOther, "connect time-out must be positive");
  }
  if (request.timeout.count() <= 0) {
    throw HttpError(HttpErrorKind::kOther, "time-out must be positive");
  }
}

bool has_header(const Request& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const Header& header) { return ascii_iequal(header.name, name); });
}

std::vector<IpAddress> parse_pins(const Request& request) {
  std::vector<IpAddress> pinned;
  for (const std::string& text : request.pinned_addresses) {
    const std::optional<IpAddress> ip = parse_ip(text);
    if (!ip) {
      throw HttpError(HttpErrorKind::kOther,
                      "invalid pinned address " + quote(text) + ": not an IP address");
    }
    pinned.push_back(*ip);
  }
  return pinned;
}

UrlHandle parse_url(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url) throw HttpError(HttpErrorKind::kOther, "out of memory building a request");
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
      rc != CURLUE_OK) {
#if LIBCURL_VERSION_NUM >= 0x075000
    const std::string reason = curl_url_strerror(rc);
#else
    const std::string reason = "malformed URL (code " + std::to_string(rc) + ")";
#endif
    throw HttpError(HttpErrorKind::kOther, "invalid URL " + quote(text) + ": " + reason);
  }
  const std::string scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
  if (scheme != "http" && scheme != "https") {
    throw HttpError(HttpErrorKind::kOther, "unsupported URL scheme " + quote(scheme) +
                                               ": only http and https are allowed");
  }
  return url;
}

List header_lines(const Request& request, bool sends_body) {
  List lines;
  for (const Header& header : request.headers) {
    // libcurl drops a header whose value is blank; the "Name;" form sends it empty instead.
    if (trim_ows(header.value).empty()) {
      append(lines, header.name + ";");
    } else {
      append(lines, header.name + ": " + header.value);
    }
  }
  // libcurl would add a form Content-Type to any body, and Expect: 100-continue to large ones
  // (a pointless wait on servers that never answer it). Empty entries remove them.
  if (sends_body && !has_header(request, "Content-Type")) append(lines, "Content-Type:");
  if (!has_header(request, "Expect")) append(lines, "Expect:");
  return lines;
}

// The "host:port:addresses" entry that answers the URL's host from the pins. None for an IP
// literal, which needs no resolving; the socket guard still holds it to the pins.
List resolve_entries(CURLU* url, const std::vector<IpAddress>& pinned) {
  List entries;
  if (pinned.empty()) return entries;
  const std::string host = url_part(url, CURLUPART_HOST, 0);
  const std::string port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (host.starts_with('[') || parse_ip(host) || port.empty()) return entries;
  std::string entry = host + ":" + port + ":";
  for (std::size_t i = 0; i < pinned.size(); ++i) {
    if (i > 0) entry += ',';
    const bool v6 = pinned[i].family == AF_INET6;
    if (v6) entry += '[';
    entry += pinned[i].text();
    if (v6) entry += ']';
  }
  append(entries, entry);
  return entries;
}

[[noreturn]] void throw_failure(CURLcode rc, const Transfer& transfer, const char* error_text,
                                const Request& request) {
  const std::optional<int> status =
      transfer.head_complete ? std::optional<int>(static_cast<int>(transfer.status))
                             : std::nullopt;
  if (transfer.body_too_large) {
    throw HttpError(HttpErrorKind::kBodyTooLarge,
                    "response body exceeds the limit of " +
                        std::to_string(request.max_response_bytes) + " bytes",
                    status);
  }
  if (!transfer.refused_address.empty()) {
    throw HttpError(HttpErrorKind::kConnect,
                    "connection failed: " + transfer.refused_address +
                        " is not among the pinned addresses",
                    status);
  }
  std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
  const HttpErrorKind kind = classify(rc);
  throw HttpError(kind, std::string(kind_prefix(kind)) + detail, status);
}

// The longest stretch a transfer runs unchecked: the exit and a given-up wait stop it within this.
// Waking the poll as the fence closes (curl_multi_wakeup) would make the fence keep a list of the
// transfers under a lock its handler takes, for a gain of a tenth of a second.
constexpr int kPollMs = 100;

// Between steps of a transfer: the process exits, or the caller's wait was given up. A thread of
// work parks at once, outside any libcurl call, the transfer left as it is: cleaning up could
// wait (on a TLS shutdown, on a resolver thread) while the exit waits for this thread, and the
// process is ending anyway. A helper, which must return, abandons the transfer and cleans up like
// any failed one.
void check_still_wanted() {
  exit_point();
  if (exit_fence_closed()) {
    throw HttpError(HttpErrorKind::kOther, "request failed: the process is exiting");
  }
  if (wait_given_up()) {
    throw HttpError(HttpErrorKind::kTimeout, "request timed out: the wait was given up");
  }
}

// CURLMOPT_QUICK_EXIT by its number: a module built against headers older than 8.20 may run on a
// newer library, whose multi handle would otherwise wait out a running lookup as it is cleaned
// up, whatever the easy handle's CURLOPT_QUICK_EXIT says.
constexpr auto kMultiQuickExit = static_cast<CURLMoption>(CURLOPTTYPE_LONG + 21);
#if LIBCURL_VERSION_NUM >= 0x081400
static_assert(kMultiQuickExit == CURLMOPT_QUICK_EXIT);
#endif

// Runs the transfer to its end through a multi handle of its own. libcurl releases differ in
// which phases of a transfer call its progress callback (some call none while a name resolves,
// a connection opens or a TLS handshake runs), so the loop checks between short polls itself.
CURLcode perform(CURL* easy) {
  MultiHandle multi(curl_multi_init());
  if (!multi) throw HttpError(HttpErrorKind::kOther, "cannot create a libcurl handle");
  const auto failed = [](CURLMcode rc) {
    return HttpError(HttpErrorKind::kOther, std::string("request failed: ") +
                                                curl_multi_strerror(rc));
  };
  // Cleaning up never waits for a lookup still running: libcurl 8.20 and later resolve on threads
  // of the multi handle, which this lets go of; an older library refuses the option: its
  // resolver thread belongs to the easy handle, whose CURLOPT_QUICK_EXIT lets go of it. Either
  // way the thread ends with its lookup and takes what it holds along, so a given-up transfer
  // leaves nothing behind for good (keeping the multi handle would keep its descriptors).
  (void)curl_multi_setopt(multi.get(), kMultiQuickExit, 1L);
  if (const CURLMcode rc = curl_multi_add_handle(multi.get(), easy); rc != CURLM_OK) {
    throw failed(rc);
  }
  // Taken out before either handle is cleaned up, however the loop ends.
  struct Attached {
    CURLM* multi;
    CURL* easy;
    ForkStamp made;
    ~Attached() {
      if (!made.inherited()) curl_multi_remove_handle(multi, easy);
    }
  } attached{multi.get(), easy, ForkStamp{}};
  for (;;) {
    check_still_wanted();
    int running = 0;
    if (const CURLMcode rc = curl_multi_perform(multi.get(), &running); rc != CURLM_OK) {
      throw failed(rc);
    }
    if (running == 0) break;
    if (const CURLMcode rc = curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
        rc != CURLM_OK) {
      throw failed(rc);
    }
  }
  int left = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
      return message->data.result;
    }
  }
  throw HttpError(HttpErrorKind::kOther, "request failed: the transfer ended without a result");
}

}  // namespace

void initialise() { global_init_result(); }

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const Header& entry : headers) {
    if (ascii_iequal(entry.name, name)) return std::string_view(entry.value);
  }
  return std::nullopt;
}

Response send(const Request& request) {
  exit_point();  // no request starts while the process exits
  validate(request);
  const std::vector<IpAddress> pinned = parse_pins(request);
  if (const CURLcode rc = global_init_result(); rc != CURLE_OK) {
    throw HttpError(HttpErrorKind::kOther,
                    std::string("cannot initialise libcurl: ") + curl_easy_strerror(rc));
  }
  const UrlHandle url = parse_url(request.url);
  const bool sends_body = !request.body.empty() || request.method == "POST" ||
                          request.method == "PUT" || request.method == "PATCH";
  const List headers = header_lines(request, sends_body);
  const List resolve = resolve_entries(url.get(), pinned);

  // Declared before the handle so that they outlive it.
  Transfer transfer;
  transfer.max_body = request.max_response_bytes;
  transfer.truncate = request.truncate_response_body;
  transfer.pinned = &pinned;
  transfer.body_expected = request.method != "HEAD";
  char error_text[CURL_ERROR_SIZE] = {};

  // One handle per request: nothing (connections, DNS answers, pinned entries) carries over from
  // one request to the next, which matters most for pinning.
  EasyHandle easy(curl_easy_init());
  if (!easy) throw HttpError(HttpErrorKind::kOther, "cannot create a libcurl handle");
  CURL* h = easy.get();
  transfer.easy = h;

  CURLcode set = CURLE_OK;
  const auto option = [&set](CURLcode rc) {
    if (set == CURLE_OK) set = rc;
  };
  option(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text));
  option(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));  // time-outs must not use signals in threads
  option(curl_easy_setopt(h, CURLOPT_CURLU, url.get()));
#if LIBCURL_VERSION_NUM >= 0x075500
  option(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  option(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
#else
  option(curl_easy_setopt(h, CURLOPT_PROTOCOLS,
                          static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)));
  option(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS,
                          static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS)));
#endif
  option(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  option(curl_easy_setopt(h, CURLOPT_PROXY, ""));  // never a proxy from the environment
  option(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  option(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!request.ca_file.empty()) {
    option(curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str()));
  }
  option(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, to_curl_ms(request.connect_timeout)));
  option(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, to_curl_ms(request.timeout)));
  option(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
  option(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header));
  option(curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer));
  option(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body));
  option(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
  // A transfer that ends while a name is being resolved (a time-out, a given-up wait, a helper at
  // the exit) leaves libcurl's resolver thread to end on its own, at the cost of what that thread
  // holds until then, instead of waiting for the lookup (perform tells the multi handle the same).
  option(curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L));
  if (!pinned.empty()) {
    option(curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.get()));
    option(curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket));
    option(curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer));
  }
  if (sends_body) {
    option(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(request.body.size())));
    option(curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data()));
    if (request.method != "POST") {
      option(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }
  } else if (request.method == "GET") {
    option(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  } else if (request.method == "HEAD") {
    option(curl_easy_setopt(h, CURLOPT_NOBODY, 1L));
  } else {
    option(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
  }
  if (set != CURLE_OK) {
    throw HttpError(HttpErrorKind::kOther,
                    std::string("cannot configure the request: ") + curl_easy_strerror(set));
  }

  const CURLcode rc = perform(h);
  // A read cut short on purpose ends the transfer with a write error; the response is whole
  // up to the cut.
  const bool cut = transfer.body_truncated && rc == CURLE_WRITE_ERROR;
  if (rc != CURLE_OK && !cut) throw_failure(rc, transfer, error_text, request);

  long code = transfer.status;
  if (!transfer.head_complete) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  Response response;
  response.status = static_cast<int>(code);
  response.reason = canonical_reason(response.status).value_or("");
  response.headers = std::move(transfer.headers);
  response.body = std::move(transfer.body);
  response.body_truncated = transfer.body_truncated;
  return response;
}

}  // namespace veltrane::base::http
