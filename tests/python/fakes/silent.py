"""A loopback server that never answers, for requests that must be stopped while under way.

It listens but never accepts: the kernel completes each TCP handshake and keeps what arrives, and
nothing more happens, so a request waits for its answer, or for a TLS handshake. With
backlog_full, the queue of connections waiting to be accepted is filled first: the kernel then
drops the SYNs of every later connection, which never opens.
"""

import select
import socket


class SilentListener:
    def __init__(self, backlog_full=False):
        self._socket = socket.socket()
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(0 if backlog_full else 64)
        self.port = self._socket.getsockname()[1]
        self._filler = None
        if backlog_full:
            # A backlog of 0 holds one connection: once the filler's handshake is over, every
            # later SYN is dropped.
            self._filler = socket.socket()
            self._filler.setblocking(False)
            self._filler.connect_ex(("127.0.0.1", self.port))
            if not select.select([], [self._filler], [], 10)[1]:
                self.close()
                raise RuntimeError("cannot fill the backlog")

    def url(self, scheme):
        return f"{scheme}://127.0.0.1:{self.port}"

    def close(self):
        if self._filler is not None:
            self._filler.close()
        self._socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
