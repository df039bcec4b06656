// Input classes of B2B and integrations: channel product sync items, integration mappings and
// field mappings, ingested order lines.
#pragma once

#include <optional>
#include <string>

#include "python/binding/class_def.h"

namespace veltrane::python {

struct ChannelProductSyncItem {
  std::string channel_sku;
  std::optional<std::string> product_id;
  std::optional<std::string> internal_sku;
  bool remove = false;  // Python's `delete`
  static ClassDef py_class;
};

struct CreateIntegrationMappingInput {
  std::string integration;
  std::string mapping_group;
  std::string field_name;
  std::string external_value;
  std::string internal_value;
  static ClassDef py_class;
};

struct NewIntegrationFieldMapping {
  std::string integration_account;
  std::string mapping_group;
  std::string source_field;
  std::string destination_field;
  std::optional<std::string> template_text;  // Python's `template`
  std::optional<std::string> transform;
  std::optional<std::string> fallback;
  static ClassDef py_class;
};

struct IngestLineItemInput {
  std::string external_sku;
  std::string quantity;
  std::optional<std::string> product_id;
  static ClassDef py_class;
};

}  // namespace veltrane::python
