// Which side of a fork an object was made on. A forked child counts one fork more than the
// process it was forked from, so an object that recorded a count other than today's is a copy
// the child inherited: its threads are gone, its locks may be held by them for good and its
// SQLite handles are the parent's. Such a copy is refused or leaked, never used.
#pragma once

#include <cstdint>

namespace veltrane::base {

// This process's count. The first call registers the fork handler that counts.
std::uint64_t fork_generation() noexcept;

}  // namespace veltrane::base
