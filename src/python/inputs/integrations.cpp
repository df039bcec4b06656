/*
 * Defines the Python field tables and signature docstrings of the four integration input classes.
 * Each table entry ties a struct member to its Python attribute name and, for some, a short doc.
 * Each docstring begins with a signature block: the name, the parameters, then "\n--\n\n". Two
 * Python names, delete and template, are C++ keywords, so their members carry other names and the
 * table maps between them.
 */
#include "python/inputs/integrations.h"

#include "python/binding/classes.h"

namespace veltrane::python {
namespace {

constexpr FieldDef kChannelProductSyncItemFields[] = {
    settable_field<&ChannelProductSyncItem::channel_sku>("channel_sku"),
    settable_field<&ChannelProductSyncItem::product_id>("product_id"),
    settable_field<&ChannelProductSyncItem::internal_sku>("internal_sku"),
    settable_field<&ChannelProductSyncItem::remove>("delete"),
};

constexpr FieldDef kCreateIntegrationMappingInputFields[] = {
    settable_field<&CreateIntegrationMappingInput::integration>("integration"),
    settable_field<&CreateIntegrationMappingInput::mapping_group>("mapping_group"),
    settable_field<&CreateIntegrationMappingInput::field_name>("field_name"),
    settable_field<&CreateIntegrationMappingInput::external_value>("external_value"),
    settable_field<&CreateIntegrationMappingInput::internal_value>("internal_value"),
};

constexpr FieldDef kNewIntegrationFieldMappingFields[] = {
    settable_field<&NewIntegrationFieldMapping::integration_account>("integration_account"),
    settable_field<&NewIntegrationFieldMapping::mapping_group>("mapping_group"),
    settable_field<&NewIntegrationFieldMapping::source_field>("source_field"),
    settable_field<&NewIntegrationFieldMapping::destination_field>("destination_field"),
    settable_field<&NewIntegrationFieldMapping::template_text>("template"),
    settable_field<&NewIntegrationFieldMapping::transform>(
        "transform", "Snake-case transform: none, uppercase, lowercase, trim"),
    settable_field<&NewIntegrationFieldMapping::fallback>("fallback"),
};

constexpr FieldDef kIngestLineItemInputFields[] = {
    settable_field<&IngestLineItemInput::external_sku>(
        "external_sku", "SKU as received from the external channel."),
    settable_field<&IngestLineItemInput::quantity>("quantity", "Exact decimal string"),
    settable_field<&IngestLineItemInput::product_id>(
        "product_id", "Optional pre-resolved product mapping (UUID)."),
};

}  // namespace

// Only channel_sku is required: product_id and internal_sku default to None, and delete=False is a
// kFalse default that matches remove's false initializer.
constinit ClassDef ChannelProductSyncItem::py_class =
    input_class<ChannelProductSyncItem,
                "ChannelProductSyncItem(channel_sku, product_id=None, internal_sku=None, "
                "delete=False)\n--\n\n"
                "One item in a bulk channel product sync request.\n\n"
                "Set `delete=True` to remove the mapping for `channel_sku` instead of\n"
                "upserting it.",
                kChannelProductSyncItemFields>();

// No defaults, so required equals all five parameters.
constinit ClassDef CreateIntegrationMappingInput::py_class =
    input_class<CreateIntegrationMappingInput,
                "CreateIntegrationMappingInput(integration, mapping_group, field_name, "
                "external_value, internal_value)\n--\n\n"
                "Input for creating an integration mapping (used with `bulk_upsert`).",
                kCreateIntegrationMappingInputFields>();

// Four required parameters, then three None defaults for the optional members; the signature names
// the parameter template, not template_text.
constinit ClassDef NewIntegrationFieldMapping::py_class =
    input_class<NewIntegrationFieldMapping,
                "NewIntegrationFieldMapping(integration_account, mapping_group, source_field, "
                "destination_field, template=None, transform=None, fallback=None)\n--\n\n"
                "A field mapping to create, used for bulk creation.",
                kNewIntegrationFieldMappingFields>();

// quantity is a string rather than a number; its field doc asks for exact decimal text.
constinit ClassDef IngestLineItemInput::py_class =
    input_class<IngestLineItemInput,
                "IngestLineItemInput(external_sku, quantity, product_id=None)\n--\n\n"
                "Input for one ingested order line.",
                kIngestLineItemInputFields>();

}  // namespace veltrane::python
