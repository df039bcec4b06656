"""The vector pass of product search against numpy doing the same ranking.

    python bench/vector_search.py [--dims 1536] [--sizes 10000,100000]

Needs a test build (it points VectorSearch at a loopback embeddings service through
_test_hooks). For each size N it writes N products and N random unit vectors of --dims values
with sqlite3 into a file store, then compares, with bench/harness.py (alternated blocks):

  - engine: search_products with a blank query, which is the vector pass alone (top 10 by
    cosine), its loopback embeddings request included;
  - numpy in memory: the cosine of every row of a matrix held in memory, norms included, and
    the top 10, on one core (single-threaded BLAS, like the engine's one thread);
  - numpy from the file: the same after reading every BLOB from the file with sqlite3, as a
    program without a resident copy of the vectors does per query.

Every query is also timed alone: median and p95 per side, and the request alone (a search of a
store without vectors) so that its share of the engine's time shows. It measures and prints;
it asserts nothing about speed. Lower --dims when memory is short.
"""
import argparse
import os
import random
import sqlite3
import statistics
import sys
import tempfile
import time
import uuid

# One core per side: the engine's pass is single-threaded, and a threaded BLAS on a shared
# machine measures the machine's load more than the work.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import harness  # noqa: E402
import veltrane_embedded  # noqa: E402
from fakes.embeddings import FakeEmbeddings, letter_vector  # noqa: E402

BLANK = "   "  # no keyword pass: the answer is the vector pass
TOP = 10


def populate(path, n, dims, seed=7):
    commerce = veltrane_embedded.Commerce(path)
    template = commerce.products.create("Template")
    rng = numpy.random.default_rng(seed)
    with sqlite3.connect(path) as db:
        columns = [row[1] for row in db.execute("PRAGMA table_info(products)")]
        row = dict(zip(columns, db.execute("SELECT * FROM products WHERE id = ?",
                                           (template.id,)).fetchone()))
        placeholders = ", ".join("?" for _ in columns)
        for start in range(0, n, 4096):
            block = rng.standard_normal((min(4096, n - start), dims)).astype("<f4")
            block /= numpy.linalg.norm(block, axis=1, keepdims=True)
            products, vectors = [], []
            for k, vector in enumerate(block):
                words = f"item {start + k}"
                row.update(id=str(uuid.uuid4()), name=words.title(), slug=words.replace(" ", "-"))
                products.append([row[c] for c in columns])
                vectors.append((row["id"], vector.tobytes()))
            db.executemany(f"INSERT INTO products ({', '.join(columns)}) VALUES ({placeholders})",
                           products)
            db.executemany("INSERT INTO product_embeddings (product_id, embedding) VALUES (?, ?)",
                           vectors)
    with sqlite3.connect(path) as db:
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    return commerce


def read_matrix(path, dims):
    with harness.floor_connection(path) as db:
        rows = db.execute("SELECT product_id, embedding FROM product_embeddings").fetchall()
    ids = [r[0] for r in rows]
    return ids, numpy.frombuffer(b"".join(r[1] for r in rows), dtype="<f4").reshape(len(rows), dims)


def numpy_top(matrix, ids, q):
    norms = numpy.sqrt(numpy.einsum("ij,ij->i", matrix, matrix)) * numpy.sqrt(q @ q)
    scores = (matrix @ q) / numpy.where(norms == 0, 1, norms)
    top = numpy.argpartition(-scores, TOP)[:TOP]
    return [ids[i] for i in top[numpy.argsort(-scores[top], kind="stable")]]


class Timed:
    """One query per call; keeps each call's time after the warm-up block."""

    def __init__(self, call, ops):
        self.call, self.ops, self.times, self.calls = call, ops, [], 0

    def block(self):
        for _ in range(self.ops):
            start = time.perf_counter()
            self.call()
            if self.calls >= self.ops:
                self.times.append(time.perf_counter() - start)
            self.calls += 1

    def line(self, label):
        ordered = sorted(self.times)
        p95 = ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]
        return (f"    {label:<26} median {statistics.median(ordered) * 1e3:9.2f} ms"
                f"   p95 {p95 * 1e3:9.2f} ms")


def request_alone(fake, ops):
    commerce = veltrane_embedded.Commerce(":memory:")
    search = veltrane_embedded._test_hooks.vector_search_at(commerce, "bench", fake.url)
    timed = Timed(lambda: search.search_products(BLANK, TOP), ops)
    for _ in range(3):
        timed.block()
    return timed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dims", type=int, default=1536)
    parser.add_argument("--sizes", default="10000,100000")
    args = parser.parse_args()
    if getattr(veltrane_embedded, "_test_hooks", None) is None:
        sys.exit("needs a test build (make install): the endpoint hook is test-only")
    q = numpy.asarray(letter_vector(BLANK, args.dims), dtype=numpy.float32)
    print(harness.header())
    with FakeEmbeddings(dimensions=args.dims) as fake, tempfile.TemporaryDirectory() as tmp:
        print(request_alone(fake, 20).line("loopback request alone"))
        for n in (int(s) for s in args.sizes.split(",")):
            path = os.path.join(tmp, f"vectors-{n}.db")
            start = time.perf_counter()
            commerce = populate(path, n, args.dims)
            print(f"N = {n} products of {args.dims} values "
                  f"(written in {time.perf_counter() - start:.1f} s)", flush=True)
            search = veltrane_embedded._test_hooks.vector_search_at(commerce, "bench", fake.url)
            ids, matrix = read_matrix(path, args.dims)
            engine_ids = [r.id for r in search.search_products(BLANK, TOP)]
            print(f"    top {TOP} equal to numpy's: {engine_ids == numpy_top(matrix, ids, q)}")
            ops = max(1, 100_000 // n)
            engine = Timed(lambda: search.search_products(BLANK, TOP), ops)
            memory = Timed(lambda: numpy_top(matrix, ids, q), ops)
            harness.compare(f"vector pass/{n}x{args.dims} vs numpy in memory", engine.block,
                            memory.block, ops)
            engine_file = Timed(lambda: search.search_products(BLANK, TOP), ops)
            from_file = Timed(lambda: numpy_top(*read_matrix(path, args.dims)[::-1], q), ops)
            harness.compare(f"vector pass/{n}x{args.dims} vs numpy from file", engine_file.block,
                            from_file.block, ops)
            engine.times += engine_file.times
            for timed, label in ((engine, "engine vector pass"), (memory, "numpy in memory"),
                                 (from_file, "numpy from the file")):
                print(timed.line(label))
            del matrix, ids, search, commerce
    harness.summary()


if __name__ == "__main__":
    main()
