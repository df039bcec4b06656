"""A loopback embeddings service for the vector search tests and the benchmark.

The fake runs in a child process, so that it answers whatever the test's own process does.
It listens on 127.0.0.1 only and records the input texts of every request (read back through
`batches`). Each text gets a deterministic vector: the counts of the letters a to z in it,
spread over `dimensions` values, so texts that share letters point the same way. A request
carrying REFUSED_KEY gets a 401; one whose key starts with ECHO_PREFIX gets a 401 whose body
echoes the key in every spelling of fakes/echo.py; one sent to `held_url()` is answered only
once the test calls `release()`. Made with `keep=False` it records nothing and says nothing of
requests whose clients went away mid-way: a stress run's many processes that exit at any moment.
"""

import http.server
import json
import select
import subprocess
import sys
import threading
import urllib.parse
import urllib.request

REFUSED_KEY = "sk-refused-7f3a"
ECHO_PREFIX = "sk-echo"


def letter_vector(text, dimensions=26):
    vector = [0.0] * dimensions
    for ch in text.lower():
        if "a" <= ch <= "z":
            vector[(ord(ch) - ord("a")) % dimensions] += 1.0
    vector[-1] += 0.5  # never all zero
    return vector


def serve(dimensions, keep):
    batches, keys = [], []
    # Each line on stdin lets one held request be answered.
    released = threading.Semaphore(0)

    def read_releases():
        for _ in sys.stdin:
            released.release()

    threading.Thread(target=read_releases, daemon=True).start()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.answer(200, {"batches": batches, "keys": keys})

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            if "hold" in urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query):
                print("held", flush=True)
                # A release that never comes fails the request instead of hanging the test.
                if not released.acquire(timeout=60):
                    self.answer(503, b"held answer never released")
                    return
            key = self.headers.get("Authorization", "").removeprefix("Bearer ")
            if keep:
                keys.append(key)
            if key.startswith(ECHO_PREFIX):
                from echo import spellings  # beside this file, which runs as a script
                echoes = spellings(key.encode("latin-1").decode("utf-8"))
                self.answer(401, " | ".join(echoes).encode())
                return
            if key == REFUSED_KEY:
                self.answer(401, {"error": {"message": "Incorrect API key provided",
                                            "type": "invalid_request_error"}})
                return
            texts = json.loads(body)["input"]
            if keep:
                batches.append(texts)
            data = [{"object": "embedding", "index": i, "embedding": letter_vector(t, dimensions)}
                    for i, t in enumerate(texts)]
            self.answer(200, {"object": "list", "data": data, "model": "fake",
                              "usage": {"prompt_tokens": len(texts), "total_tokens": len(texts)}})

        def answer(self, status, payload):
            raw = payload if isinstance(payload, bytes) else json.dumps(payload).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(raw)))
            self.end_headers()
            self.wfile.write(raw)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    if not keep:
        server.handle_error = lambda request, address: None
    print(server.server_address[1], flush=True)
    server.serve_forever()


class FakeEmbeddings:
    def __init__(self, dimensions=26, keep=True):
        self.process = subprocess.Popen([sys.executable, __file__, str(dimensions), str(int(keep))],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        port = int(self.process.stdout.readline())
        self.base = f"http://127.0.0.1:{port}"
        self.url = self.base + "/v1/embeddings"

    def held_url(self):
        return f"{self.url}?hold=1"

    def wait_held(self, timeout=60):
        """Returns once a request to `held_url()` has arrived; the time-out only guards a hang."""
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        assert ready, "no request reached the held address"
        assert self.process.stdout.readline() == "held\n"

    def release(self):
        """Lets one held request be answered."""
        self.process.stdin.write("\n")
        self.process.stdin.flush()

    def recorded(self):
        with urllib.request.urlopen(self.base + "/requests", timeout=5) as reply:
            return json.load(reply)

    @property
    def batches(self):
        return self.recorded()["batches"]

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stdin.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


if __name__ == "__main__":
    serve(int(sys.argv[1]), sys.argv[2] == "1")
