// A harness for checking the replaying main itself: it lets an exception escape for the inputs
// "std" (a std::exception) and "other" (anything else), and accepts every other input.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input == "std") throw std::runtime_error("thrown by the harness");
  if (input == "other") throw 42;
  return 0;
}
