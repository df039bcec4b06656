"""Vector search over stored product embeddings, timed against a plain numpy brute force.

    python bench/vector_search.py [--dims 1536] [--sizes 10000,100000] [--queries 20]

Needs a test build (it points VectorSearch at a loopback embeddings service through
_test_hooks). For each size N it writes N products and N random unit vectors of --dims values
with sqlite3 into a file store, then times search_products over a series of queries: with a
blank-after-trimming query (the vector pass alone) and with words (the hybrid search, vector
pass plus keyword pass), median and p95 per query. The query vectors come from the fake
service, so each timing includes one loopback request. When numpy is importable it times, in
the same run, a brute force that returns the same top 10 by cosine: once over a matrix held in
memory and once reading every BLOB from the file with sqlite3 for each query, and prints the
ratios. Lower --dims when memory is short. It measures and prints; it asserts nothing.
"""
import argparse
import os
import random
import sqlite3
import statistics
import struct
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import veltrane_embedded  # noqa: E402
from fakes.embeddings import FakeEmbeddings, letter_vector  # noqa: E402

try:
    import numpy
except ImportError:  # the engine's figures are still printed
    numpy = None

WORDS = ["lamp", "chair", "mug", "desk", "rug", "kettle", "shelf", "vase", "clock", "pillow"]


def populate(path, n, dims, seed=7):
    commerce = veltrane_embedded.Commerce(path)
    template = commerce.products.create("Template")
    rng = random.Random(seed)
    with sqlite3.connect(path) as db:
        columns = [row[1] for row in db.execute("PRAGMA table_info(products)")]
        row = dict(zip(columns, db.execute("SELECT * FROM products WHERE id = ?",
                                           (template.id,)).fetchone()))
        placeholders = ", ".join("?" for _ in columns)
        products, vectors = [], []
        blobs = random_unit_blobs(n, dims, seed)
        for i in range(n):
            words = f"{rng.choice(WORDS)} {rng.choice(WORDS)} {i}"
            row.update(id=str(uuid.uuid4()), name=words.title(), slug=words.replace(" ", "-"))
            products.append([row[c] for c in columns])
            vectors.append((row["id"], next(blobs)))
        db.executemany(f"INSERT INTO products ({', '.join(columns)}) VALUES ({placeholders})",
                       products)
        db.executemany("INSERT INTO product_embeddings (product_id, embedding) VALUES (?, ?)",
                       vectors)
    return commerce


def random_unit_blobs(n, dims, seed):
    if numpy is not None:
        rng = numpy.random.default_rng(seed)
        for start in range(0, n, 4096):
            block = rng.standard_normal((min(4096, n - start), dims)).astype("<f4")
            block /= numpy.linalg.norm(block, axis=1, keepdims=True)
            for row in block:
                yield row.tobytes()
        return
    rng = random.Random(seed)
    for _ in range(n):
        v = [rng.gauss(0.0, 1.0) for _ in range(dims)]
        norm = sum(x * x for x in v) ** 0.5
        yield struct.pack(f"<{dims}f", *(x / norm for x in v))


def timed(call, rounds):
    times = []
    for query in rounds:
        start = time.perf_counter()
        result = call(query)
        times.append(time.perf_counter() - start)
    return times, result


def summary(times):
    ordered = sorted(times)
    p95 = ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]
    return statistics.median(ordered), p95


def report(label, times, base=None):
    median, p95 = summary(times)
    ratio = f"  ({median / base:6.2f} x engine vector pass)" if base else ""
    print(f"  {label:<34} median {median * 1e3:9.2f} ms   p95 {p95 * 1e3:9.2f} ms{ratio}")
    return median


def numpy_top10(matrix, ids, query):
    q = numpy.asarray(query, dtype=numpy.float32)
    norms = numpy.linalg.norm(matrix, axis=1) * numpy.linalg.norm(q)
    scores = (matrix @ q) / numpy.where(norms == 0, 1, norms)
    top = numpy.argpartition(-scores, 10)[:10]
    return [ids[i] for i in top[numpy.argsort(-scores[top])]]


def numpy_from_file(path, dims, query):
    with sqlite3.connect(path) as db:
        rows = db.execute("SELECT product_id, embedding FROM product_embeddings").fetchall()
    ids = [r[0] for r in rows]
    matrix = numpy.frombuffer(b"".join(r[1] for r in rows), dtype="<f4").reshape(len(rows), dims)
    return numpy_top10(matrix, ids, query)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dims", type=int, default=1536)
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--queries", type=int, default=20)
    args = parser.parse_args()
    hooks = getattr(veltrane_embedded, "_test_hooks", None)
    if hooks is None:
        sys.exit("needs a test build (make install): the endpoint hook is test-only")
    queries = [" ".join(random.Random(i).sample(WORDS, 2)) for i in range(args.queries)]
    with FakeEmbeddings(dimensions=args.dims) as fake, tempfile.TemporaryDirectory() as tmp:
        for n in (int(s) for s in args.sizes.split(",")):
            path = os.path.join(tmp, f"vectors-{n}.db")
            start = time.perf_counter()
            commerce = populate(path, n, args.dims)
            print(f"N = {n} products, {args.dims} values each "
                  f"(written in {time.perf_counter() - start:.1f} s)")
            search = hooks.vector_search_at(commerce, "bench", fake.url)
            search.search_products("warm up", 10)
            blank = ["   "] * len(queries)
            vector_times, _ = timed(lambda q: search.search_products(q, 10), blank)
            base = report("engine, vector pass", vector_times)
            report("engine, hybrid", timed(lambda q: search.search_products(q, 10), queries)[0],
                   base)
            if numpy is None:
                print("  numpy not importable: brute force skipped")
                continue
            with sqlite3.connect(path) as db:
                rows = db.execute("SELECT product_id, embedding FROM product_embeddings").fetchall()
            ids = [r[0] for r in rows]
            matrix = numpy.frombuffer(b"".join(r[1] for r in rows),
                                      dtype="<f4").reshape(len(rows), args.dims)
            vectors = [letter_vector(q, args.dims) for q in queries]
            same = search.search_products(queries[0], 10)
            engine_vector_ids = [r.id for r in search.search_products("   ", 10)]
            agree = engine_vector_ids == numpy_top10(matrix, ids, letter_vector("   ", args.dims))
            report("numpy, matrix in memory", timed(lambda v: numpy_top10(matrix, ids, v),
                                                    vectors)[0], base)
            report("numpy, BLOBs read per query", timed(lambda v: numpy_from_file(
                path, args.dims, v), vectors)[0], base)
            print(f"  top 10 of the vector pass equal to numpy's: {agree}; "
                  f"hybrid hits for {queries[0]!r}: {len(same)}")
            del matrix, rows, commerce, search


if __name__ == "__main__":
    main()
