"""Products: creation with its variants and input rules, reading, listing and counting."""

import sqlite3
import sys
import uuid

import pytest

from frame_checks import RewritingSequence
from veltrane_embedded import (Commerce, CreateOrderItemInput, CreateProductVariantInput, Product,
                               Products, ProductVariant)

has_notes = sys.version_info >= (3, 11)
SKU_RULE = "sku - must be a valid SKU (alphanumeric, hyphens, underscores)"


def V(sku, price=10.0, **kw):
    return CreateProductVariantInput(sku, price, **kw)


@pytest.fixture
def products():
    return Commerce(":memory:").products


def test_create_gives_a_draft_with_a_derived_slug(products):
    created = products.create(" Summer Tee -- 2025! ", "Soft cotton", [V("TEE-S"), V("TEE-M")])
    assert type(created) is Product
    assert created.name == " Summer Tee -- 2025! "
    assert created.slug == "summer-tee-2025"
    assert created.description == "Soft cotton"
    assert created.status == "draft"
    assert created.created_at == created.updated_at
    assert not hasattr(created, "variants")
    assert repr(created) == "Product(name=' Summer Tee -- 2025! ', slug='summer-tee-2025', status='draft')"
    assert products.get(created.id).slug == "summer-tee-2025"
    assert products.create("Mug").description == ""


def test_variants_read_back_by_exact_sku(products):
    created = products.create("Tee", variants=[V("TEE-S", 0.1), V("TEE-M", 19.99, name="Medium",
                                                                  compare_at_price=24.5)])
    small = products.get_variant_by_sku("TEE-S")
    assert type(small) is ProductVariant
    assert small.product_id == created.id
    assert (small.sku, small.name, small.price, small.compare_at_price, small.is_default) == (
        "TEE-S", "TEE-S", 0.1, None, True)
    medium = products.get_variant_by_sku("TEE-M")
    assert (medium.name, medium.price, medium.compare_at_price, medium.is_default) == (
        "Medium", 19.99, 24.5, False)
    assert repr(medium) == "ProductVariant(sku='TEE-M', price=19.99)"
    for missing in ("tee-s", " TEE-S", ""):
        assert products.get_variant_by_sku(missing) is None


def test_float_prices_keep_their_exact_value(tmp_path):
    path = str(tmp_path / "store.db")
    Commerce(path).products.create("Tee", variants=[V("TEE-S", 0.1)])
    with sqlite3.connect(path) as db:
        (price,) = db.execute("SELECT price FROM product_variants WHERE sku = 'TEE-S'").fetchone()
    assert price == "0.1000000000000000055511151231"


@pytest.mark.parametrize(
    "name, variants, text",
    [
        ("   ", None, "name - cannot be empty"),
        ("Tee", [V("OK-1"), V("A B")], SKU_RULE),
        ("Tee", [V("")], SKU_RULE),
        ("Tee", [V("CAFÉ")], SKU_RULE),
        ("Tee", [V("A" * 101)], SKU_RULE),
        ("Tee", [V("bad sku", -1.0)], SKU_RULE),
        ("Tee", [V("OK-1", -0.01)], "price - cannot be negative"),
        ("Tee", [V("OK-1", 1.0, compare_at_price=-2.0)], "compare_at_price - cannot be negative"),
        ("", [V("bad sku")], "name - cannot be empty"),
    ],
)
def test_input_rules_are_domain_failures(products, name, variants, text):
    with pytest.raises(RuntimeError) as info:
        products.create(name, variants=variants)
    assert str(info.value) == "Failed to create product: Invalid input: " + text
    assert products.count() == 0


def test_accepted_edges_of_the_rules(products):
    products.create("Tee", variants=[V("A" * 100), V(" padded_1 ", 0.0), V("Z", -0.0)])
    assert products.get_variant_by_sku(" padded_1 ").price == 0.0
    assert products.get_variant_by_sku("A" * 100) is not None


@pytest.mark.parametrize(
    "variant, text",
    [
        (V("OK", float("nan")), "Invalid price: expected a finite decimal value"),
        (V("OK", float("inf")), "Invalid price: expected a finite decimal value"),
        (V("OK", 1e29), "Invalid price: expected a finite decimal value"),
        (V("OK", 1.0, compare_at_price=float("-inf")),
         "Invalid compare_at_price: expected a finite decimal value"),
    ],
)
def test_unconvertible_prices_win_over_every_domain_rule(products, variant, text):
    with pytest.raises(ValueError) as info:
        products.create("", variants=[V("bad sku"), variant])
    assert str(info.value) == text
    assert products.count() == 0


def test_variants_argument_kinds(products):
    assert products.create("A", variants=[]).status == "draft"
    assert products.create("B", variants=None).status == "draft"
    products.create("C", variants=(V("C-1"),))
    assert products.get_variant_by_sku("C-1") is not None
    for bad in ("C-2", V("C-3"), [V("C-4"), CreateOrderItemInput("x", "y", 1, 1.0)], [None]):
        with pytest.raises(TypeError) as info:
            products.create("D", variants=bad)
        if has_notes:
            assert info.value.__notes__ == ["while processing 'variants'"]
    assert products.count() == 3


def test_input_objects_are_copied_and_a_failed_creation_stores_nothing(products):
    variant = V("E-1", 5.0)
    with pytest.raises(RuntimeError) as info:
        products.create("E", variants=[variant, variant])
    assert str(info.value) == "Failed to create product: Duplicate SKU: E-1"
    assert products.count() == 0 and products.get_variant_by_sku("E-1") is None
    def rewrite(first):
        first.sku = "E-2"
        first.price = 7.0

    products.create("E", variants=RewritingSequence([variant, V("E-3", 6.0)], rewrite))
    assert (variant.sku, variant.price) == ("E-2", 7.0)
    assert products.get_variant_by_sku("E-1").price == 5.0
    assert products.get_variant_by_sku("E-2") is None


def test_duplicates_are_refused_with_the_storage_text(products):
    products.create("Tee", variants=[V("TEE-S")])
    with pytest.raises(RuntimeError) as info:
        products.create("TEE")
    assert str(info.value) == "Failed to create product: Duplicate product slug: tee"
    with pytest.raises(RuntimeError) as info:
        products.create("Other", variants=[V("TEE-S")])
    assert str(info.value) == "Failed to create product: Duplicate SKU: TEE-S"
    assert products.count() == 1


def test_get_by_id(products):
    created = products.create("Tee")
    assert products.get(created.id.upper()).id == created.id
    assert products.get(str(uuid.uuid4())) is None
    with pytest.raises(ValueError) as info:
        products.get("tee")
    assert str(info.value) == "Invalid UUID"


def test_list_pages_at_500_and_neither_shows_archived_products(tmp_path):
    path = str(tmp_path / "store.db")
    products = Commerce(path).products
    names = [f"Product {i:03d}" for i in range(502)]
    made = {name: products.create(name) for name in reversed(names)}
    with sqlite3.connect(path) as db:
        db.execute("UPDATE products SET status = 'archived' WHERE name = 'Product 000'")
    assert [p.name for p in products.list()] == names[1:501]
    assert products.count() == 501
    assert products.get(made["Product 000"].id).status == "archived"


def test_method_signatures_and_docs():
    expected = {
        "create": ("($self, name, description=None, variants=None)", "Create a new product."),
        "get": ("($self, id)", "Get a product by ID."),
        "get_variant_by_sku": ("($self, sku)", "Get a product variant by SKU."),
        "list": ("($self)", "List all products."),
        "count": ("($self)", "Count products."),
    }
    assert Products.__doc__ == "Product catalog operations."
    for name, (signature, summary) in expected.items():
        method = getattr(Products, name)
        assert method.__text_signature__ == signature
        assert method.__doc__.splitlines()[0] == summary
    assert "    variants: List of CreateProductVariantInput (optional)" in Products.create.__doc__
    assert Product.__doc__ == "Product data returned from operations."
    assert ProductVariant.__doc__ == "Product variant data."
