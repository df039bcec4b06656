#include "sync/state_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "base/fork_held_mutex.h"
#include "base/unicode.h"
#include "sync/sync_error.h"

namespace veltrane::sync {
namespace {

namespace fs = std::filesystem;

std::string_view file_word(StateFile which) {
  return which == StateFile::kOutbox ? "outbox" : "sync-state";
}

[[noreturn]] void fail(StateFile which, std::string_view step, const std::string& cause) {
  throw SyncError::storage(std::string(step) + " " + std::string(file_word(which)) +
                           " snapshot failed: " + cause);
}

std::string errno_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// The final name of a path, or nothing when it ends in a parent step, "." or a separator.
struct Split {
  std::string directory;  // with its trailing separator, as written
  std::string name;
};

Split split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool has_no_final_name(const std::string& name) {
  return name.empty() || name == "." || name == "..";
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

void create_parent(StateFile which, const std::string& target) {
  const fs::path parent = fs::path(target).parent_path();
  if (parent.empty()) return;
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) {
    throw SyncError::storage("create " + std::string(file_word(which)) +
                             " snapshot directory failed: " + error.message());
  }
}

}  // namespace

std::string derive_state_path(const std::string& outbox_path) {
  const Split split = split_path(outbox_path);
  if (has_no_final_name(split.name)) {
    std::string directory = outbox_path;
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory + "sync-state.json";
  }
  const std::size_t dot = split.name.rfind('.');
  if (dot == std::string::npos) return split.directory + split.name + ".state.json";
  return split.directory + split.name.substr(0, dot) + ".state." + split.name.substr(dot + 1);
}

std::string temporary_path(const std::string& target, const std::optional<std::string>& other) {
  const Split split = split_path(target);
  std::string temporary;
  const std::size_t dot = split.name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    temporary = target + ".tmp";
  } else {
    temporary = split.directory + split.name.substr(0, dot) + ".tmp";
  }
  if (temporary == target || (other && temporary == *other)) return target + ".tmp";
  return temporary;
}

void replace_file(StateFile which, const std::string& target, const std::string& temporary,
                  std::string_view text) {
  create_parent(which, target);
  {
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) fail(which, "write", errno_text(errno));
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(which, "write", errno_text(errno));
      }
      written += static_cast<std::size_t>(n);
    }
    // The new text must be on stable storage before the rename makes it the file.
    if (::fsync(fd.get()) != 0) fail(which, "write", errno_text(errno));
    if (::close(fd.release()) != 0) fail(which, "write", errno_text(errno));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    fail(which, "replace", errno_text(errno));
  }
  // Makes the rename itself durable; the new file is already in place, so nothing is reported.
  std::string directory = fs::path(target).parent_path().string();
  if (directory.empty()) directory = ".";
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    (void)::fsync(dir_fd);
    ::close(dir_fd);
  }
}

std::optional<std::string> read_file_if_present(StateFile which, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail(which, "read", errno_text(errno));
  }
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail(which, "read", errno_text(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(which, "read", errno_text(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!base::is_valid_utf8(text)) fail(which, "read", "stream did not contain valid UTF-8");
  return text;
}

namespace {

// The descriptors of this process's locks, each from its open to its close: a forked child
// closes its copies as it forks. An flock belongs to the open file, which the copies share, and
// goes only with its last descriptor: a child's copy would hold it after the parent let go, for
// as long as the child lives, though a child never uses a lock it inherited.
base::ForkHeldMutex& g_locks_mutex = base::ForkHeldMutex::make();
std::set<int*>& g_lock_fds = *new std::set<int*>;  // guarded by g_locks_mutex

// With the child's only thread; the fork held the set's lock, so no change was halfway.
void close_inherited_locks() {
  for (int* fd : g_lock_fds) {
    ::close(*fd);
    *fd = -1;
  }
  g_lock_fds.clear();
}

const bool g_closes_in_child = pthread_atfork(nullptr, nullptr, &close_inherited_locks) == 0;

}  // namespace

FileLock::FileLock(StateFile which, const std::string& path) {
  (void)g_closes_in_child;
  const std::string lock_path = path + ".lock";
  create_parent(which, lock_path);
  // Opened and listed in one stretch, so that no fork copies a descriptor its child would miss.
  std::lock_guard lock(g_locks_mutex);
  Fd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail(which, "lock", errno_text(errno));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw SyncError::storage(std::string(file_word(which)) + " file `" + path +
                               "` is in use by another sync runtime");
    }
    fail(which, "lock", errno_text(errno));
  }
  g_lock_fds.insert(&fd_);
  fd_ = fd.release();
}

FileLock::~FileLock() {
  std::lock_guard lock(g_locks_mutex);
  g_lock_fds.erase(&fd_);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace veltrane::sync
