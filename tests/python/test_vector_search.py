"""VectorSearch against a loopback embeddings service: indexing, hybrid search, counts, clearing
and the handling of the caller's key."""

import math
import random
import socket
import sqlite3
import threading
import uuid

import numpy
import pytest

import veltrane_embedded
from veltrane_embedded import Commerce, VectorSearch
from fakes.echo import spellings
from fakes.embeddings import ECHO_PREFIX, REFUSED_KEY, FakeEmbeddings, letter_vector

hooks = getattr(veltrane_embedded, "_test_hooks", None)
pytestmark = pytest.mark.skipif(hooks is None, reason="needs a test build (VELTRANE_TESTS=ON)")

KEY = "sk-live-secret-0d9c1e"


@pytest.fixture(scope="module")
def fake():
    with FakeEmbeddings() as server:
        yield server


@pytest.fixture
def path(tmp_path):
    return str(tmp_path / "store.db")


@pytest.fixture
def store(path):
    return Commerce(path)


def search_api(store, fake, key=KEY):
    return hooks.vector_search_at(store, key, fake.url)


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def new_batches(fake, before):
    return fake.batches[before:]


def test_class_and_method_docs():
    assert VectorSearch.__doc__ == ("Vector search API for semantic similarity search.\n\n"
                                    "Uses OpenAI text-embedding-3-small for generating embeddings.")
    assert VectorSearch.search_products.__text_signature__ == "($self, query, limit=None)"
    assert VectorSearch.clear.__doc__ == (
        "Clear all embeddings for a specific entity type.\n\nArgs:\n    entity_type: One of "
        "\"products\", \"customers\", \"orders\", \"inventory\"\n\nReturns:\n"
        "    Number of embeddings cleared")
    assert veltrane_embedded.EmbeddingStats.__doc__ == "Embedding statistics."


def test_index_and_search_products(store, fake):
    vs = search_api(store, fake)
    mug = store.products.create("Mug")
    pot = store.products.create("Blue Teapot", description="ceramic pot")
    before = len(fake.batches)
    assert vs.index_all_products() == 2
    # by name; an empty description leaves two spaces between name and slug
    assert new_batches(fake, before) == [["Blue Teapot ceramic pot blue-teapot", "Mug  mug"]]
    results = vs.search_products("mug")
    assert [(r.id, r.name, r.description) for r in results] == [
        (mug.id, "Mug", ""), (pot.id, "Blue Teapot", "ceramic pot")]
    assert results[0].distance == 0.0 and results[0].score == 1.0
    assert results[0].score > results[1].score
    assert isinstance(results[1].distance, float)


def test_search_limits(store, fake):
    vs = search_api(store, fake)
    for i in range(12):
        store.products.create(f"Lamp {i:02d}")
    vs.index_all_products()
    assert len(vs.search_products("lamp")) == 10
    assert len(vs.search_products("lamp", None)) == 10
    assert len(vs.search_products("lamp", 11)) == 11
    before = len(fake.batches)
    assert vs.search_products("lamp", 0) == []
    assert new_batches(fake, before) == [["lamp"]]
    assert raised(OverflowError, lambda: vs.search_products("lamp", -1))
    assert raised(TypeError, lambda: vs.search_products(3))


def test_index_customer_by_any_id_form(store, fake):
    vs = search_api(store, fake)
    ana = store.customers.create("ana@example.com", "Ana", "Lima")
    store.customers.create("bo@example.com", "Bo", "Stone")
    before = len(fake.batches)
    vs.index_customer(ana.id.upper())
    vs.index_customer("{" + ana.id + "}")
    assert new_batches(fake, before) == [["Ana Lima ana@example.com"]] * 2
    assert vs.stats().customer_count == 1
    results = vs.search_customers("ana lima")
    assert [(r.id, r.name, r.email) for r in results] == [(ana.id, "Ana Lima", "ana@example.com")]
    assert vs.index_all_customers() == 2
    assert [r.email for r in vs.search_customers("stone")][0] == "bo@example.com"


@pytest.mark.parametrize(
    "call, exc_type, text",
    [
        (lambda vs: vs.index_product("not-a-uuid"), ValueError, "Invalid UUID"),
        (lambda vs: vs.index_customer("12345"), ValueError, "Invalid UUID"),
        (lambda vs: vs.index_product(str(uuid.uuid4())), ValueError, "Product not found"),
        (lambda vs: vs.index_customer(str(uuid.uuid4())), ValueError, "Customer not found"),
        (lambda vs: vs.clear("Products"), ValueError, "Unknown entity type: Products"),
        (lambda vs: vs.clear(" products"), ValueError, "Unknown entity type:  products"),
        (lambda vs: vs.stats(1), TypeError, ""),
    ],
)
def test_argument_errors(store, fake, call, exc_type, text):
    before = len(fake.batches)
    message = raised(exc_type, lambda: call(search_api(store, fake)))
    assert message.startswith(text) and (exc_type is not ValueError or message == text)
    assert new_batches(fake, before) == []


def test_bulk_indexing_batches_and_page(store, path, fake):
    vs = search_api(store, fake)
    names = [f"Item {i:04d}" for i in range(601)]
    for name in reversed(names):
        store.products.create(name)
    with sqlite3.connect(path) as db:
        db.execute("UPDATE products SET status = 'archived' WHERE name = 'Item 0000'")
        archived = db.execute("SELECT id FROM products WHERE name = 'Item 0000'").fetchone()[0]
    before = len(fake.batches)
    # one list page: the first 500 by name, archived products left out
    assert vs.index_all_products() == 500
    batches = new_batches(fake, before)
    assert [len(b) for b in batches] == [100] * 5
    assert [t.split(" item-")[0] for b in batches for t in b] == [n + " " for n in names[1:501]]
    assert vs.stats().product_count == 500
    vs.index_product(archived)
    assert vs.stats().product_count == 501


def test_bulk_indexing_of_250_sends_100_100_50(store, fake):
    vs = search_api(store, fake)
    for i in range(250):
        store.products.create(f"Cup {i:03d}")
    before = len(fake.batches)
    assert vs.index_all_products() == 250
    assert [len(b) for b in new_batches(fake, before)] == [100, 100, 50]


def test_empty_store_sends_nothing(store, fake):
    vs = search_api(store, fake)
    before = len(fake.batches)
    assert vs.index_all_products() == 0 and vs.index_all_customers() == 0
    assert new_batches(fake, before) == []


@pytest.mark.parametrize("text", ["product", "products"])
def test_clear_texts(store, fake, text):
    vs = search_api(store, fake)
    store.products.create("Mug")
    store.customers.create("ana@example.com", "Ana", "Lima")
    vs.index_all_products()
    vs.index_all_customers()
    assert vs.clear(text) == 1
    assert vs.clear(text) == 0
    counts = vs.stats()
    assert (counts.product_count, counts.customer_count, counts.total_count) == (0, 1, 1)


@pytest.mark.parametrize("text", ["customer", "customers", "order", "orders", "inventory",
                                  "inventory_item", "inventory_items"])
def test_other_clear_texts(store, fake, text):
    vs = search_api(store, fake)
    store.customers.create("ana@example.com", "Ana", "Lima")
    vs.index_all_customers()
    assert vs.clear(text) == (1 if text.startswith("customer") else 0)


def test_unknown_entity_type_is_refused_before_the_lock():
    store = Commerce(":memory:")
    vs = store.vector("")
    hooks.poison_lock(store)
    assert raised(ValueError, lambda: vs.clear("Products")) == "Unknown entity type: Products"
    assert raised(RuntimeError, lambda: vs.clear("products")).startswith("Lock error: ")


def test_stats_and_clear_need_no_working_key(store, fake):
    search_api(store, fake).index_all_products()
    store.products.create("Mug")
    search_api(store, fake).index_all_products()
    vs = store.vector("")
    fresh = Commerce(":memory:").vector("").stats()
    assert (fresh.product_count, fresh.customer_count, fresh.order_count, fresh.inventory_count,
            fresh.total_count, fresh.model, fresh.dimensions) == (
        0, 0, 0, 0, 0, "text-embedding-3-small", 1536)
    assert vs.stats().product_count == 1
    assert vs.clear_all() == 1
    assert vs.clear_all() == 0


def test_refused_key_never_shows(store, fake):
    store.products.create("Mug")
    customer = store.customers.create("ana@example.com", "Ana", "Lima")
    vs = search_api(store, fake, REFUSED_KEY)
    assert REFUSED_KEY not in repr(vs)
    prefix = "External service error: OpenAI API error (401 Unauthorized): "
    for call, words in [(lambda: vs.search_products("mug"), "Search failed: "),
                        (lambda: vs.search_customers("ana"), "Search failed: "),
                        (lambda: vs.index_all_products(), "Indexing failed: "),
                        (lambda: vs.index_customer(customer.id), "Indexing failed: ")]:
        message = raised(RuntimeError, call)
        assert message.startswith(words + prefix)
        assert REFUSED_KEY not in message
    assert vs.stats().total_count == 0


# The vector pass against a plain reimplementation over the same rows: the statement's row
# order, float32 sums in index order, a stable sort by distance with NaN last, unreadable rows
# and non-BLOB vectors skipped.
KINDS = {
    "products": ("SELECT p.*, pe.embedding FROM product_embeddings pe "
                 "JOIN products p ON p.id = pe.product_id", "product_embeddings", "product_id"),
    "customers": ("SELECT c.*, ce.embedding FROM customer_embeddings ce "
                  "JOIN customers c ON c.id = ce.customer_id", "customer_embeddings",
                  "customer_id"),
}
RANK_QUERY = "quartz jinx"  # matches no name, so the answer is the vector pass alone


def f32_blob(values):
    return numpy.asarray(values, dtype="<f4").tobytes()


def reference_ranking(path, kind, query_vector, unreadable, limit):
    sql = KINDS[kind][0]
    q = numpy.asarray(query_vector, dtype=numpy.float32)
    hits = []
    with sqlite3.connect(path) as db, numpy.errstate(all="ignore"):
        cursor = db.execute(sql)
        names = [d[0] for d in cursor.description]
        for row in cursor:
            record = dict(zip(names, row))
            blob = record["embedding"]
            if record["id"] in unreadable or not isinstance(blob, bytes):
                continue
            s = numpy.frombuffer(blob[:len(blob) // 4 * 4], dtype="<f4")
            c = numpy.float32(0)
            if len(q) and len(q) == len(s):
                dot = qq = ss = numpy.float32(0)
                for a, b in zip(q, s):
                    dot += a * b
                    qq += a * a
                    ss += b * b
                d = numpy.sqrt(qq) * numpy.sqrt(ss)
                c = numpy.float32(0) if d == 0 else dot / d
            distance = numpy.float32(1) - c
            score = numpy.float32(1) - numpy.fmin(distance * numpy.float32(0.5),
                                                  numpy.float32(1))
            hits.append((record["id"], float(distance), float(score)))
    hits.sort(key=lambda h: (math.isnan(h[1]), 0.0 if math.isnan(h[1]) else h[1]))
    return hits[:limit]


def exact(hits):
    return [(i, repr(d), repr(s)) for i, d, s in hits]


def ranking_store(store, path, kind):
    """30 records whose vectors tie, carry NaN or infinity, are empty, short or of a length
    that is no multiple of 4, and whose best candidates include unreadable records and a
    vector whose record does not exist."""
    rng = random.Random(46)
    if kind == "products":
        ids = [store.products.create(f"Item {i:02d}").id for i in range(30)]
    else:
        ids = [store.customers.create(f"c{i}@example.com", "Item", f"N{i:02d}").id
               for i in range(30)]
    q = letter_vector(RANK_QUERY)
    shared = [rng.uniform(-1, 1) for _ in q]
    nan = list(q)
    nan[3] = float("nan")
    blobs = [f32_blob(q)] * 8 + [f32_blob(shared)] * 4 + [
        f32_blob(q) + b"\x01", f32_blob(q) + b"\x01\x02\x03", f32_blob(nan), f32_blob(nan),
        b"", f32_blob(q[:-1]), f32_blob([3e38] * len(q)), f32_blob(q)[:-2], "not a blob"]
    blobs += [f32_blob([rng.uniform(-1, 1) for _ in q]) for _ in range(30 - len(blobs))]
    rows = list(zip(ids, blobs)) + [(str(uuid.UUID(int=rng.getrandbits(128))), f32_blob(q))]
    rng.shuffle(rows)  # scan order differs from the records' order; one vector has no record
    _, table, column = KINDS[kind]
    exact_holders = [i for i, b in rows if b == f32_blob(q) and i in ids]
    unreadable = set(exact_holders[:3]) | {exact_holders[5]}
    with sqlite3.connect(path) as db:
        db.executemany(f"INSERT INTO {table} ({column}, embedding) VALUES (?, ?)", rows)
        db.executemany(f"UPDATE {kind} SET status = 'bogus' WHERE id = ?",
                       [(i,) for i in unreadable])
    return unreadable


@pytest.fixture
def tuned_pass():
    """Sets the vector pass's workers and SIMD width; the pass's own choice afterwards."""
    yield hooks.tune_vector_pass
    hooks.tune_vector_pass(0, 0)


# One worker, or several ranking ranges of rows on connections of their own, with every SIMD
# width the CPU runs: the same answer to the bit. A forced count above 8 still runs 8.
@pytest.mark.parametrize("width", hooks.simd_widths() if hooks else [])
@pytest.mark.parametrize("workers", [1, 3, 8, 12])
@pytest.mark.parametrize("kind", sorted(KINDS))
def test_vector_ranking_matches_reference(store, path, fake, kind, workers, width, tuned_pass):
    unreadable = ranking_store(store, path, kind)
    vs = search_api(store, fake)
    search = vs.search_products if kind == "products" else vs.search_customers
    q = letter_vector(RANK_QUERY)
    tuned_pass(workers, width)
    for limit in (1, 2, 3, 5, 8, 13, 21, 30, 1000):
        expected = reference_ranking(path, kind, q, unreadable, limit)
        assert len(expected) == min(limit, 30 - len(unreadable) - 1)
        hooks.vector_pass_workers()
        got = [(r.id, r.distance, r.score) for r in search(RANK_QUERY, limit)]
        assert exact(got) == exact(expected), limit
        assert hooks.vector_pass_workers() == (0 if workers == 1 else min(workers, 8))


def while_held(store, fake, call):
    """Runs `call` in a thread against the fake's held address; once its request is held, this
    thread calls into the store and only then lets the answer go. A call that kept the
    interpreter or the store locked while it waits would keep these store calls from running,
    and the fake's guard would fail it."""
    mug = store.products.create("Mug held")
    outcome = {}

    def run():
        try:
            outcome["value"] = call()
        except Exception as error:  # noqa: BLE001 - handed to the test below
            outcome["error"] = error

    caller = threading.Thread(target=run)
    caller.start()
    fake.wait_held()
    for _ in range(3):
        assert store.products.get(mug.id).name == "Mug held"
    fake.release()
    caller.join(120)
    assert not caller.is_alive()
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


@pytest.mark.parametrize("call, expected", [
    (lambda vs: [r.name for r in vs.search_products("mug", 1)], ["Mug"]),
    (lambda vs: vs.index_all_products(), 2),
])
def test_other_threads_run_while_the_service_is_slow(store, fake, call, expected):
    store.products.create("Mug")
    search_api(store, fake).index_all_products()
    held = hooks.vector_search_at(store, KEY, fake.held_url())
    assert while_held(store, fake, lambda: call(held)) == expected


def test_a_silent_service_times_out(store):
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        url = f"http://127.0.0.1:{silent.getsockname()[1]}/v1/embeddings"
        vs = hooks.vector_search_at(store, KEY, url, 1000)
        message = raised(RuntimeError, lambda: vs.search_products("mug"))
    assert message.startswith(
        "Search failed: External service error: OpenAI API request failed: request timed out: "
    ), message


def test_echoed_key_never_shows(store, fake):
    key = ECHO_PREFIX + "/\u00e9+ %Z"
    echoes = spellings(key)
    store.products.create("Mug")
    vs = search_api(store, fake, key)
    message = raised(RuntimeError, lambda: vs.search_products("mug"))
    assert message == ("Search failed: External service error: OpenAI API error (401 "
                       "Unauthorized): " + " | ".join(["[redacted]"] * len(echoes)))
    for echo in echoes:
        assert echo not in message and echo not in repr(vs)


@pytest.mark.parametrize("key", ["sk-a\nb", "sk-a\rb", "sk-a\tb", "sk-\x00", "sk-\x7f", "sk-\x85"])
def test_key_with_control_characters_is_refused(store, key):
    message = raised(RuntimeError, lambda: store.vector(key))
    assert message == ("Validation error: OpenAI API key must not contain control characters "
                       "(such as CR or LF)")
