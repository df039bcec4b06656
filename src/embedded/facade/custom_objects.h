// The custom-object operations of the facade: each storage write is announced after it
// succeeds. Updates announce the parts the caller asked to change (not a comparison with the
// stored values) and stay silent when nothing was asked; deletes look the record up first so
// the announcement can name it. Callers hold the store mutex. A failed call publishes nothing.
#pragma once

#include <string>
#include <vector>

#include "core/models/custom_object.h"
#include "db/backend.h"
#include "embedded/events/event_bus.h"

namespace veltrane::embedded {

// "display_name", "description", "fields", for the members given, in that order.
std::vector<std::string> custom_type_changes(const core::CustomObjectTypeUpdate& update);
// "handle", "owner" (either owner member), "values", for the members given, in that order.
std::vector<std::string> custom_object_changes(const core::CustomObjectUpdate& update);

core::CustomObjectType custom_objects_create_type(const db::DatabaseBackend& backend,
                                                  EventBus& events,
                                                  const core::NewCustomObjectType& input);
core::CustomObjectType custom_objects_update_type(const db::DatabaseBackend& backend,
                                                  EventBus& events, const base::Uuid& id,
                                                  const core::CustomObjectTypeUpdate& update);
// The type's records go with it, unannounced.
void custom_objects_delete_type(const db::DatabaseBackend& backend, EventBus& events,
                                const base::Uuid& id);

core::CustomObject custom_objects_create_object(const db::DatabaseBackend& backend,
                                                EventBus& events,
                                                const core::NewCustomObject& input);
core::CustomObject custom_objects_update_object(const db::DatabaseBackend& backend,
                                                EventBus& events, const base::Uuid& id,
                                                const core::CustomObjectUpdate& update);
void custom_objects_delete_object(const db::DatabaseBackend& backend, EventBus& events,
                                  const base::Uuid& id);

}  // namespace veltrane::embedded
