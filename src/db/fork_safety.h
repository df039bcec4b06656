// What keeps a fork safe for the engine's SQLite connections. SQLite keeps one record of each
// open file's locks per process, found by the file's device and inode, and a fork copies it with
// the parent's counts: a child's new connection to a file its parent holds open would take no
// lock of its own, and another process's last close would then delete the write-ahead log under
// it. So the child lets go of every connection it inherited before it opens one, and refuses to
// open a file whose inherited connection a thread of its parent was using as it forked.
#pragma once

#include <optional>
#include <string>

namespace veltrane::db {

class Connection;

// Registers, once, the handlers run around a fork; Connection::open calls it.
void install_fork_handlers();

// Every open connection is known, from its open to the end of its close.
void track_connection(Connection* conn);
void untrack_connection(Connection* conn);

// Why this process may not open the file at `path`, or nothing when it may.
std::optional<std::string> refused_after_fork(const std::string& path);

// Test seam: the child of the next fork calls `hook` in its fork handler, once it has let go of
// the locks the fork took and before it closes the connections it inherited (a handler that
// runs late). Only that fork's child calls it; null disarms it.
void set_next_child_fork_hook(void (*hook)());

}  // namespace veltrane::db
