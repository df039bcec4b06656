/*
 * Binds revenue-contract operations to Python as methods of the RevenueRecognition class. Each
 * function turns its string arguments into core values (UUIDs, decimals, ISO dates, snake_case
 * enums), reaches the store's backend, and converts the result into a Python record. Contract
 * creation, listing and updates go through the embedded facade. Reads, schedules and recognition
 * call the backend's revenue_recognition repository directly, after require(kFeature). recognize
 * publishes events on the store's event bus, and update_contract hands that bus to the facade. The
 * method table at the end ties each function to its Python signature, docstring and a short label.
 */
#include "python/api/revenue_recognition.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/events/commerce_event.h"
#include "core/models/revenue_recognition.h"
#include "db/backend.h"
#include "db/repos/revenue_recognition.h"
#include "embedded/facade/revenue_recognition.h"
#include "python/binding/errors.h"
#include "python/binding/frame.h"
#include "python/inputs/finance.h"
#include "python/records/finance.h"
#include "python/records/sales.h"
#include "python/values/conversions.h"
#include "python/values/readers.h"

namespace veltrane::python {
namespace {

namespace ev = core::events;
// Feature flag probed by is_supported and demanded by require() before each direct repository
// call.
constexpr db::Feature kFeature = db::Feature::kRevenueRecognition;

// Shared by list_contracts and update_contract, so both convert a status name the same way and
// give the same message when it does not match.
core::RevenueContractStatus status_arg(const std::string& text) {
  return enum_arg_or<core::RevenueContractStatus>(text, "Invalid revenue contract status");
}

// Lets an omitted date stay omitted: a missing string becomes nullopt without parsing, so only a
// supplied value can fail, and the error carries the argument's name.
std::optional<base::Date> optional_date_arg(const std::optional<std::string>& text,
                                            std::string_view name) {
  if (!text) return std::nullopt;
  return parse_date_arg(*text, name);
}

// Byte for byte; only a ratable obligation reads its dates.
core::RecognitionMethod recognition_method_arg(const PerformanceObligationInput& item) {
  core::RecognitionMethod method;
  if (item.recognition_method == "point_in_time") {
    method.kind = core::RecognitionMethod::Kind::kPointInTime;
  } else if (item.recognition_method == "milestone") {
    method.kind = core::RecognitionMethod::Kind::kMilestone;
  } else if (item.recognition_method == "ratable_over_time") {
    // Both bounds must be present before either is parsed, so a ratable obligation without
    // recognition_end is refused for that reason even when its recognition_start is malformed.
    if (!item.recognition_start) {
      throw ArgumentError("ratable_over_time requires recognition_start");
    }
    if (!item.recognition_end) throw ArgumentError("ratable_over_time requires recognition_end");
    method.kind = core::RecognitionMethod::Kind::kRatableOverTime;
    method.start = parse_date_arg(*item.recognition_start, "recognition_start");
    method.end = parse_date_arg(*item.recognition_end, "recognition_end");
  } else {
    // An empty string also lands here, as does any spelling that differs from the three names.
    throw ArgumentError(
        "Invalid recognition method (expected point_in_time, ratable_over_time, or milestone)");
  }
  return method;
}

// Adapts the repository's optional schedule to a Python-side optional, moving the schedule into
// the converter when present.
std::optional<RevenueSchedule> optional_schedule(std::optional<core::RevenueSchedule> schedule) {
  if (!schedule) return std::nullopt;
  return revenue_schedule_to_py(std::move(*schedule));
}

// Probes without throwing, so Python code can branch on availability before calling the methods
// that require the feature.
bool is_supported(const RevenueRecognition& api) {
  return api.store().backend().supports(kFeature);
}

RevenueContract create_contract(const RevenueRecognition& api, std::string customer_id,
                                std::string transaction_price, std::string effective_date,
                                std::vector<PerformanceObligationInput> obligations,
                                std::optional<std::string> contract_number,
                                std::optional<std::string> order_id,
                                std::optional<std::string> invoice_id,
                                std::optional<std::string> currency) {
  // Arguments are parsed in this order: customer, currency, each obligation, order, invoice,
  // price, date. When several are malformed, the first in this sequence decides the error. No
  // require() is made here; the backend goes to the embedded facade as is.
  core::CreateRevenueContract input;
  input.customer_id = parse_uuid_arg(customer_id, "customer", UuidFault::kOmitted);
  // Currency is set only when given; otherwise the input keeps its default.
  if (currency) input.currency = parse_currency_arg(*currency, CurrencyRefusal::kBare);
  input.obligations.reserve(obligations.size());
  // The Python inputs are taken by value, so each description can be moved out rather than copied.
  for (PerformanceObligationInput& item : obligations) {
    core::PerformanceObligationInput obligation;
    // standalone_selling_price is optional per obligation, while allocated_amount is always
    // parsed, so every obligation must carry an allocated amount.
    if (item.standalone_selling_price) {
      obligation.standalone_selling_price =
          parse_decimal_arg(*item.standalone_selling_price, "standalone_selling_price");
    }
    obligation.allocated_amount = parse_decimal_arg(item.allocated_amount, "allocated_amount");
    obligation.recognition_method = recognition_method_arg(item);
    obligation.description = std::move(item.description);
    input.obligations.push_back(std::move(obligation));
  }
  input.order_id = parse_optional_uuid_arg(order_id, "order_id");
  input.invoice_id = parse_optional_uuid_arg(invoice_id, "invoice_id");
  input.transaction_price = parse_decimal_arg(transaction_price, "transaction_price");
  input.effective_date = parse_date_arg(effective_date, "effective_date");
  input.contract_number = std::move(contract_number);
  return revenue_contract_to_py(
      embedded::revenue_recognition_create_contract(api.store().backend(), input));
}

std::optional<RevenueContract> get_contract(const RevenueRecognition& api, std::string id) {
  // The UUID is parsed before the feature check, so a malformed id is reported even on a build
  // without the feature.
  const base::Uuid contract_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  api.store().backend().require(kFeature);
  std::optional<core::RevenueContract> contract =
      api.store().backend().revenue_recognition().get_contract(contract_id);
  // A missing contract comes back as None rather than as an error.
  if (!contract) return std::nullopt;
  return revenue_contract_to_py(std::move(*contract));
}

std::vector<RevenueContract> list_contracts(
    const RevenueRecognition& api, std::optional<std::string> customer_id,
    std::optional<std::string> order_id, std::optional<std::string> invoice_id,
    std::optional<std::string> status, std::optional<std::string> effective_from,
    std::optional<std::string> effective_to, std::optional<std::string> search,
    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
  // Every filter field is optional: an omitted argument leaves its field unset, and status is only
  // converted when supplied.
  core::RevenueContractFilter filter;
  filter.customer_id = parse_optional_uuid_arg(customer_id, "customer_id");
  filter.order_id = parse_optional_uuid_arg(order_id, "order_id");
  filter.invoice_id = parse_optional_uuid_arg(invoice_id, "invoice_id");
  if (status) filter.status = status_arg(*status);
  filter.effective_from = optional_date_arg(effective_from, "effective_from");
  filter.effective_to = optional_date_arg(effective_to, "effective_to");
  filter.search = std::move(search);
  // limit and offset pass through unchanged; no bounds are checked here.
  filter.limit = limit;
  filter.offset = offset;
  return each_to_py<RevenueContract>(
      embedded::revenue_recognition_list_contracts(api.store().backend(), filter),
      &revenue_contract_to_py);
}

RevenueContract update_contract(const RevenueRecognition& api, std::string id,
                                std::optional<std::string> order_id,
                                std::optional<std::string> invoice_id,
                                std::optional<std::string> status,
                                std::optional<std::string> effective_date) {
  const base::Uuid contract_id = parse_uuid_arg(id, "", UuidFault::kOmitted);
  core::UpdateRevenueContract input;
  if (status) input.status = status_arg(*status);
  input.order_id = parse_optional_uuid_arg(order_id, "order_id");
  input.invoice_id = parse_optional_uuid_arg(invoice_id, "invoice_id");
  input.effective_date = optional_date_arg(effective_date, "effective_date");
  // Unlike create and list, update hands the facade the store's event bus as well as the backend.
  return revenue_contract_to_py(embedded::revenue_recognition_update_contract(
      api.store().backend(), api.store().event_bus(), contract_id, input));
}

std::vector<PerformanceObligation> list_obligations(const RevenueRecognition& api,
                                                    std::string contract_id) {
  const base::Uuid id = parse_uuid_arg(contract_id, "", UuidFault::kOmitted);
  api.store().backend().require(kFeature);
  return performance_obligations_to_py_list(
      api.store().backend().revenue_recognition().list_obligations(id));
}

RevenueSchedule generate_schedule(const RevenueRecognition& api, std::string obligation_id) {
  const base::Uuid id = parse_uuid_arg(obligation_id, "", UuidFault::kOmitted);
  api.store().backend().require(kFeature);
  return revenue_schedule_to_py(api.store().backend().revenue_recognition().generate_schedule(id));
}

std::optional<RevenueSchedule> get_schedule(const RevenueRecognition& api,
                                            std::string obligation_id) {
  const base::Uuid id = parse_uuid_arg(obligation_id, "", UuidFault::kOmitted);
  api.store().backend().require(kFeature);
  // Unlike generate_schedule this only reads, so an obligation without a schedule yields None.
  return optional_schedule(api.store().backend().revenue_recognition().get_schedule(id));
}

// Announces what this call's own transaction recognised, and the contract when this call is the
// one that completed it, so that callers racing on one obligation announce each amount and each
// completion once.
RevenueSchedule recognize(const RevenueRecognition& api, std::string obligation_id,
                          std::string through) {
  // Both arguments are parsed before the feature check, the obligation id first.
  const base::Uuid id = parse_uuid_arg(obligation_id, "", UuidFault::kOmitted);
  const base::Date date = parse_date_arg(through, "through");
  api.store().backend().require(kFeature);
  // One repository call returns the amount recognised now, the resulting schedule, and the
  // completed contract when there is one. Both events below are built only from this result.
  db::RevenueRecognitionRepository::Recognition done =
      api.store().backend().revenue_recognition().recognize(id, date);
  // A call that recognised nothing publishes no RevenueRecognized event. total_recognized sums
  // every schedule entry in recognised status, so it can exceed done.amount when earlier calls
  // already recognised entries.
  if (done.amount > base::Decimal()) {
    api.store().event_bus().publish(ev::RevenueRecognized{
        .obligation_id = id,
        .amount = done.amount,
        .total_recognized =
            revenue_entries_total(done.schedule, core::RevenueEntryStatus::kRecognized),
        .timestamp = base::default_clock().now()});
  }
  // The completion is published after the amount event, so a listener sees the last amount before
  // the contract's completion.
  if (done.completed) {
    embedded::revenue_recognition_recognize_publish(api.store().event_bus(), *done.completed);
  }
  return revenue_schedule_to_py(std::move(done.schedule));
}

// Each entry pairs a function with its Python text signature (the part before the "--" line) and
// docstring. The trailing string, absent for is_supported, is a short label for the operation.
constexpr MethodDef kRevenueRecognitionMethods[] = {
    api_method<&is_supported,
               "is_supported($self)\n--\n\n"
               "Whether the revenue-recognition backend is available on this engine build.">(),
    api_method<&create_contract,
               "create_contract($self, customer_id, transaction_price, effective_date, "
               "obligations, contract_number=None, order_id=None, invoice_id=None, "
               "currency=None)\n--\n\n"
               "Create a revenue contract with its performance obligations.",
               "create revenue contract">(),
    api_method<&get_contract,
               "get_contract($self, id)\n--\n\n"
               "Get a revenue contract (with obligations) by ID.",
               "get revenue contract">(),
    api_method<&list_contracts,
               "list_contracts($self, customer_id=None, order_id=None, invoice_id=None, "
               "status=None, effective_from=None, effective_to=None, search=None, limit=None, "
               "offset=None)\n--\n\n"
               "List revenue contracts matching the filter.",
               "list revenue contracts">(),
    api_method<&update_contract,
               "update_contract($self, id, order_id=None, invoice_id=None, status=None, "
               "effective_date=None)\n--\n\n"
               "Update a revenue contract (status transitions are guarded).",
               "update revenue contract">(),
    api_method<&list_obligations,
               "list_obligations($self, contract_id)\n--\n\n"
               "List the performance obligations under a contract.",
               "list obligations">(),
    api_method<&generate_schedule,
               "generate_schedule($self, obligation_id)\n--\n\n"
               "Generate and persist the recognition schedule for an obligation.",
               "generate schedule">(),
    api_method<&get_schedule,
               "get_schedule($self, obligation_id)\n--\n\n"
               "Get the persisted recognition schedule for an obligation, if generated.",
               "get schedule">(),
    api_method<&recognize,
               "recognize($self, obligation_id, through)\n--\n\n"
               "Recognize deferred entries with a period start on or before `through`\n"
               "(ISO date, YYYY-MM-DD).",
               "recognize revenue">(),
};

}  // namespace

// constinit forces the class definition to be built during constant initialisation from the method
// table, so it is ready before any dynamic initialisation runs.
constinit ClassDef RevenueRecognition::py_class = module_made_class<RevenueRecognition>(
    "RevenueRecognition",
    "Revenue recognition (ASC 606) operations. Money is exchanged as exact\n"
    "decimal strings; dates as ISO strings; enums as snake_case strings.",
    kRevenueRecognitionMethods);

}  // namespace veltrane::python
