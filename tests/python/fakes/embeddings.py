"""A loopback embeddings service for the vector search tests and the benchmark.

The fake runs in a child process, so that it answers whatever the test's own process does.
It listens on 127.0.0.1 only and records the input texts of every request (read back through
`batches`). Each text gets a deterministic vector: the counts of the letters a to z in it,
spread over `dimensions` values, so texts that share letters point the same way. A request
carrying REFUSED_KEY gets a 401; one sent to `slow_url(seconds)` is answered that much later.
"""

import http.server
import json
import subprocess
import sys
import time
import urllib.parse
import urllib.request

REFUSED_KEY = "sk-refused-7f3a"


def letter_vector(text, dimensions=26):
    vector = [0.0] * dimensions
    for ch in text.lower():
        if "a" <= ch <= "z":
            vector[(ord(ch) - ord("a")) % dimensions] += 1.0
    vector[-1] += 0.5  # never all zero
    return vector


def serve(dimensions):
    batches, keys = [], []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.answer(200, {"batches": batches, "keys": keys})

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            delay = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("delay")
            if delay:
                time.sleep(float(delay[0]))
            key = self.headers.get("Authorization", "").removeprefix("Bearer ")
            keys.append(key)
            if key == REFUSED_KEY:
                self.answer(401, {"error": {"message": "Incorrect API key provided",
                                            "type": "invalid_request_error"}})
                return
            texts = json.loads(body)["input"]
            batches.append(texts)
            data = [{"object": "embedding", "index": i, "embedding": letter_vector(t, dimensions)}
                    for i, t in enumerate(texts)]
            self.answer(200, {"object": "list", "data": data, "model": "fake",
                              "usage": {"prompt_tokens": len(texts), "total_tokens": len(texts)}})

        def answer(self, status, payload):
            raw = json.dumps(payload).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(raw)))
            self.end_headers()
            self.wfile.write(raw)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


class FakeEmbeddings:
    def __init__(self, dimensions=26):
        self.process = subprocess.Popen([sys.executable, __file__, str(dimensions)],
                                        stdout=subprocess.PIPE, text=True)
        port = int(self.process.stdout.readline())
        self.base = f"http://127.0.0.1:{port}"
        self.url = self.base + "/v1/embeddings"

    def slow_url(self, seconds):
        return f"{self.url}?delay={seconds}"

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

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


if __name__ == "__main__":
    serve(int(sys.argv[1]))
