"""The vector pass of product search against numpy doing the same ranking.

    python bench/vector_search.py [--dims 1536] [--sizes 10000,100000] [--cores all,one]
                                  [--short]

Needs a test build (it points VectorSearch at a loopback embeddings service through
_test_hooks). For each size N it writes N products and N random unit vectors of --dims values
with sqlite3 into a file store, then measures twice, each time in a process of its own: on every
core (the engine with its workers, numpy with its default threading) and with both sides pinned
to one core (the process's affinity set to one CPU, single-threaded BLAS). Each time it compares,
with bench/harness.py (alternated blocks):

  - engine: search_products with a blank query, which is the vector pass alone (top 10 by
    cosine), its loopback embeddings request included;
  - numpy, preloaded matrix: the vectors normalised once and kept in memory, then one
    matrix-vector product and a partial sort per query, as a program holding its own copy
    of the vectors does;
  - numpy, norms per query: the same matrix unnormalised, every norm computed per query as the
    engine does;
  - numpy from the file: the latter after reading every BLOB from the file with sqlite3, as a
    program without a resident copy of the vectors does per query.

Every query is also timed alone: median and p95 per side, and the request alone (a search of a
store without vectors) so that its share of the engine's time shows. The machine's load average
is printed with each run, since the all-core figures depend on it. On every core, OpenBLAS's
threads would keep spinning for about 0.1 s after each product, on the cores the engine's
workers need next, so that run lets them sleep at once (OPENBLAS_THREAD_TIMEOUT=4, unless the
environment sets it): each side then runs as it would alone. --short runs three blocks and
skips the from-file floor. It measures and prints; it asserts nothing about speed. Lower --dims
when memory is short.
"""
import os
import sys

# A pinned run pins itself before numpy starts its threads.
PIN = os.environ.get("VECTOR_BENCH_PIN")
if PIN is not None:
    os.sched_setaffinity(0, {int(PIN)})

import argparse  # noqa: E402
import sqlite3  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402
import uuid  # noqa: E402

import numpy  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import harness  # noqa: E402
import veltrane_embedded  # noqa: E402
from fakes.embeddings import FakeEmbeddings, letter_vector  # noqa: E402

BLANK = "   "  # no keyword pass: the answer is the vector pass
TOP = 10
ONE_CORE_THREADS = ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS")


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


def read_matrix(path, dims):
    with harness.floor_connection(path) as db:
        rows = db.execute("SELECT product_id, embedding FROM product_embeddings").fetchall()
    ids = [r[0] for r in rows]
    return ids, numpy.frombuffer(b"".join(r[1] for r in rows), dtype="<f4").reshape(len(rows), dims)


def top_ids(scores, ids):
    top = numpy.argpartition(-scores, TOP)[:TOP]
    return [ids[i] for i in top[numpy.argsort(-scores[top], kind="stable")]]


def numpy_top(matrix, ids, q):
    norms = numpy.sqrt(numpy.einsum("ij,ij->i", matrix, matrix)) * numpy.sqrt(q @ q)
    return top_ids((matrix @ q) / numpy.where(norms == 0, 1, norms), ids)


def preloaded_top(normalised, ids, q):
    return top_ids(normalised @ (q / numpy.sqrt(q @ q)), ids)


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


def load_line():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def measure(path, n, dims, cores, short):
    """One run over the store at `path`, in this process, on the cores it may use."""
    blocks = 3 if short else harness.DEFAULT_BLOCKS
    q = numpy.asarray(letter_vector(BLANK, dims), dtype=numpy.float32)
    where = f"{n}x{dims} {cores}"
    print(f"N = {n} products of {dims} values, {cores} "
          f"({len(os.sched_getaffinity(0))} CPUs allowed), {load_line()}", flush=True)
    with FakeEmbeddings(dimensions=dims) as fake:
        print(request_alone(fake, 20).line("loopback request alone"))
        commerce = veltrane_embedded.Commerce(path)
        search = veltrane_embedded._test_hooks.vector_search_at(commerce, "bench", fake.url)
        ids, matrix = read_matrix(path, dims)
        normalised = matrix / numpy.linalg.norm(matrix, axis=1, keepdims=True)
        engine_ids = [r.id for r in search.search_products(BLANK, TOP)]
        print(f"    top {TOP} equal to numpy's: {engine_ids == numpy_top(matrix, ids, q)}")
        ops = max(1, 100_000 // n)
        engine = Timed(lambda: search.search_products(BLANK, TOP), ops)
        floors = [(Timed(lambda: preloaded_top(normalised, ids, q), ops), "preloaded matrix"),
                  (Timed(lambda: numpy_top(matrix, ids, q), ops), "norms per query")]
        if not short:
            floors.append((Timed(lambda: numpy_top(*read_matrix(path, dims)[::-1], q), ops),
                           "from the file"))
        for floor, label in floors:
            harness.compare(f"vector/{where} vs numpy {label}", engine.block, floor.block, ops,
                            blocks=blocks)
        print(engine.line("engine vector pass"))
        for floor, label in floors:
            print(floor.line(f"numpy {label}"))
        print(f"    {load_line()}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dims", type=int, default=1536)
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--cores", default="all,one", help="all, one or both (all,one)")
    parser.add_argument("--short", action="store_true", help="3 blocks, no from-file floor")
    parser.add_argument("--store", help=argparse.SUPPRESS)  # a run of one store, in a child
    args = parser.parse_args()
    if getattr(veltrane_embedded, "_test_hooks", None) is None:
        sys.exit("needs a test build (make install): the endpoint hook is test-only")
    if args.store:
        measure(args.store, int(args.sizes), args.dims, args.cores, args.short)
        harness.summary()
        return
    with tempfile.TemporaryDirectory() as tmp:
        for n in (int(s) for s in args.sizes.split(",")):
            path = os.path.join(tmp, f"vectors-{n}.db")
            start = time.perf_counter()
            populate(path, n, args.dims)
            print(f"\n## N = {n}: store written in {time.perf_counter() - start:.1f} s", flush=True)
            for cores in args.cores.split(","):
                env = dict(os.environ)
                if cores == "one":
                    env.update({name: "1" for name in ONE_CORE_THREADS})
                    env["VECTOR_BENCH_PIN"] = str(max(os.sched_getaffinity(0)))
                elif cores == "all":
                    env.setdefault("OPENBLAS_THREAD_TIMEOUT", "4")
                else:
                    sys.exit(f"--cores: unknown {cores!r}")
                command = [sys.executable, os.path.abspath(__file__), "--store", path,
                           "--sizes", str(n), "--dims", str(args.dims), "--cores",
                           "all cores" if cores == "all" else "one core"]
                if args.short:
                    command.append("--short")
                subprocess.run(command, env=env, check=True)


if __name__ == "__main__":
    main()
