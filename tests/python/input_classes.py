"""The input classes as their users see them: signature, docstring, fields and kinds.

Kinds: text, opt_text, float, opt_float, i32, opt_i32, opt_u32, i64, bool, opt_bool, texts.
"""

from dataclasses import dataclass, field

EXACT = "Exact decimal string"


@dataclass
class InputClass:
    signature: str
    doc: str
    fields: list  # (name, kind) in field order
    settable: bool = True
    field_docs: dict = field(default_factory=dict)


INPUT_CLASSES = {
    "CreateOrderItemInput": InputClass(
        "(sku, name, quantity, unit_price, product_id=None, variant_id=None)",
        "Input for creating an order item.",
        [("sku", "text"), ("name", "text"), ("quantity", "i32"), ("unit_price", "float"),
         ("product_id", "opt_text"), ("variant_id", "opt_text")],
    ),
    "CreateProductVariantInput": InputClass(
        "(sku, price, name=None, compare_at_price=None)",
        "Input for creating a product variant.",
        [("sku", "text"), ("name", "opt_text"), ("price", "float"),
         ("compare_at_price", "opt_float")],
    ),
    "CartAddress": InputClass(
        "(first_name, last_name, line1, city, postal_code, country, company=None, line2=None, "
        "state=None, phone=None, email=None)",
        "Cart address data.",
        [("first_name", "text"), ("last_name", "text"), ("company", "opt_text"),
         ("line1", "text"), ("line2", "opt_text"), ("city", "text"), ("state", "opt_text"),
         ("postal_code", "text"), ("country", "text"), ("phone", "opt_text"),
         ("email", "opt_text")],
        settable=False,
    ),
    "AddCartItemInput": InputClass(
        "(sku, name, quantity, unit_price, product_id=None, variant_id=None, description=None, "
        "image_url=None, original_price=None, weight=None, requires_shipping=None)",
        "Input for adding a cart item.",
        [("sku", "text"), ("name", "text"), ("quantity", "i32"), ("unit_price", "float"),
         ("product_id", "opt_text"), ("variant_id", "opt_text"), ("description", "opt_text"),
         ("image_url", "opt_text"), ("original_price", "opt_float"), ("weight", "opt_float"),
         ("requires_shipping", "opt_bool")],
    ),
    "CaptureStockLineInput": InputClass(
        "(product_id, sku, quantity_on_hand, quantity_available, location=None)",
        "A line on a capture-stock-snapshot request. Quantities are exact decimal\nstrings.",
        [("product_id", "text"), ("sku", "text"), ("quantity_on_hand", "text"),
         ("quantity_available", "text"), ("location", "opt_text")],
        field_docs={"quantity_on_hand": EXACT, "quantity_available": EXACT},
    ),
    "CreateReturnItemInput": InputClass(
        "(order_item_id, quantity)",
        "Input for creating a return item.",
        [("order_item_id", "text"), ("quantity", "i32")],
    ),
    "CycleCountLineInput": InputClass(
        "(sku, expected_quantity, lot_id=None)",
        "Input for an expected cycle count line.",
        [("sku", "text"), ("expected_quantity", "text"), ("lot_id", "opt_text")],
        field_docs={"expected_quantity": EXACT},
    ),
    "RecordCycleCountLineInput": InputClass(
        "(sku, counted_quantity, lot_id=None)",
        "Input for recording a physical count against a line.",
        [("sku", "text"), ("counted_quantity", "text"), ("lot_id", "opt_text")],
        field_docs={"counted_quantity": EXACT},
    ),
    "TransferOrderItemInput": InputClass(
        "(product_id, quantity)",
        "A line on a create-transfer-order request. Quantities are exact decimal\nstrings.",
        [("product_id", "text"), ("quantity", "text")],
        field_docs={"quantity": EXACT},
    ),
    "InboundShipmentItemInput": InputClass(
        "(product_id, sku, quantity_expected)",
        "A line on a create-inbound-shipment request. Quantities are exact decimal\nstrings.",
        [("product_id", "text"), ("sku", "text"), ("quantity_expected", "text")],
        field_docs={"quantity_expected": EXACT},
    ),
    "ShippingCondition": InputClass(
        "(rate, min_weight=None, max_weight=None, min_price=None, max_price=None)",
        "A conditional rate tier on a zone shipping method. Money and weight values\n"
        "are exact decimal strings.",
        [("min_weight", "opt_text"), ("max_weight", "opt_text"), ("min_price", "opt_text"),
         ("max_price", "opt_text"), ("rate", "text")],
        settable=False,
        field_docs={"min_weight": EXACT, "max_weight": EXACT, "min_price": EXACT,
                    "max_price": EXACT, "rate": EXACT},
    ),
    "SupplierSkuBulkItemInput": InputClass(
        "(product_id, sku, unit_cost=None)",
        "A single item in a bulk supplier-SKU upsert, keyed by internal product.",
        [("product_id", "text"), ("sku", "text"), ("unit_cost", "opt_text")],
        field_docs={"unit_cost": EXACT},
    ),
    "VendorReturnItemInput": InputClass(
        "(product_id, quantity, unit_cost, reason=None)",
        "A line on a create-vendor-return request. Quantities and money are exact\n"
        "decimal strings; `reason` is one of defective, overage, wrong_item, other.",
        [("product_id", "text"), ("quantity", "text"), ("unit_cost", "text"),
         ("reason", "opt_text")],
        field_docs={"quantity": EXACT, "unit_cost": EXACT,
                    "reason": "Snake-case reason: defective, overage, wrong_item, other"},
    ),
    "SetExchangeRateInput": InputClass(
        "(base_currency, quote_currency, rate, source=None)",
        "Input for setting an exchange rate.",
        [("base_currency", "text"), ("quote_currency", "text"), ("rate", "float"),
         ("source", "opt_text")],
    ),
    "PerformanceObligationInput": InputClass(
        "(description, allocated_amount, recognition_method, standalone_selling_price=None, "
        "recognition_start=None, recognition_end=None)",
        "Input for a performance obligation under a revenue contract.",
        [("description", "text"), ("allocated_amount", "text"),
         ("recognition_method", "text"), ("standalone_selling_price", "opt_text"),
         ("recognition_start", "opt_text"), ("recognition_end", "opt_text")],
        field_docs={
            "allocated_amount":
                "Exact decimal string; obligations must sum to the transaction price",
            "recognition_method": "point_in_time, ratable_over_time, milestone",
            "standalone_selling_price": EXACT,
            "recognition_start": "ISO date (YYYY-MM-DD); required for ratable_over_time",
            "recognition_end": "ISO date (YYYY-MM-DD); required for ratable_over_time",
        },
    ),
    "SegmentRuleInput": InputClass(
        "(field, operator, value)",
        "A segment rule (field/operator/value) passed to create/update.",
        [("field", "text"), ("operator", "text"), ("value", "text")],
        field_docs={"operator": "One of: eq, neq, gt, gte, lt, lte, contains, in, between, "
                                "starts_with,\nends_with"},
    ),
    "LoyaltyTierInput": InputClass(
        "(name, min_points=0, multiplier=1.0, perks=...)",
        "",
        [("name", "text"), ("min_points", "i64"), ("multiplier", "float"), ("perks", "texts")],
    ),
    "ChannelProductSyncItem": InputClass(
        "(channel_sku, product_id=None, internal_sku=None, delete=False)",
        "One item in a bulk channel product sync request.\n\nSet `delete=True` to remove the "
        "mapping for `channel_sku` instead of\nupserting it.",
        [("channel_sku", "text"), ("product_id", "opt_text"), ("internal_sku", "opt_text"),
         ("delete", "bool")],
    ),
    "CreateIntegrationMappingInput": InputClass(
        "(integration, mapping_group, field_name, external_value, internal_value)",
        "Input for creating an integration mapping (used with `bulk_upsert`).",
        [("integration", "text"), ("mapping_group", "text"), ("field_name", "text"),
         ("external_value", "text"), ("internal_value", "text")],
    ),
    "NewIntegrationFieldMapping": InputClass(
        "(integration_account, mapping_group, source_field, destination_field, template=None, "
        "transform=None, fallback=None)",
        "A field mapping to create, used for bulk creation.",
        [("integration_account", "text"), ("mapping_group", "text"), ("source_field", "text"),
         ("destination_field", "text"), ("template", "opt_text"), ("transform", "opt_text"),
         ("fallback", "opt_text")],
        field_docs={"transform": "Snake-case transform: none, uppercase, lowercase, trim"},
    ),
    "IngestLineItemInput": InputClass(
        "(external_sku, quantity, product_id=None)",
        "Input for one ingested order line.",
        [("external_sku", "text"), ("quantity", "text"), ("product_id", "opt_text")],
        field_docs={"external_sku": "SKU as received from the external channel.",
                    "quantity": EXACT,
                    "product_id": "Optional pre-resolved product mapping (UUID)."},
    ),
    "CustomFieldDefinitionInput": InputClass(
        "(key, field_type, required=False, list=False, description=None)",
        "Input for defining a custom field in a type schema.",
        [("key", "text"), ("field_type", "text"), ("required", "bool"), ("list", "bool"),
         ("description", "opt_text")],
    ),
    "FraudSignalInput": InputClass(
        "(signal_type, score, details)",
        "One fraud signal to submit with an assessment.\n\n`signal_type` is a snake_case "
        "string: velocity_spike, address_mismatch,\nhigh_value_first_order, geo_ip_anomaly, "
        "bin_country_mismatch,\ndevice_fingerprint, proxy_vpn, disposable_email, "
        "payment_retries,\nunusual_time. `score` is a confidence in the range 0.0 - 1.0.",
        [("signal_type", "text"), ("score", "float"), ("details", "text")],
        settable=False,
    ),
    "SearchFieldInput": InputClass(
        "(field_name, weight, tokenizer=None, enabled=None)",
        "A searchable field passed to create/update.",
        [("field_name", "text"), ("weight", "float"), ("tokenizer", "opt_text"),
         ("enabled", "opt_bool")],
        field_docs={"tokenizer": "One of: standard, ngram, edge, keyword"},
    ),
    "FacetConfigInput": InputClass(
        "(field_name, display_name, facet_type=None, sort_order=None, max_values=None)",
        "A facet configuration passed to create/update.",
        [("field_name", "text"), ("display_name", "text"), ("facet_type", "opt_text"),
         ("sort_order", "opt_i32"), ("max_values", "opt_u32")],
        field_docs={"facet_type": "One of: value, range, hierarchical"},
    ),
    "SynonymGroupInput": InputClass(
        "(canonical, synonyms)",
        "A synonym group passed to create/update.",
        [("canonical", "text"), ("synonyms", "texts")],
    ),
    "BoostRuleInput": InputClass(
        "(field, value_match, boost_factor)",
        "A relevance boost rule passed to create/update.",
        [("field", "text"), ("value_match", "text"), ("boost_factor", "float")],
    ),
}

# One value of each kind, and a second one for reassignment.
SAMPLES = {
    "text": ("some text", "other text"),
    "float": (2.5, -0.75),
    "i32": (7, -2147483648),
    "i64": (2**40, -(2**63)),
    "opt_u32": (4000000000, 0),
    "bool": (True, False),
    "texts": (["a", "b"], ["c"]),
}


def base_kind(kind):
    return kind[4:] if kind.startswith("opt_") and kind != "opt_u32" else kind


def sample(kind, which=0):
    return SAMPLES[base_kind(kind)][which]


def parameters(spec):
    """(name, default text or None) of each constructor parameter, in order."""
    result = []
    for item in spec.signature.strip("()").split(", "):
        name, _, default = item.partition("=")
        result.append((name, default or None))
    return result


def required_arguments(spec):
    kinds = dict(spec.fields)
    return {name: sample(kinds[name]) for name, default in parameters(spec) if default is None}
