// Custom object storage: types with their field schema, and records validated against them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/models/custom_object.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

// Writers run in a plain "BEGIN IMMEDIATE" transaction without retry; a busy store fails the
// call after the connection's busy time-out.
class CustomObjectRepository {
 public:
  explicit CustomObjectRepository(std::shared_ptr<ConnectionPool> pool,
                                  const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::CustomObjectType create_type(const core::NewCustomObjectType& input);
  std::optional<core::CustomObjectType> get_type(const base::Uuid& id);
  std::optional<core::CustomObjectType> get_type_by_handle(const std::string& handle);
  core::CustomObjectType update_type(const base::Uuid& id,
                                     const core::CustomObjectTypeUpdate& update);
  // By handle; at most 1000 (100 by default).
  std::vector<core::CustomObjectType> list_types(const core::CustomObjectTypeFilter& filter);
  // Deletes the type's records with it.
  void delete_type(const base::Uuid& id);

  core::CustomObject create_object(const core::NewCustomObject& input);
  std::optional<core::CustomObject> get_object(const base::Uuid& id);
  std::optional<core::CustomObject> get_object_by_handle(const std::string& type_handle,
                                                         const std::string& handle);
  core::CustomObject update_object(const base::Uuid& id, const core::CustomObjectUpdate& update);
  // Newest first; at most 1000 (100 by default).
  std::vector<core::CustomObject> list_objects(const core::CustomObjectFilter& filter);
  void delete_object(const base::Uuid& id);

 private:
  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

// The field schema as stored: compact, five members per field in fixed order.
std::string custom_fields_to_json(const std::vector<core::CustomFieldDefinition>& fields);
core::CustomObjectType read_custom_object_type_row(const Statement& row);
core::CustomObject read_custom_object_row(const Statement& row);

}  // namespace veltrane::db
