// Preloaded into a test's child process (LD_PRELOAD): a slow name server. A lookup of a name
// ending in ".invalid" takes a minute (VELTRANE_SLOW_LOOKUP_MS milliseconds, when set) and then
// finds nothing; every other name is looked up as usual.
#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node,
                                                                  const char* service,
                                                                  const addrinfo* hints,
                                                                  addrinfo** result) {
  constexpr const char kSlow[] = ".invalid";
  const std::size_t length = node != nullptr ? std::strlen(node) : 0;
  if (length >= sizeof kSlow - 1 && std::strcmp(node + length - (sizeof kSlow - 1), kSlow) == 0) {
    const char* chosen = std::getenv("VELTRANE_SLOW_LOOKUP_MS");
    const long ms = chosen != nullptr ? std::atol(chosen) : 60'000;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return EAI_NONAME;
  }
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, result);
}
