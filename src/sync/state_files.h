// The engine's two durable files: where they live, how they are replaced whole without ever
// leaving a half-written file behind, and the lock that keeps one engine per file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrane::sync {

// Which of the two files an operation concerns; it picks the words of the error texts.
enum class StateFile {
  kOutbox,  // "outbox"
  kState,   // "sync-state"
};

// The engine state file that goes with an outbox file: the name split at its last dot with
// ".state." between the parts, "<name>.state.json" for a name without a dot, "sync-state.json"
// inside the directory a path without a final name denotes.
std::string derive_state_path(const std::string& outbox_path);

// Where a new text is written before it replaces `target`: the extension replaced by "tmp", or
// "<target>.tmp" when that would be `target` itself or `other` (the other state file).
std::string temporary_path(const std::string& target, const std::optional<std::string>& other);

// Replaces the file at `target` with `text`: creates the missing directories, writes and syncs
// `temporary`, renames it over `target` and syncs the directory. Throws SyncError kStorage with
// the fixed prefix of the failed step; `target` is then unchanged.
void replace_file(StateFile which, const std::string& target, const std::string& temporary,
                  std::string_view text);

// The file's text, or nothing when no file is there. Throws SyncError kStorage "read ...
// snapshot failed: " for any other failure, text that is not UTF-8 included.
std::optional<std::string> read_file_if_present(StateFile which, const std::string& path);

// An exclusive, non-blocking lock on "<path>.lock", held for the object's life. Taken from
// another open description, in this process or another, it fails with SyncError kStorage
// "outbox file `<path>` is in use by another sync runtime" (or "sync-state file ...").
// A forked child closes its copy of the descriptor as it forks, so the lock goes as soon as the
// process that took it lets go, whatever children it forked meanwhile.
class FileLock {
 public:
  FileLock(StateFile which, const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace veltrane::sync
