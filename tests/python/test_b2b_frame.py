"""The call frame of the B2B and integration classes: signatures, docstrings, argument kinds."""

import sys

import pytest

import veltrane_embedded as ve
from frame_checks import (ID, UUID_FORMS, check_poisoned_lock, check_store_classes, needs_hooks,
                          out_of_range_test, raised, signature_test)
from veltrane_embedded import Commerce

has_notes = sys.version_info >= (3, 11)

# (class, method, text signature, docstring after the signature)
METHODS = [
    (ve.Channels, "is_supported", "($self)",
     "Whether the channels backend is available on this engine build."),
    (ve.Channels, "create",
     "($self, name, channel_type, integration=None, default_warehouse_id=None, tags=None, "
     "metadata=None)",
     "Create a channel.\n\n`channel_type` is one of sales_channel, fulfillment_channel,\n"
     "end_to_end_channel and cannot be changed afterwards."),
    (ve.Channels, "get", "($self, id)", "Get a channel by ID, or `None` when it does not exist."),
    (ve.Channels, "update",
     "($self, id, name=None, integration=None, status=None, default_warehouse_id=None, "
     "tags=None, metadata=None)",
     "Update a channel (PATCH semantics; omitted fields are preserved)."),
    (ve.Channels, "list",
     "($self, channel_type=None, status=None, integration=None, api_locked=None, limit=None, "
     "offset=None)",
     "List channels matching the given filters."),
    (ve.Channels, "delete", "($self, id)", "Soft-delete a channel."),
    (ve.Channels, "set_lock", "($self, id, locked)",
     "Lock or unlock a channel against external mutations."),
    (ve.Channels, "sync_products", "($self, id, items)",
     "Bulk upsert/delete channel SKU mappings. Returns the affected count."),
    (ve.Channels, "list_product_mappings", "($self, id)", "List a channel's SKU mappings."),
    (ve.Companies, "is_supported", "($self)",
     "Whether the companies backend is available on this engine build."),
    (ve.Companies, "create",
     "($self, name, reference=None, email=None, phone=None, currency=None, "
     "payment_terms_days=None, tags=None, metadata=None)",
     "Create a company."),
    (ve.Companies, "get", "($self, id)", "Get a company by ID."),
    (ve.Companies, "update",
     "($self, id, name=None, reference=None, email=None, phone=None, currency=None, "
     "payment_terms_days=None, status=None, tags=None, metadata=None)",
     "Update a company (partial update; omitted fields are unchanged)."),
    (ve.Companies, "list", "($self, status=None, search=None, limit=None, offset=None)",
     "List companies matching the filter."),
    (ve.Companies, "delete", "($self, id)", "Delete a company."),
    (ve.Companies, "list_addresses", "($self, id)", "List a company's shipping addresses."),
    (ve.Companies, "list_price_overrides", "($self, id)",
     "List a company's product price overrides."),
    (ve.Companies, "create_contact",
     "($self, first_name, last_name=None, email=None, phone=None, title=None, "
     "company_ids=None)",
     "Create a contact linked to one or more companies."),
    (ve.Companies, "get_contact", "($self, id)", "Get a contact by ID."),
    (ve.Companies, "list_contacts", "($self, company_id)", "List contacts for a company."),
    (ve.PriceLevels, "is_supported", "($self)",
     "Whether the price-levels backend is available on this engine build."),
    (ve.PriceLevels, "create",
     "($self, name, code, description=None, adjustment_type=None, adjustment_value=None, "
     "currency=None)",
     "Create a price level. `adjustment_type` is none, percentage_discount,\nor "
     "percentage_markup; `adjustment_value` is a percentage as an exact\ndecimal string "
     "(e.g. \"10\" for 10%)."),
    (ve.PriceLevels, "get", "($self, id)", "Get a price level by ID."),
    (ve.PriceLevels, "update",
     "($self, id, name=None, description=None, adjustment_type=None, adjustment_value=None, "
     "is_active=None)",
     "Update a price level (partial)."),
    (ve.PriceLevels, "list", "($self, is_active=None, limit=None, offset=None)",
     "List price levels matching the filter."),
    (ve.PriceLevels, "delete", "($self, id)", "Delete a price level and its entries."),
    (ve.PriceLevels, "set_entry", "($self, id, product_id, price)",
     "Upsert a per-product fixed price entry (exact decimal string)."),
    (ve.PriceLevels, "delete_entry", "($self, id, product_id)", "Remove a per-product entry."),
    (ve.PriceLevels, "list_entries", "($self, id)", "List per-product entries for a level."),
    (ve.PriceSchedules, "is_supported", "($self)",
     "Whether the price-schedules backend is available on this engine build."),
    (ve.PriceSchedules, "create",
     "($self, name, code=None, currency=None, starts_at=None, ends_at=None, priority=0)",
     "Create a price schedule."),
    (ve.PriceSchedules, "get", "($self, id)", "Get a price schedule by ID."),
    (ve.PriceSchedules, "update",
     "($self, id, name=None, code=None, starts_at=None, ends_at=None, is_active=None, "
     "priority=None)",
     "Update a price schedule (partial)."),
    (ve.PriceSchedules, "list", "($self, is_active=None, limit=None, offset=None)",
     "List price schedules matching the filter."),
    (ve.PriceSchedules, "delete", "($self, id)", "Delete a price schedule and its entries."),
    (ve.PriceSchedules, "set_entry", "($self, id, product_id, price)",
     "Upsert a per-product scheduled price (exact decimal string)."),
    (ve.PriceSchedules, "delete_entry", "($self, id, product_id)", "Remove a per-product entry."),
    (ve.PriceSchedules, "list_entries", "($self, id)", "List per-product entries for a schedule."),
    (ve.PriceSchedules, "resolve_price", "($self, product_id, at=None)",
     "Resolve the effective scheduled price for a product at an instant\n(`at` is an RFC 3339 "
     "timestamp; defaults to now). Returns an exact\ndecimal string, or None when no schedule "
     "applies."),
    (ve.IntegrationMappings, "is_supported", "($self)",
     "Whether the integration-mappings backend is available on this engine build."),
    (ve.IntegrationMappings, "create",
     "($self, integration, mapping_group, field_name, external_value, internal_value)",
     "Create an integration mapping."),
    (ve.IntegrationMappings, "get", "($self, id)", "Get an integration mapping by ID."),
    (ve.IntegrationMappings, "update", "($self, id, internal_value=None, is_active=None)",
     "Update an integration mapping (partial)."),
    (ve.IntegrationMappings, "list",
     "($self, integration=None, mapping_group=None, field_name=None, is_active=None, "
     "limit=None, offset=None)",
     "List integration mappings matching the filter."),
    (ve.IntegrationMappings, "delete", "($self, id)", "Delete an integration mapping."),
    (ve.IntegrationMappings, "bulk_upsert", "($self, items)",
     "Bulk upsert mappings; returns the number of rows affected as a string."),
    (ve.IntegrationMappings, "resolve",
     "($self, integration, mapping_group, field_name, external_value)",
     "Resolve the internal value for an external value."),
    (ve.IntegrationFieldMappings, "is_supported", "($self)",
     "Whether the integration field-mappings backend is available on this engine build."),
    (ve.IntegrationFieldMappings, "create",
     "($self, integration_account, mapping_group, source_field, destination_field, "
     "template=None, transform=None, fallback=None)",
     "Create a field mapping.\n\n`transform` is one of none, uppercase, lowercase, trim "
     "(defaults to none)."),
    (ve.IntegrationFieldMappings, "get", "($self, id)", "Get a field mapping by ID."),
    (ve.IntegrationFieldMappings, "update",
     "($self, id, destination_field=None, template=None, transform=None, fallback=None, "
     "is_active=None)",
     "Update a field mapping (partial)."),
    (ve.IntegrationFieldMappings, "list",
     "($self, integration_account=None, mapping_group=None, source_field=None, "
     "is_active=None, limit=None, offset=None)",
     "List field mappings matching the filter."),
    (ve.IntegrationFieldMappings, "delete", "($self, id)", "Delete a field mapping."),
    (ve.IntegrationFieldMappings, "bulk_create", "($self, items)",
     "Bulk create field mappings; returns the number of rows affected."),
    (ve.IntegrationFieldMappings, "bulk_delete", "($self, ids)",
     "Bulk delete field mappings by ID; returns the number of rows affected."),
    (ve.IntegrationFieldMappings, "distinct_groups", "($self, integration_account)",
     "Distinct mapping groups for an integration account."),
    (ve.Purgatory, "is_supported", "($self)",
     "Whether the purgatory backend is available on this engine build."),
    (ve.Purgatory, "ingest",
     "($self, external_order_id, items, channel_id=None, external_status=None, metadata=None)",
     "Ingest an external order into purgatory."),
    (ve.Purgatory, "get", "($self, id)", "Get a purgatory order by ID."),
    (ve.Purgatory, "list", "($self, channel_id=None, is_posted=None, limit=None, offset=None)",
     "List purgatory orders."),
    (ve.Purgatory, "map_line",
     "($self, id, line_id, product_id=None, ignore_item=None, non_physical=None)",
     "Map a staged line to a product and/or toggle its flags."),
    (ve.Purgatory, "post", "($self, id)", "Post the order out of purgatory."),
    (ve.Purgatory, "delete", "($self, id)", "Delete a purgatory order."),
    (ve.PrintStations, "is_supported", "($self)",
     "Whether the print-stations backend is available on this engine build."),
    (ve.PrintStations, "pair", "($self, name, printers=None)",
     "Pair a new station, returning the station and its one-time token."),
    (ve.PrintStations, "list_stations", "($self)", "List paired stations."),
    (ve.PrintStations, "get_station", "($self, id)", "Get a station by ID."),
    (ve.PrintStations, "revoke_station", "($self, id)", "Revoke a station's pairing token."),
    (ve.PrintStations, "enqueue_job",
     "($self, station_id, payload, printer_name=None, payload_kind=None)",
     "Enqueue a print job to a station. `payload_kind` is zpl (default) or pdf."),
    (ve.PrintStations, "next_job", "($self, station_id)",
     "Pick up the next queued job for a station."),
    (ve.PrintStations, "complete_job", "($self, job_id, success)",
     "Mark a job printed (success) or failed."),
    (ve.PrintStations, "list_jobs", "($self, station_id, status=None, limit=None, offset=None)",
     "List jobs for a station. `status` is queued, picked_up, printed or failed."),
]

CLASS_DOCS = {
    ve.Channels: "Sales / fulfillment channel operations. Enums cross as snake_case strings,\n"
                 "metadata as JSON strings, timestamps as RFC3339 strings.",
    ve.Companies: "B2B company (account) operations. Money is exchanged as exact decimal\n"
                  "strings, timestamps as RFC 3339 strings, enums as snake_case strings.",
    ve.PriceLevels: "Price level operations. Money is exchanged as exact decimal strings,\n"
                    "enums as snake_case strings.",
    ve.PriceSchedules: "Price schedule operations. Money is exchanged as exact decimal strings,\n"
                       "timestamps as RFC 3339 strings.",
    ve.IntegrationMappings: "Integration mapping operations: translate external system values "
                            "into\ncanonical internal values for a given integration and mapping "
                            "group.",
    ve.IntegrationFieldMappings: "Integration field-mapping operations. Enums cross as "
                                 "snake_case strings,\ntimestamps as RFC3339 strings.",
    ve.Purgatory: "Purgatory (order ingestion staging) operations. Quantities are exchanged as\n"
                  "exact decimal strings, metadata as JSON strings, timestamps as RFC3339.",
    ve.PrintStations: "Print station operations (paired agents + print job queue).\nIDs are UUID "
                      "strings, timestamps RFC3339, enums snake_case strings.",
}

PROPERTIES = {
    "channels": ve.Channels, "companies": ve.Companies, "price_levels": ve.PriceLevels,
    "price_schedules": ve.PriceSchedules, "integration_mappings": ve.IntegrationMappings,
    "integration_field_mappings": ve.IntegrationFieldMappings, "purgatory": ve.Purgatory,
    "print_stations": ve.PrintStations,
}


@pytest.fixture
def store():
    return Commerce(":memory:")


test_signatures_and_docstrings = signature_test(METHODS)


def test_every_method_is_listed_and_every_class_is_supported(store):
    check_store_classes(store, PROPERTIES, METHODS, CLASS_DOCS)
    for name in PROPERTIES:
        assert getattr(store, name).is_supported() is True


SYNC = ve.ChannelProductSyncItem
MAPPING = ve.CreateIntegrationMappingInput("i", "g", "f", "e", "v")


@pytest.mark.parametrize("call, param", [
    (lambda s: s.channels.list(api_locked=1), "api_locked"),
    (lambda s: s.channels.set_lock(ID, locked=1), "locked"),
    (lambda s: s.print_stations.complete_job(ID, success=1), "success"),
    (lambda s: s.channels.create("c", "sales_channel", tags="a"), "tags"),
    (lambda s: s.channels.sync_products(ID, items="a"), "items"),
    (lambda s: s.channels.sync_products(ID, items=[SYNC("a"), {"channel_sku": "b"}]), "items"),
    (lambda s: s.print_stations.pair("p", printers="a"), "printers"),
    (lambda s: s.print_stations.pair("p", printers=["a", 1]), "printers"),
    (lambda s: s.integration_field_mappings.bulk_delete(ids=ID), "ids"),
    (lambda s: s.integration_mappings.bulk_upsert(items=[MAPPING, {}]), "items"),
    (lambda s: s.companies.create_contact("A", company_ids=ID), "company_ids"),
    (lambda s: s.companies.create("A", payment_terms_days=1.5), "payment_terms_days"),
    (lambda s: s.price_levels.set_entry(ID, ID, price=1.5), "price"),
    (lambda s: s.price_levels.create("L", "C", adjustment_value=10.0), "adjustment_value"),
    (lambda s: s.price_schedules.create("S", priority=None), "priority"),
    (lambda s: s.integration_mappings.create("i", "g", "f", "e", None), "internal_value"),
    (lambda s: s.purgatory.ingest("E", [ve.IngestLineItemInput("S", "1")], is_posted=True), None),
    (lambda s: s.purgatory.ingest("E", [ve.IngestLineItemInput("S", "1"), ("S", "1")]), "items"),
])
def test_wrong_kinds_are_type_errors_and_store_nothing(store, call, param):
    error = raised(TypeError, lambda: call(store))
    if has_notes and param:
        assert error.__notes__ == [f"while processing '{param}'"]
    assert store.channels.list() == [] and store.print_stations.list_stations() == []
    assert store.integration_mappings.list() == [] and store.purgatory.list() == []


def test_a_str_for_a_list_has_the_binding_text(store):
    assert str(raised(TypeError, lambda: store.companies.create("A", tags="x"))) == \
        "Can't extract `str` to `Vec`"
    error = raised(TypeError, lambda: store.purgatory.ingest("E", [{}]))
    assert str(error) == "'dict' object is not an instance of 'IngestLineItemInput'"


test_integers_out_of_range = out_of_range_test([
    lambda s: s.channels.list(limit=-1),
    lambda s: s.companies.list(offset=2**32),
    lambda s: s.price_levels.list(limit=-1),
    lambda s: s.price_schedules.list(limit=-1),
    lambda s: s.integration_mappings.list(limit=-1),
    lambda s: s.integration_field_mappings.list(offset=-1),
    lambda s: s.purgatory.list(limit=-1),
    lambda s: s.print_stations.list_jobs(ID, limit=-1),
    lambda s: s.companies.create("A", payment_terms_days=2**31),
    lambda s: s.price_schedules.create("S", priority=2**31),
    lambda s: s.price_schedules.update(ID, priority=-2**31 - 1),
])


@pytest.mark.parametrize("form", UUID_FORMS)
def test_uuid_forms_find_the_record(store, form):
    channel = store.channels.create("Web", "sales_channel")
    assert store.channels.get(form(channel.id)).id == channel.id
    mapping = store.integration_mappings.create("i", "g", "f", "e", "v")
    assert store.integration_mappings.get(form(mapping.id)).id == mapping.id


def test_api_objects_share_the_store(store):
    created = store.channels.create("Web", "sales_channel")
    assert store.channels.get(created.id).name == "Web"
    assert store.channels is not store.channels


@needs_hooks
def test_a_poisoned_lock_refuses_every_call_after_the_argument_kinds(store):
    channels, stations = store.channels, store.print_stations
    channels.create("Web", "sales_channel")
    check_poisoned_lock(store, [
        channels.is_supported, lambda: channels.get("not a uuid"), channels.list,
        lambda: stations.pair("p"), lambda: store.purgatory.delete(ID)])
    raised(TypeError, lambda: channels.list(api_locked=1))
    assert Commerce(":memory:").channels.list() == []
