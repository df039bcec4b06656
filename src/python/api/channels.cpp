/*
 * Exposes channel records to Python as the Channels class. Each bound function turns Python
 * strings into engine types (UUIDs, enums, JSON), calls the store's backend, and converts results
 * back with channel_to_py or channel_mapping_to_py. The get, list, delete, lock and mapping calls
 * parse their ids first and only then call backend.require on the channels feature before using
 * the channels repository, so a malformed id is reported ahead of an unsupported backend. Create,
 * update and sync_products instead pass the whole backend to the embedded facade functions. The
 * kChannelsMethods table binds each function under its Python signature and docstring.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "db/repos/channels.h"
#include "embedded/facade/b2b.h"
#include "python/api/b2b.h"
#include "python/binding/frame.h"
#include "python/inputs/integrations.h"
#include "python/records/b2b.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

// Feature flag that the repository-path functions pass to backend.require and that is_supported
// passes to supports.
constexpr auto kFeature = db::Feature::kChannels;

// Parses an id argument, labelling any parse error with "channel"; every id-taking function here
// calls it before touching the backend.
base::Uuid channel_id(const std::string& text) {
  return parse_uuid_arg(text, "channel");
}

// Converts a whole repository result list element by element with channel_to_py, keeping the order
// the repository returned.
std::vector<Channel> channels_to_py(std::vector<core::Channel> channels) {
  return each_to_py<Channel>(std::move(channels), &channel_to_py);
}

// Asks the backend with supports rather than require, so Python can test for the feature before
// calling the other methods.
bool is_supported(const Channels& api) {
  return api.store().backend().supports(kFeature);
}

// All fields are parsed or moved into CreateChannel before the facade call, so an unknown
// channel_type, a bad warehouse id or invalid metadata JSON raises before anything is written.
// When tags or metadata is None, that field keeps its default in CreateChannel.
Channel create(const Channels& api, std::string name, std::string channel_type,
               std::optional<std::string> integration,
               std::optional<std::string> default_warehouse_id,
               std::optional<std::vector<std::string>> tags, std::optional<std::string> metadata) {
  core::CreateChannel input;
  input.channel_type = parse_enum_text<core::ChannelType>(channel_type, "Invalid channel type: ");
  input.default_warehouse_id =
      parse_optional_uuid_arg(default_warehouse_id, "default_warehouse_id");
  if (metadata) input.metadata = parse_json_arg(*metadata, "metadata");
  input.name = std::move(name);
  input.integration = std::move(integration);
  if (tags) input.tags = std::move(*tags);
  return channel_to_py(embedded::channels_create(api.store().backend(), std::move(input)));
}

// Returns None via optional_to_py when the repository finds no row for a well-formed id; a
// malformed id raises instead.
std::optional<Channel> get(const Channels& api, std::string id) {
  const base::Uuid key = channel_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return optional_to_py<Channel>(backend.channels().get(key), &channel_to_py);
}

// Each std::optional left empty stays empty in UpdateChannel, which is how omitted fields are told
// apart. Unlike create, tags is moved in as an optional, so None and an empty list reach
// UpdateChannel as different values.
Channel update(const Channels& api, std::string id, std::optional<std::string> name,
               std::optional<std::string> integration, std::optional<std::string> status,
               std::optional<std::string> default_warehouse_id,
               std::optional<std::vector<std::string>> tags, std::optional<std::string> metadata) {
  const base::Uuid key = channel_id(id);
  core::UpdateChannel input;
  if (status) {
    input.status = parse_enum_text<core::ChannelStatus>(*status, "Invalid channel status: ");
  }
  input.default_warehouse_id =
      parse_optional_uuid_arg(default_warehouse_id, "default_warehouse_id");
  if (metadata) input.metadata = parse_json_arg(*metadata, "metadata");
  input.name = std::move(name);
  input.integration = std::move(integration);
  input.tags = std::move(tags);
  return channel_to_py(embedded::channels_update(api.store().backend(), key, std::move(input)));
}

// The enum filters are parsed only when given, so an invalid status raises before the backend is
// asked. limit and offset are copied unchanged, with None left as an empty optional.
std::vector<Channel> list(const Channels& api, std::optional<std::string> channel_type,
                          std::optional<std::string> status, std::optional<std::string> integration,
                          std::optional<bool> api_locked, std::optional<std::uint32_t> limit,
                          std::optional<std::uint32_t> offset) {
  core::ChannelFilter filter;
  if (channel_type) {
    filter.channel_type =
        parse_enum_text<core::ChannelType>(*channel_type, "Invalid channel type: ");
  }
  if (status) {
    filter.status = parse_enum_text<core::ChannelStatus>(*status, "Invalid channel status: ");
  }
  filter.integration = std::move(integration);
  filter.api_locked = api_locked;
  filter.limit = limit;
  filter.offset = offset;
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return channels_to_py(backend.channels().list(filter));
}

// Returns None to Python. As elsewhere, the id is parsed before the feature check.
void delete_channel(const Channels& api, std::string id) {
  const base::Uuid key = channel_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  backend.channels().delete_channel(key);
}

// Returns the channel as the repository's set_lock reports it after the change, not the state
// before it.
Channel set_lock(const Channels& api, std::string id, bool locked) {
  const base::Uuid key = channel_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return channel_to_py(backend.channels().set_lock(key, locked));
}

std::uint64_t sync_products(const Channels& api, std::string id,
                            std::vector<ChannelProductSyncItem> items) {
  const base::Uuid key = channel_id(id);
  std::vector<core::ChannelProductSyncItem> entries;
  entries.reserve(items.size());
  // In list order, so the first unreadable product id decides and nothing is written.
  for (ChannelProductSyncItem& item : items) {
    core::ChannelProductSyncItem entry;
    entry.product_id = parse_optional_uuid_arg(item.product_id, "product_id");
    entry.channel_sku = std::move(item.channel_sku);
    entry.internal_sku = std::move(item.internal_sku);
    entry.delete_mapping = item.remove;
    entries.push_back(std::move(entry));
  }
  return embedded::channels_sync_products(api.store().backend(), key, std::move(entries));
}

// Lists the mappings of one channel, identified by its parsed id, each converted with
// channel_mapping_to_py.
std::vector<ChannelProductMapping> list_product_mappings(const Channels& api, std::string id) {
  const base::Uuid key = channel_id(id);
  const db::DatabaseBackend& backend = api.store().backend();
  backend.require(kFeature);
  return each_to_py<ChannelProductMapping>(backend.channels().list_product_mappings(key),
                                           &channel_mapping_to_py);
}

// Each entry pairs a function with its text signature and docstring, plus a short operation name.
// is_supported is the only entry without one.
constexpr MethodDef kChannelsMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the channels backend is available on this engine build.">(),
    api_method<&create,
               "create($self, name, channel_type, integration=None, default_warehouse_id=None, "
               "tags=None, metadata=None)\n--\n\n"
               "Create a channel.\n\n"
               "`channel_type` is one of sales_channel, fulfillment_channel,\n"
               "end_to_end_channel and cannot be changed afterwards.",
               "create channel">(),
    api_method<&get,
               "get($self, id)\n--\n\n"
               "Get a channel by ID, or `None` when it does not exist.",
               "get channel">(),
    api_method<&update,
               "update($self, id, name=None, integration=None, status=None, "
               "default_warehouse_id=None, tags=None, metadata=None)\n--\n\n"
               "Update a channel (PATCH semantics; omitted fields are preserved).",
               "update channel">(),
    api_method<&list,
               "list($self, channel_type=None, status=None, integration=None, api_locked=None, "
               "limit=None, offset=None)\n--\n\n"
               "List channels matching the given filters.",
               "list channels">(),
    api_method<&delete_channel, "delete($self, id)\n--\n\nSoft-delete a channel.",
               "delete channel">(),
    api_method<&set_lock,
               "set_lock($self, id, locked)\n--\n\n"
               "Lock or unlock a channel against external mutations.",
               "set channel lock">(),
    api_method<&sync_products,
               "sync_products($self, id, items)\n--\n\n"
               "Bulk upsert/delete channel SKU mappings. Returns the affected count.",
               "sync channel products">(),
    api_method<&list_product_mappings,
               "list_product_mappings($self, id)\n--\n\n"
               "List a channel's SKU mappings.",
               "list channel product mappings">(),
};

}  // namespace

// Registers the class under the Python name Channels, with the class docstring and the method
// table above.
constinit ClassDef Channels::py_class = module_made_class<Channels>(
    "Channels",
    "Sales / fulfillment channel operations. Enums cross as snake_case strings,\n"
    "metadata as JSON strings, timestamps as RFC3339 strings.",
    kChannelsMethods);

}  // namespace veltrane::python
