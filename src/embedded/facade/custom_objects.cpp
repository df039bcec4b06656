/*
 * Creates, updates and deletes custom object types and objects through the repository, publishing
 * a matching event. Updates list the fields they set before calling the repository and publish
 * only when that list is non-empty. Deletes fetch the record first so the event can carry its id
 * and handle, and publish only when it existed. Create and update events take their timestamps
 * from the stored record; delete events use the default clock.
 */
#include "embedded/facade/custom_objects.h"

#include <optional>
#include <utility>

#include "base/clock.h"
#include "core/events/commerce_event.h"
#include "db/repos/custom_objects.h"

namespace veltrane::embedded {
namespace {

namespace ev = core::events;

}  // namespace

// Lists only fields present in the update. Values are not compared, so setting a field to its
// current value still counts as a change.
std::vector<std::string> custom_type_changes(const core::CustomObjectTypeUpdate& update) {
  std::vector<std::string> changes;
  if (update.display_name) changes.emplace_back("display_name");
  if (update.description) changes.emplace_back("description");
  if (update.fields) changes.emplace_back("fields");
  return changes;
}

std::vector<std::string> custom_object_changes(const core::CustomObjectUpdate& update) {
  std::vector<std::string> changes;
  if (update.handle) changes.emplace_back("handle");
  // Either owner part maps to one "owner" entry: an update setting only owner_id yields {"owner"}.
  if (update.owner_type || update.owner_id) changes.emplace_back("owner");
  if (update.values) changes.emplace_back("values");
  return changes;
}

core::CustomObjectType custom_objects_create_type(const db::DatabaseBackend& backend,
                                                  EventBus& events,
                                                  const core::NewCustomObjectType& input) {
  core::CustomObjectType type = backend.custom_objects().create_type(input);
  events.publish(ev::CustomObjectTypeCreated{
      .type_id = type.id, .handle = type.handle, .timestamp = type.created_at});
  return type;
}

core::CustomObjectType custom_objects_update_type(const db::DatabaseBackend& backend,
                                                  EventBus& events, const base::Uuid& id,
                                                  const core::CustomObjectTypeUpdate& update) {
  // Worked out before the call; if update_type throws, nothing is published.
  std::vector<std::string> changes = custom_type_changes(update);
  core::CustomObjectType type = backend.custom_objects().update_type(id, update);
  // An update that sets no field still reaches the repository but publishes nothing.
  if (!changes.empty()) {
    events.publish(ev::CustomObjectTypeUpdated{.type_id = type.id,
                                               .handle = type.handle,
                                               .fields_changed = std::move(changes),
                                               .timestamp = type.updated_at});
  }
  return type;
}

void custom_objects_delete_type(const db::DatabaseBackend& backend, EventBus& events,
                                const base::Uuid& id) {
  db::CustomObjectRepository repository = backend.custom_objects();
  // The lookup must come before the delete, because afterwards the record is gone. If it was
  // absent, delete_type still runs and the event is skipped.
  std::optional<core::CustomObjectType> found = repository.get_type(id);
  repository.delete_type(id);
  if (found) {
    events.publish(ev::CustomObjectTypeDeleted{.type_id = found->id,
                                               .handle = found->handle,
                                               .timestamp = base::default_clock().now()});
  }
}

core::CustomObject custom_objects_create_object(const db::DatabaseBackend& backend,
                                                EventBus& events,
                                                const core::NewCustomObject& input) {
  core::CustomObject object = backend.custom_objects().create_object(input);
  events.publish(ev::CustomObjectCreated{.object_id = object.id,
                                         .type_handle = object.type_handle,
                                         .owner_type = object.owner_type,
                                         .owner_id = object.owner_id,
                                         .timestamp = object.created_at});
  return object;
}

core::CustomObject custom_objects_update_object(const db::DatabaseBackend& backend,
                                                EventBus& events, const base::Uuid& id,
                                                const core::CustomObjectUpdate& update) {
  // The same order as for types: changes first, then the repository call, then the publish only if
  // the list is non-empty.
  std::vector<std::string> changes = custom_object_changes(update);
  core::CustomObject object = backend.custom_objects().update_object(id, update);
  if (!changes.empty()) {
    events.publish(ev::CustomObjectUpdated{.object_id = object.id,
                                           .type_handle = object.type_handle,
                                           .fields_changed = std::move(changes),
                                           .timestamp = object.updated_at});
  }
  return object;
}

void custom_objects_delete_object(const db::DatabaseBackend& backend, EventBus& events,
                                  const base::Uuid& id) {
  db::CustomObjectRepository repository = backend.custom_objects();
  // The object is read before deletion so the event can carry its id and type_handle.
  std::optional<core::CustomObject> found = repository.get_object(id);
  repository.delete_object(id);
  if (found) {
    events.publish(ev::CustomObjectDeleted{.object_id = found->id,
                                           .type_handle = found->type_handle,
                                           .timestamp = base::default_clock().now()});
  }
}

}  // namespace veltrane::embedded
