/*
 * Binds return processing to a Python class. Creation goes through the embedded facade together
 * with the store's event bus. Approving and rejecting share decide, which reads the return before
 * and after the change and publishes the events itself. get, list and count only read. Reasons the
 * store does not know become kOther instead of failing.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "core/enums/enum_text.h"
#include "core/events/commerce_event.h"
#include "db/backend.h"
#include "db/repos/returns.h"
#include "embedded/facade/returns.h"
#include "python/api/logistics.h"
#include "python/binding/frame.h"
#include "python/inputs/logistics.h"
#include "python/records/logistics.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

namespace ev = core::events;

// Any wording the store does not know, spaces around a known one included, is kept as "other"
// rather than refusing the customer's request.
core::ReturnReason reason_of(const std::string& text) {
  return match_enum_arg<core::ReturnReason>(text, EnumFold::kUnicode)
      .value_or(core::ReturnReason::kOther);
}

Return create(const Returns& api, std::string order_id, std::string reason,
              std::vector<CreateReturnItemInput> items, std::optional<std::string> reason_details,
              std::optional<std::string> idempotency_key) {
  core::CreateReturn input;
  // The order ID is read before the reason and the items, so a bad order ID is refused first; the
  // reason itself can never fail.
  input.order_id = parse_uuid_arg(order_id, "order", UuidFault::kOmitted);
  input.reason = reason_of(reason);
  input.items.reserve(items.size());
  for (const CreateReturnItemInput& item : items) {
    // Each item's quantity is passed unchanged, and the third field is left empty.
    input.items.push_back(core::CreateReturnItem{
        parse_uuid_arg(item.order_item_id, "order_item_id", UuidFault::kOmitted), item.quantity,
        std::nullopt});
  }
  input.reason_details = std::move(reason_details);
  // The idempotency key is forwarded unchanged and stays absent when not passed.
  input.idempotency_key = std::move(idempotency_key);
  auto& store = api.store();
  // The event bus is handed to the facade along with the backend.
  return return_to_py(embedded::returns_create(store.backend(), store.event_bus(), input));
}

std::optional<Return> get(const Returns& api, std::string id) {
  return optional_to_py<Return>(
      api.store().backend().returns().get(parse_uuid_arg(id, "", UuidFault::kOmitted)),
      &return_to_py);
}

// The status change is announced first, then the decision itself; both carry the time the
// store stamped on the return.
template <class Decision, class Change>
core::Return decide(const Returns& api, const std::string& id, Change change, Decision announce) {
  const base::Uuid return_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  auto& store = api.store();
  auto returns = store.backend().returns();
  // Read before the change so the old status is known. If the return is not found, no
  // status-change event is sent, but the decision is still announced.
  const std::optional<core::Return> before = returns.get(return_id);
  // If the change throws, nothing is published.
  core::Return after = change(returns, return_id);
  // A status-change event is sent only when the status differs; a decision that leaves the status
  // as it was sends only the announcement.
  if (before && before->status != after.status) {
    store.event_bus().publish(ev::ReturnStatusChanged{.return_id = after.id,
                                                      .from_status = before->status,
                                                      .to_status = after.status,
                                                      .timestamp = after.updated_at});
  }
  // Built from the stored return after the change, so the event carries the store's order ID and
  // update time.
  store.event_bus().publish(announce(after));
  return after;
}

Return approve(const Returns& api, std::string id) {
  return return_to_py(decide(
      api, id, [](auto& returns, const base::Uuid& rid) { return returns.approve(rid); },
      [](const core::Return& r) {
        return ev::ReturnApproved{
            .return_id = r.id, .order_id = r.order_id, .timestamp = r.updated_at};
      }));
}

Return reject(const Returns& api, std::string id, std::string reason) {
  // reason is captured by reference in both lambdas; both run inside decide, before reject
  // returns.
  return return_to_py(decide(
      api, id,
      [&reason](auto& returns, const base::Uuid& rid) { return returns.reject(rid, reason); },
      [&reason](const core::Return& r) {
        return ev::ReturnRejected{
            .return_id = r.id, .order_id = r.order_id, .reason = reason, .timestamp = r.updated_at};
      }));
}

std::vector<Return> list(const Returns& api) {
  return each_to_py<Return>(api.store().backend().returns().list(core::ReturnFilter{}),
                            &return_to_py);
}

std::int64_t count(const Returns& api) {
  // Counts with an empty filter, matching list, which also sets no criteria.
  return api.store().backend().returns().count(core::ReturnFilter{});
}

constexpr MethodDef kReturnsMethods[] = {
    api_method<&create,
               "create($self, order_id, reason, items, reason_details=None, "
               "idempotency_key=None)\n--\n\n"
               "Create a new return request.\n\n"
               "Args:\n"
               "    order_id: Order UUID\n"
               "    reason: Return reason (defective, not_as_described, wrong_item, etc.)\n"
               "    items: List of CreateReturnItemInput\n"
               "    reason_details: Additional details (optional)\n\n"
               "Returns:\n"
               "    Return: The created return",
               "create return">(),
    api_method<&get,
               "get($self, id)\n--\n\n"
               "Get a return by ID.\n\n"
               "Args:\n"
               "    id: Return UUID\n\n"
               "Returns:\n"
               "    Return or None if not found",
               "get return">(),
    api_method<&approve,
               "approve($self, id)\n--\n\n"
               "Approve a return request.\n\n"
               "Args:\n"
               "    id: Return UUID\n\n"
               "Returns:\n"
               "    Return: The approved return",
               "approve return">(),
    api_method<&reject,
               "reject($self, id, reason)\n--\n\n"
               "Reject a return request.\n\n"
               "Args:\n"
               "    id: Return UUID\n"
               "    reason: Rejection reason\n\n"
               "Returns:\n"
               "    Return: The rejected return",
               "reject return">(),
    api_method<&list,
               "list($self)\n--\n\n"
               "List all returns.\n\n"
               "Returns:\n"
               "    List[Return]: All returns",
               "list returns">(),
    api_method<&count,
               "count($self)\n--\n\n"
               "Count returns.\n\n"
               "Returns:\n"
               "    int: Number of returns",
               "count returns">(),
};

}  // namespace

constinit ClassDef Returns::py_class =
    module_made_class<Returns>("Returns", "Return processing operations.", kReturnsMethods);

}  // namespace veltrane::python
