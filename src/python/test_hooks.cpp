#include "db/repos/accounts_payable.h"
#include "db/repos/customers.h"
#include "db/repos/lots.h"
#include "db/repos/purchase_orders.h"
#include "db/repos/receiving.h"
#include "python/test_hooks.h"

#include "python/api/sync_runtime.h"

#ifdef VELTRANE_TEST_HOOKS

#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/decimal.h"
#include "base/json_value.h"
#include "base/waiting.h"
#include "base/time.h"
#include "base/uuid.h"
#include "core/enums/enum_text.h"
#include "core/enums/promotion.h"
#include "core/errors.h"
#include "core/events/commerce_event.h"
#include "core/models/accounts_payable.h"
#include "core/models/fulfillment.h"
#include "core/models/lot.h"
#include "core/models/purchase_order.h"
#include "core/models/receiving.h"
#include "core/models/warehouse.h"
#include "core/money.h"
#include "db/database.h"
#include "db/fork_safety.h"
#include "db/pool.h"
#include "db/repo_support.h"
#include "db/repos/fulfillment.h"
#include "db/repos/hybrid_search.h"
#include "db/repos/vector_kernels.h"
#include "db/repos/warehouse.h"
#include "db/sqlite_error.h"
#include "embedded/events/webhook_dispatcher.h"
#include "python/api/commerce.h"
#include "python/api/operations.h"
#include "python/binding/classes.h"
#include "python/binding/frame.h"
#include "python/binding/py_ref.h"
#include "python/binding/shared_state.h"
#include "python/inputs/sales.h"
#include "python/records/tax.h"
#include "python/values/readers.h"
#include "python/values/value_forms.h"

#endif

namespace veltrane::python {

#ifndef VELTRANE_TEST_HOOKS

bool add_test_hooks(PyObject*) {
  return true;
}

#else

namespace {

// A record with an attribute of every value form, built by probe_record.
struct ProbeLine {
  std::string label;
  base::Decimal quantity;
  static ClassDef py_class;
};

struct ProbeRecord {
  base::Uuid id;
  base::Timestamp created_at;
  base::Date day;
  base::Decimal amount;
  base::Decimal exact;
  std::int32_t count = 0;
  std::uint64_t sequence = 0;
  bool active = false;
  std::optional<std::string> note;
  std::optional<base::Decimal> discount;
  base::json::Value data;
  core::CurrencyCode currency;
  core::PromotionType promotion_type = core::PromotionType::kPercentageOff;
  std::vector<ProbeLine> lines;
  std::optional<CartAddress> address;
  static ClassDef py_class;
};

constexpr FieldDef kProbeLineFields[] = {
    field<&ProbeLine::label>("label"),
    field<&ProbeLine::quantity, form::DecimalText>("quantity"),
};

constexpr FieldDef kProbeRecordFields[] = {
    field<&ProbeRecord::id>("id"),
    field<&ProbeRecord::created_at>("created_at"),
    field<&ProbeRecord::day>("day"),
    field<&ProbeRecord::amount, form::DecimalFloat>("amount", "Money in float form"),
    field<&ProbeRecord::exact, form::DecimalText>("exact", "Exact decimal string"),
    field<&ProbeRecord::count>("count"),
    field<&ProbeRecord::sequence>("sequence"),
    field<&ProbeRecord::active>("active"),
    field<&ProbeRecord::note>("note"),
    field<&ProbeRecord::discount, form::Optional<form::DecimalFloat> >("discount"),
    field<&ProbeRecord::data>("data"),
    field<&ProbeRecord::currency>("currency"),
    field<&ProbeRecord::promotion_type, form::Enum<core::PromotionType, EnumStyle::kText> >(
        "promotion_type"),
    field<&ProbeRecord::promotion_type, form::Enum<core::PromotionType, EnumStyle::kLowerName> >(
        "promotion_type_lower"),
    field<&ProbeRecord::promotion_type, form::Enum<core::PromotionType, EnumStyle::kName> >(
        "promotion_type_name"),
    field<&ProbeRecord::lines>("lines"),
    field<&ProbeRecord::address>("address"),
};

}  // namespace

constinit ClassDef ProbeLine::py_class = record_class<ProbeLine, kProbeLineFields>("_ProbeLine");

constinit ClassDef ProbeRecord::py_class = record_class<ProbeRecord, kProbeRecordFields>(
    "_ProbeRecord", "A record with an attribute of every value form.",
    &text_form<ProbeRecord, kProbeRecordFields,
               "_ProbeRecord(id='{}', amount={} {}, count={}, sequence={}, type={})", "id",
               "amount", "currency", "count", "sequence", "promotion_type">);

namespace {

ProbeRecord probe_record(std::string id, std::string created_at, std::string day, Amount amount,
                         std::string exact, std::int32_t count, std::uint64_t sequence, bool active,
                         std::string data, std::string currency, std::string promotion_type,
                         std::vector<std::string> line_quantities, std::optional<std::string> note,
                         std::optional<Amount> discount, std::optional<CartAddress> address) {
  std::vector<ProbeLine> lines;
  for (std::size_t i = 0; i < line_quantities.size(); ++i) {
    lines.push_back(ProbeLine{"line " + std::to_string(i + 1),
                              parse_decimal_arg(line_quantities[i], "quantity")});
  }
  auto code = core::parse_currency_code(currency);
  if (!code) throw ArgumentError("Invalid currency");
  return ProbeRecord{parse_uuid_arg(id, "id"),
                     *parse_optional_timestamp_arg(created_at, "created_at"),
                     parse_date_arg(day, "day"),
                     decimal_from_py_float(amount, "amount"),
                     parse_decimal_arg(exact, "exact"),
                     count,
                     sequence,
                     active,
                     std::move(note),
                     opt_decimal_from_py_float(discount, "discount"),
                     parse_json_arg(data, "data"),
                     *code,
                     parse_promotion_type(promotion_type),
                     std::move(lines),
                     std::move(address)};
}

base::Uuid hook_parse_uuid_arg(std::string text, std::string name) {
  return parse_uuid_arg(text, name);
}

std::optional<base::Uuid> hook_parse_optional_uuid_arg(std::optional<std::string> text,
                                                       std::string name) {
  return parse_optional_uuid_arg(text, name);
}

std::string hook_parse_decimal_arg(std::string text, std::string name) {
  return parse_decimal_arg(text, name).to_string();
}

std::optional<std::string> hook_opt_decimal_from_py_float(std::optional<Amount> value,
                                                          std::string name) {
  const auto decimal = opt_decimal_from_py_float(value, name);
  if (!decimal) return std::nullopt;
  return decimal->to_string();
}

double hook_decimal_float_form(std::string text) {
  return decimal_to_py_float(parse_decimal_arg(text, "value"));
}

base::Date hook_parse_date_arg(std::string text, std::string name) {
  return parse_date_arg(text, name);
}

std::optional<base::Timestamp> hook_parse_optional_timestamp_arg(std::optional<std::string> text,
                                                                 std::string name) {
  return parse_optional_timestamp_arg(text, name);
}

base::json::Value hook_parse_json_arg(std::string text, std::string name) {
  return parse_json_arg(text, name);
}

std::string hook_parse_promotion_type(std::string text) {
  return std::string(core::enum_variant(parse_promotion_type(text)).name);
}

std::string hook_float_text(double value) {
  std::string text;
  append_float_text(text, value);
  return text;
}

void fail_in_domain(std::string message) {
  throw core::CommerceError::validation_error(std::move(message));
}

CartAddress copy_cart_address(CartAddress address) {
  return address;
}

std::vector<CreateOrderItemInput> copy_order_items(std::vector<CreateOrderItemInput> items) {
  return items;
}

// A VectorSearch of the store whose embeddings service is the given endpoint (a loopback fake),
// with time-outs short enough for tests.
VectorSearch vector_search_at(Commerce commerce, std::string api_key, std::string endpoint,
                              std::optional<std::uint32_t> timeout_ms) {
  db::EmbeddingServiceSettings settings;
  settings.endpoint = std::move(endpoint);
  settings.head_timeout = std::chrono::milliseconds(timeout_ms.value_or(5000));
  settings.body_timeout = settings.head_timeout;
  return VectorSearch{StoreRef(commerce), std::move(api_key), std::move(settings)};
}

std::atomic<std::uint32_t> g_vector_pass_workers{0};

// Later vector passes run with `workers` connections and the SIMD kernel of `simd_width` floats
// per register; 0 gives the pass its own choice back.
void tune_vector_pass(std::uint32_t workers, std::uint32_t simd_width) {
  db::set_vector_pass_tuning(
      {workers, simd_width, [](std::uint32_t n) { g_vector_pass_workers = n; }});
}

// The workers of the last vector pass that shared one snapshot between several (0 when none
// did since the last call).
std::uint32_t vector_pass_workers() {
  return g_vector_pass_workers.exchange(0);
}

// What each PRAGMA of `names` reads on a connection from the store's pool, as text: the
// settings an engine connection carries, for comparing with a connection opened elsewhere.
std::vector<std::string> connection_pragmas(Commerce commerce, std::vector<std::string> names) {
  for (const std::string& name : names) {
    if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != name.npos) {
      throw ArgumentError("not a pragma name: " + name);
    }
  }
  auto lock = lock_waiting_freely(commerce.mutex());
  db::PooledConnection conn = db::get_pooled_connection(commerce.store().backend().database());
  std::vector<std::string> values;
  for (const std::string& name : names) {
    auto st = conn->prepare("PRAGMA " + name);
    values.push_back(st.step() ? std::string(st.column_text(0)) : std::string());
  }
  return values;
}

// The SIMD widths this CPU runs a vector kernel of.
std::vector<std::uint32_t> simd_widths() {
  std::vector<std::uint32_t> widths;
  for (std::uint32_t width : {1u, 4u, 8u}) {
    if (db::lane_kernel(width) != nullptr) widths.push_back(width);
  }
  return widths;
}

// The JSON of every event the store's event store holds, oldest first.
std::vector<std::string> published_events(Commerce commerce) {
  const auto& store = commerce.store().event_bus().store();
  std::vector<std::string> texts;
  if (!store) return texts;
  for (const core::CommerceEvent& event : store->events_since(0, 100000)) {
    texts.push_back(event.to_json());
  }
  return texts;
}

// The store's count of completed payments and their running float sum.
std::vector<double> completed_payments(Commerce commerce) {
  const auto& metrics = commerce.store().metrics();
  return {static_cast<double>(metrics.completed_payments()), metrics.completed_payment_total()};
}

// A blank tax calculation result: no API method builds one.
TaxCalculationResult tax_calculation_result() { return TaxCalculationResult{}; }
// A pick task of `quantity` for a new order, in a new warehouse and location (and in the wave
// when one is named): states no Python method makes. Answers the task's id and the warehouse
// number.
std::vector<std::string> prepare_pick_task(Commerce commerce, std::string sku, std::string quantity,
                              std::optional<std::string> wave_id) {
  auto lock = lock_waiting_freely(commerce.mutex());
  const auto& backend = commerce.store().backend();
  const std::string code = "PT-" + base::Uuid::new_v4().to_string().substr(0, 8);
  core::CreateWarehouse warehouse;
  warehouse.code = code;
  warehouse.name = code;
  const std::int32_t warehouse_id = backend.warehouse().create_warehouse(warehouse).id;
  core::CreateLocation location;
  location.warehouse_id = warehouse_id;
  location.code = code;
  core::CreatePickTask task;
  task.wave_id = parse_optional_uuid_arg(wave_id, "wave_id");
  task.order_id = base::Uuid::new_v4();
  task.order_item_id = base::Uuid::new_v4();
  task.warehouse_id = warehouse_id;
  task.sku = std::move(sku);
  task.source_location_id = backend.warehouse().create_location(location).id;
  task.quantity_requested = parse_decimal_arg(quantity, "quantity");
  auto created = backend.fulfillment().create_pick_task(task);
  return {created.id.to_string(), std::to_string(warehouse_id)};
}

// The on-hand quantity of a SKU at a location, lot-less stock only, as exact text ("0" when
// the location holds none).
std::string location_stock(Commerce commerce, std::int32_t location_id, std::string sku) {
  auto lock = lock_waiting_freely(commerce.mutex());
  for (const auto& row : commerce.store().backend().warehouse().get_location_inventory(location_id)) {
    if (row.sku == sku && !row.lot_id) return row.quantity_on_hand.to_string();
  }
  return "0";
}

// A purchase-order receipt in warehouse `warehouse_id` with one line per SKU (expected
// quantity, and unit cost where the text is not empty), started and received by `received`
// when `start` is set: states no Python method makes. Answers the receipt's id.
std::string prepare_receipt(Commerce commerce, std::int32_t warehouse_id,
                            std::vector<std::string> skus, std::vector<std::string> expected,
                            std::vector<std::string> unit_costs, std::vector<std::string> received,
                            bool start) {
  if (expected.size() != skus.size() || unit_costs.size() != skus.size() ||
      (start && received.size() != skus.size())) {
    throw ArgumentError("one expected quantity, unit cost and received quantity per SKU");
  }
  auto lock = lock_waiting_freely(commerce.mutex());
  auto receiving = commerce.store().backend().receiving();
  core::CreateReceipt input;
  input.warehouse_id = warehouse_id;
  for (std::size_t i = 0; i < skus.size(); ++i) {
    core::CreateReceiptItem item;
    item.sku = skus[i];
    item.expected_quantity = parse_decimal_arg(expected[i], "expected");
    if (!unit_costs[i].empty()) item.unit_cost = parse_decimal_arg(unit_costs[i], "unit_cost");
    input.items.push_back(std::move(item));
  }
  const core::Receipt receipt = receiving.create_receipt(input);
  if (!start) return receipt.id.to_string();
  receiving.start_receiving(receipt.id);
  core::ReceiveItems receive{receipt.id, {}};
  const auto lines = receiving.get_receipt_items(receipt.id);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const base::Decimal quantity = parse_decimal_arg(received[i], "received");
    if (!quantity.is_zero()) receive.items.push_back({lines[i].id, quantity, {}, {}, {}, {}, {}});
  }
  if (!receive.items.empty()) receiving.receive_items(receive);
  return receipt.id.to_string();
}

// A warehouse with every address part given, which no Python method stores apart. Answers the
// warehouse number.
std::string prepare_warehouse(Commerce commerce, std::string code, std::string street1,
                              std::string city, std::string country) {
  auto lock = lock_waiting_freely(commerce.mutex());
  core::CreateWarehouse input;
  input.code = code;
  input.name = std::move(code);
  input.address = {std::move(street1), "Unit 2", std::move(city), "State", "99999",
                   std::move(country), "555-0100"};
  return std::to_string(commerce.store().backend().warehouse().create_warehouse(input).id);
}

// Sets a lot's status (its snake_case text) through the store: most statuses have no Python
// method.
void set_lot_status(Commerce commerce, std::string id, std::string status) {
  const auto index = core::match_enum_text_index(core::enum_info<core::LotStatus>(), status);
  if (!index) throw ArgumentError("unknown lot status: " + status);
  auto lock = lock_waiting_freely(commerce.mutex());
  core::UpdateLot update;
  update.status = static_cast<core::LotStatus>(*index);
  commerce.store().backend().lots().update_lot(parse_uuid_arg(id, "id"), update);
}

// The exact stored quantities that the record classes show only as floats: a lot's remaining
// quantity, or a pick task's picked quantity.
std::string stored_quantity(Commerce commerce, std::string kind, std::string id) {
  auto lock = lock_waiting_freely(commerce.mutex());
  const auto& backend = commerce.store().backend();
  const base::Uuid key = parse_uuid_arg(id, "id");
  if (kind == "lot") {
    if (auto lot = backend.lots().get_lot(key)) return lot->quantity_remaining.to_string();
  } else if (kind == "pick") {
    if (auto task = backend.fulfillment().get_pick_task(key)) {
      return task->quantity_picked.to_string();
    }
  } else {
    throw ArgumentError("unknown kind: " + kind);
  }
  throw ArgumentError("no such " + kind);
}

// Cancels a pick task through the store.
void cancel_pick_task(Commerce commerce, std::string id) {
  auto lock = lock_waiting_freely(commerce.mutex());
  commerce.store().backend().fulfillment().cancel_pick_task(parse_uuid_arg(id, "id"));
}

// A purchase order of a new supplier with one line per [quantity, unit cost]: answers the
// order's id, then its line ids in the order given.
std::vector<std::string> purchase_order_with_lines(Commerce commerce,
                                                   std::vector<std::vector<std::string>> lines) {
  auto lock = lock_waiting_freely(commerce.mutex());
  auto orders = commerce.store().backend().purchase_orders();
  core::CreateSupplier supplier;
  supplier.name = "Supplier " + base::Uuid::new_v4().to_string();
  core::CreatePurchaseOrder order;
  order.supplier_id = orders.create_supplier(supplier).id;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    core::CreatePurchaseOrderItem item;
    item.sku = "L" + std::to_string(i);
    item.name = item.sku;
    item.quantity = parse_decimal_arg(lines[i].at(0), "quantity");
    item.unit_cost = parse_decimal_arg(lines[i].at(1), "unit_cost");
    order.items.push_back(std::move(item));
  }
  const core::PurchaseOrder created = orders.create(order);
  std::vector<std::string> ids = {created.id.to_string()};
  const auto items = orders.get_with_items(created.id);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (const auto& item : items) {
      if (item.sku == "L" + std::to_string(i)) ids.push_back(item.id.to_string());
    }
  }
  return ids;
}

// A supplier bill, against the purchase order when one is named, with one line per
// [description, quantity, unit price, purchase-order line id or ""]: answers its id.
std::string bill_with_lines(Commerce commerce, std::optional<std::string> purchase_order_id,
                            std::vector<std::vector<std::string>> lines) {
  auto lock = lock_waiting_freely(commerce.mutex());
  core::CreateBill bill;
  bill.supplier_id = base::Uuid::new_v4();
  bill.purchase_order_id = parse_optional_uuid_arg(purchase_order_id, "purchase_order_id");
  bill.due_date = base::parse_rfc3339("2030-01-01T00:00:00Z");
  for (auto& line : lines) {
    core::CreateBillItem item;
    item.description = line.at(0);
    item.quantity = parse_decimal_arg(line.at(1), "quantity");
    item.unit_price = parse_decimal_arg(line.at(2), "unit_price");
    if (!line.at(3).empty()) item.po_line_id = parse_uuid_arg(line.at(3), "po_line_id");
    bill.items.push_back(std::move(item));
  }
  return commerce.store().backend().accounts_payable().create_bill(bill).id.to_string();
}

// `copies` receipts against the purchase order, each receiving one line per [purchase-order
// line id or "", quantity], then cancelled when asked: goods arrive through no Python method.
void receive_against(Commerce commerce, std::string purchase_order_id,
                     std::vector<std::vector<std::string>> lines, bool cancel, std::int32_t copies) {
  auto lock = lock_waiting_freely(commerce.mutex());
  const auto& backend = commerce.store().backend();
  core::CreateWarehouse warehouse;
  warehouse.code = "RW-" + base::Uuid::new_v4().to_string().substr(0, 8);
  warehouse.name = warehouse.code;
  core::CreateReceipt receipt;
  receipt.reference_id = parse_uuid_arg(purchase_order_id, "purchase_order_id");
  receipt.warehouse_id = backend.warehouse().create_warehouse(warehouse).id;
  std::vector<base::Decimal> quantities;
  for (const auto& line : lines) {
    core::CreateReceiptItem item;
    item.sku = "S";
    if (!line.at(0).empty()) item.po_line_id = parse_uuid_arg(line.at(0), "po_line_id");
    quantities.push_back(parse_decimal_arg(line.at(1), "quantity"));
    item.expected_quantity = quantities.back();
    receipt.items.push_back(std::move(item));
  }
  auto receiving = backend.receiving();
  for (std::int32_t copy = 0; copy < copies; ++copy) {
    const core::Receipt created = receiving.create_receipt(receipt);
    core::ReceiveItems received{.receipt_id = created.id, .items = {}};
    const auto items = receiving.get_receipt_items(created.id);
    for (std::size_t i = 0; i < items.size(); ++i) {
      received.items.push_back({.item_id = items[i].id, .received_quantity = quantities[i]});
    }
    receiving.receive_items(received);
    if (cancel) receiving.cancel_receipt(created.id);
  }
}

// Holds the store's mutex, without the interpreter lock, until a byte can be read from `fd`, and
// lets it go before taking the interpreter lock back: a holder whose release the test times
// (while the interpreter shuts down, say).
void hold_store_mutex(Commerce commerce, std::int32_t fd) {
  auto lock = lock_waiting_freely(commerce.mutex());
  base::Waiting waiting;
  char byte;
  while (read(fd, &byte, 1) < 0 && errno == EINTR) {
  }
  lock.unlock();
}

// One call that commits twice under the store's mutex, as a batch of single writes does: it
// creates the customer `first`, writes a byte to `report_fd`, waits until a byte can be read from
// `go_fd` (the test meanwhile has another process take the write lock), then creates `second`.
void create_two_customers(Commerce commerce, std::string first, std::string second,
                          std::int32_t report_fd, std::int32_t go_fd) {
  auto lock = lock_waiting_freely(commerce.mutex());
  auto customers = commerce.store().backend().customers();
  customers.create({.email = std::move(first), .first_name = "First", .last_name = "Call"});
  if (write(report_fd, "c", 1) != 1) throw ArgumentError("cannot report the first commit");
  {
    base::Waiting waiting;
    char byte;
    while (read(go_fd, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  customers.create({.email = std::move(second), .first_name = "Second", .last_name = "Call"});
}

// Creates a customer for each email as a per-item batch does: each on its own, a failed one kept
// as its text, the batch going on. Before each item after the first it writes a byte to
// `report_fd` and waits for one on `go_fd`. The failures' texts.
std::vector<std::string> create_customers_one_by_one(Commerce commerce,
                                                     std::vector<std::string> emails,
                                                     std::int32_t report_fd, std::int32_t go_fd) {
  auto lock = lock_waiting_freely(commerce.mutex());
  auto customers = commerce.store().backend().customers();
  const db::BatchResult<core::Customer> result = db::run_per_item<core::Customer>(
      emails.size(),
      [&](std::size_t i) {
        if (i > 0) {
          if (write(report_fd, "i", 1) != 1) throw ArgumentError("cannot report the item");
          base::Waiting waiting;
          char byte;
          while (read(go_fd, &byte, 1) < 0 && errno == EINTR) {
          }
        }
        return customers.create({.email = emails[i], .first_name = "Item", .last_name = "Call"});
      },
      db::no_batch_id);
  std::vector<std::string> failures;
  for (const core::BatchFailure& failure : result.failed) failures.push_back(failure.error);
  return failures;
}

constexpr std::string_view kReleaseHeld = "test.release_held";

// The last release of the store waits until a byte can be read from `fd`: a webhook delivery
// that reads it is in flight, and a store's release waits for the deliveries in flight. Returns
// once that delivery runs.
void hold_store_release(Commerce commerce, std::int32_t fd) {
  embedded::WebhookDispatcher* dispatcher = commerce.store().event_bus().dispatcher();
  if (dispatcher == nullptr) throw ArgumentError("the store has no webhook dispatcher");
  embedded::Webhook receiver;
  receiver.id = base::Uuid::new_v4();
  receiver.url = "http://127.0.0.1:9/";  // refused by the address rules once the byte is read
  receiver.events = {std::string(kReleaseHeld)};
  dispatcher->add_webhook(receiver);
  auto started = std::make_shared<std::promise<void>>();
  std::future<void> running = started->get_future();
  dispatcher->spawn_deliveries(kReleaseHeld, [fd, started] {
    started->set_value();
    char byte;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    return embedded::WebhookEvent{std::string(kReleaseHeld), "", std::nullopt, "held for a test"};
  });
  base::Waiting waiting;
  if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    throw ArgumentError("the delivery holding the release did not start");
  }
}

std::atomic<int> g_memory_folder_report_fd{-1};

// For the next ":memory:" store the process makes, a cleaner's lock is taken on its folder as
// the folder is made, before the store goes for its own lock; the lock's descriptor is written
// to `report_fd` as a line ("-1" when it could not be taken). Closing it lets the store go on.
void lock_next_memory_folder(std::int32_t report_fd) {
  g_memory_folder_report_fd = report_fd;
  db::set_memory_folder_made_hook([](const std::string& folder) {
    db::set_memory_folder_made_hook(nullptr);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
      close(fd);
      fd = -1;
    }
    const std::string line = std::to_string(fd) + "\n";
    if (write(g_memory_folder_report_fd, line.data(), line.size()) < 0) {
      // The test reading the line fails on its own when it never comes.
    }
  });
}

std::atomic<int> g_child_fork_wait_fd{-1};

// The child of the next fork waits, in its fork handler, until a byte can be read from `fd`
// before it closes the connections it inherited: the parent and other processes act meanwhile.
void delay_next_child_fork_handler(std::int32_t fd) {
  g_child_fork_wait_fd = fd;
  db::set_next_child_fork_hook([] {
    char byte;
    while (read(g_child_fork_wait_fd, &byte, 1) < 0 && errno == EINTR) {
    }
  });
}

// Sets SQLite's busy time-out of the connections the store's pool holds, so that a test of how a
// wait for another process's lock ends need not wait out the store's 30 s.
void set_busy_timeout(Commerce commerce, std::uint32_t ms) {
  auto lock = lock_waiting_freely(commerce.mutex());
  db::ConnectionPool& pool = commerce.store().backend().database().pool();
  for (db::PooledConnection& conn : pool.acquire_now(pool.size(), 0)) {
    conn->execute_batch("PRAGMA busy_timeout = " + std::to_string(ms));
  }
}

// Makes the store's idle pooled connections worn out, as 600 s idle would: the next calls open
// new ones.
void age_pooled_connections(Commerce commerce) {
  auto lock = lock_waiting_freely(commerce.mutex());
  commerce.store().backend().database().pool().age_idle_connections();
}

// sigaction for a signal number a test gave, refused with its number where there is no such one.
void exchange_action(std::int32_t number, const struct sigaction* action,
                     struct sigaction* replaced) {
  if (number <= 0 || number >= NSIG || sigaction(number, action, replaced) != 0) {
    throw ArgumentError("no such signal: " + std::to_string(number));
  }
}

// The address of the C function the signal's action runs (0 for SIG_DFL): Python's handling of
// a signal keeps one C function whatever the Python handler, so a change shows only here.
std::uint64_t signal_action(std::int32_t number) {
  struct sigaction action {};
  exchange_action(number, nullptr, &action);
  if ((action.sa_flags & SA_SIGINFO) != 0) {
    return reinterpret_cast<std::uintptr_t>(action.sa_sigaction);
  }
  return reinterpret_cast<std::uintptr_t>(action.sa_handler);
}

// Another library's action that asks for the signal's details (SA_SIGINFO) and for SIGUSR2 to
// be blocked while it runs, set in front of the signal's action: it records who sent the signal
// and whether SIGUSR2 was blocked, then calls the action it replaced as that one asks. Only a
// chained action that passes those details on, and keeps the action's mask, lets it record both.
std::atomic<pid_t> g_recorded_sender{0};
std::atomic<bool> g_recorded_masked{false};
struct sigaction g_replaced {};

void record_sender(int number, siginfo_t* info, void* context) {
  g_recorded_sender.store(info->si_pid);
  sigset_t blocked;
  g_recorded_masked.store(pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 &&
                          sigismember(&blocked, SIGUSR2) == 1);
  if ((g_replaced.sa_flags & SA_SIGINFO) != 0) {
    g_replaced.sa_sigaction(number, info, context);
  } else if (g_replaced.sa_handler != SIG_DFL && g_replaced.sa_handler != SIG_IGN) {
    g_replaced.sa_handler(number);
  }
}

void stand_in_front_with_info(std::int32_t number) {
  struct sigaction action {};
  action.sa_sigaction = &record_sender;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGUSR2);
  exchange_action(number, &action, &g_replaced);
}

// Another library's action that leaves by siglongjmp, as a time-out of a C library's may, when a
// jump is armed: the action in front of it never sees it return.
sigjmp_buf g_jump;
volatile sig_atomic_t g_jump_armed = 0;
volatile sig_atomic_t g_jumped = 0;

void jump_out(int) {
  if (g_jump_armed == 0) return;
  g_jump_armed = 0;
  g_jumped = g_jumped + 1;
  siglongjmp(g_jump, 1);
}

void stand_in_front_jumping(std::int32_t number) {
  struct sigaction action {};
  action.sa_handler = &jump_out;
  sigemptyset(&action.sa_mask);
  exchange_action(number, &action, nullptr);
}

// Raises `number` on this thread, the jump armed, coming back here whether or not it jumps.
void raise_jumped_out_once(int number) {
  if (sigsetjmp(g_jump, 1) == 0) {
    g_jump_armed = 1;
    ::raise(number);
    g_jump_armed = 0;
  }
}

// The same from `depth` calls further down the stack, each holding a few hundred bytes.
[[gnu::noinline]] void raise_jumped_out_from(int number, int depth) {
  volatile char room[256];
  room[0] = static_cast<char>(depth);
  if (depth > 0) {
    raise_jumped_out_from(number, depth - 1);
  } else {
    raise_jumped_out_once(number);
  }
  room[1] = room[0];
}

// Raises `number` `times` on this thread, from deeper on the stack each round of four, so that
// a round lands above, at, or below where an earlier one jumped out from: how many times the
// jumping action was reached.
std::int64_t raise_jumped_out(std::int32_t number, std::int32_t times) {
  g_jumped = 0;
  for (std::int32_t round = 0; round < times; ++round) raise_jumped_out_from(number, round % 4);
  return g_jumped;
}

// Raises `number` once from `depth` calls down: whether the jumping action was reached.
bool raise_jumped_out_at(std::int32_t number, std::int32_t depth) {
  const sig_atomic_t before = g_jumped;
  raise_jumped_out_from(number, depth);
  return g_jumped != before;
}

// As many threads as `threads`, one after the other, each jumping out of `number`'s action once
// and ending: how many jumped.
std::int64_t jump_out_on_ended_threads(std::int32_t number, std::int32_t threads) {
  g_jumped = 0;
  for (std::int32_t n = 0; n < threads; ++n) {
    std::thread([number] { raise_jumped_out_once(number); }).join();
  }
  return g_jumped;
}

// Another library's action that passes the signal on to the action it replaced in one of the
// ways such actions do, `how`: called directly with the details it was given ("same") or a copy
// of them ("copy"), or sent anew once that action is put back ("raise", "pthread_kill", "kill"
// of its own process), then putting itself back; SA_NODEFER, as faulthandler's is, so that a
// signal sent anew comes at once. Where the action it replaced leads back to it, the signal
// comes round for good unless something ends the cycle. Counts its calls. With a spin, it
// first works that long (by the clock, so a loaded machine only makes it longer), as a slow
// action does: a cycle through it turns no faster.
std::atomic<std::int64_t> g_passed_on{0};
std::atomic<int> g_passing_how{0};
std::atomic<std::int64_t> g_passing_spin_ns{0};
// When each of its first calls began, by CLOCK_MONOTONIC.
std::atomic<std::int64_t> g_passing_times[1024];
struct sigaction g_passing_replaced {};
struct sigaction g_passing_own {};
constexpr const char* kPassingWays[] = {"same", "copy", "raise", "pthread_kill", "kill"};

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void pass_on(int number, siginfo_t* info, void* context) {
  const std::int64_t began = now_ns();
  const std::int64_t call = g_passed_on.fetch_add(1);
  if (call < static_cast<std::int64_t>(std::size(g_passing_times))) {
    g_passing_times[call].store(began);
  }
  const std::int64_t until = began + g_passing_spin_ns.load();
  while (now_ns() < until) {
  }
  const int how = g_passing_how.load();
  if (how >= 2) {
    sigaction(number, &g_passing_replaced, nullptr);
    if (how == 2) {
      ::raise(number);
    } else if (how == 3) {
      pthread_kill(pthread_self(), number);
    } else {
      ::kill(getpid(), number);
    }
    sigaction(number, &g_passing_own, nullptr);
    return;
  }
  siginfo_t copy = *info;
  if ((g_passing_replaced.sa_flags & SA_SIGINFO) != 0) {
    g_passing_replaced.sa_sigaction(number, how == 1 ? &copy : info, context);
  } else if (g_passing_replaced.sa_handler != SIG_DFL && g_passing_replaced.sa_handler != SIG_IGN) {
    g_passing_replaced.sa_handler(number);
  }
}

// Sets that action in front of `number`'s, saving what stood there; set again once the engine's
// function stands in front of it, it saves that function, and the two make a cycle.
void stand_in_front_passing_on(std::int32_t number, std::string how,
                               std::optional<std::uint32_t> spin_ms) {
  constexpr int kWays = static_cast<int>(std::size(kPassingWays));
  int way = 0;
  while (way < kWays && how != kPassingWays[way]) ++way;
  if (way == kWays) throw ArgumentError("no such way to pass a signal on: " + how);
  g_passing_how.store(way);
  g_passing_spin_ns.store(std::int64_t{spin_ms.value_or(0)} * 1'000'000);
  g_passing_own = {};
  g_passing_own.sa_sigaction = &pass_on;
  g_passing_own.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&g_passing_own.sa_mask);
  exchange_action(number, &g_passing_own, &g_passing_replaced);
}

std::int64_t passed_on() { return g_passed_on.load(); }

// The seconds at which its first calls began, in order.
std::vector<double> passed_on_times() {
  std::vector<double> times;
  const std::int64_t calls = std::min<std::int64_t>(
      g_passed_on.load(), static_cast<std::int64_t>(std::size(g_passing_times)));
  for (std::int64_t call = 0; call < calls; ++call) {
    times.push_back(static_cast<double>(g_passing_times[call].load()) / 1e9);
  }
  return times;
}

// Another library's action that holds the thread it runs on (SA_NODEFER: the same signal may
// come again meanwhile and nest) until it is let go, then returns; it counts its calls. It waits
// blocked in a read of a pipe whose writing end let_go_held closes, as do the threads it holds,
// so that many held threads cost no processor time.
std::atomic<int> g_held{0};
std::atomic<int> g_threads_waiting{0};
std::atomic<int> g_hold_read{-1};
int g_hold_write = -1;
std::vector<std::thread> g_holding;

void pause_briefly() {
  struct timespec pause = {0, 2'000'000};
  nanosleep(&pause, nullptr);
}

// Until let go: a signal that comes meanwhile interrupts the read and runs its action, after
// which the read goes on.
void wait_to_be_let_go() {
  char byte;
  while (read(g_hold_read.load(), &byte, 1) < 0 && errno == EINTR) {
  }
}

void hold(int) {
  g_held.fetch_add(1);
  wait_to_be_let_go();
}

void stand_in_front_holding(std::int32_t number) {
  struct sigaction action {};
  action.sa_handler = &hold;
  action.sa_flags = SA_NODEFER;
  sigemptyset(&action.sa_mask);
  exchange_action(number, &action, nullptr);
}

// Lets every held action and thread go, and waits for the threads to end.
void let_go_held() {
  if (g_hold_write >= 0) close(g_hold_write);
  g_hold_write = -1;
  for (std::thread& thread : g_holding) thread.join();
  g_holding.clear();
  if (g_hold_read.load() >= 0) close(g_hold_read.exchange(-1));
}

// Waits, a few milliseconds at a time for about 20 s at most, until `count` has reached `least`.
bool at_least(const std::atomic<int>& count, int least) {
  for (int waited = 0; waited < 10'000 && count.load() < least; ++waited) pause_briefly();
  return count.load() >= least;
}

bool held_at_least(int count) { return at_least(g_held, count); }

// A thread that waits to be let go, held from its first signal on; returned once it waits in
// the read, where a signal interrupts no lock it holds (a held action that interrupted one, in
// malloc say, would keep it from the rest of the process, and from a fork child).
pthread_t start_held_thread() {
  if (g_hold_write < 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw ArgumentError("no pipe: " + std::to_string(errno));
    g_held.store(0);
    g_threads_waiting.store(0);
    g_hold_read.store(ends[0]);
    g_hold_write = ends[1];
  }
  g_holding.emplace_back([] {
    g_threads_waiting.fetch_add(1);
    wait_to_be_let_go();
  });
  at_least(g_threads_waiting, static_cast<int>(g_holding.size()));
  return g_holding.back().native_handle();
}

// Sends `number` `times` to a thread of its own, each time `apart_ms` after the holding action
// runs for every signal sent before, so that each nests in the last: how many calls of the
// action began.
std::int64_t nest_on_a_thread(std::int32_t number, std::int32_t times, std::int32_t apart_ms) {
  const pthread_t busy = start_held_thread();
  for (std::int32_t sent = 0; sent < times && held_at_least(sent); ++sent) {
    if (sent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(apart_ms));
    pthread_kill(busy, number);
  }
  held_at_least(times);
  const int held = g_held.load();
  let_go_held();
  return held;
}

// Parks `threads` threads, each in the holding action of `number`, until let_go_held: how many
// were parked.
std::int64_t park_threads(std::int32_t number, std::int32_t threads) {
  for (std::int32_t n = 0; n < threads; ++n) {
    pthread_kill(start_held_thread(), number);
    if (!held_at_least(n + 1)) break;
  }
  return g_held.load();
}

std::int64_t recorded_sender() { return g_recorded_sender.load(); }

bool recorded_masked() { return g_recorded_masked.load(); }

// Gives the calling thread an alternate signal stack of `bytes`, as a C library may set a larger
// one than faulthandler's. Never freed once set: the thread may run on it until it ends.
void set_alternate_stack(std::uint32_t bytes) {
  auto memory = std::make_unique<char[]>(bytes);
  stack_t stack{};
  stack.ss_sp = memory.get();
  stack.ss_size = bytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    throw ArgumentError("no alternate signal stack: " + std::to_string(errno));
  }
  static_cast<void>(memory.release());
}

// Fills a pool of one connection whose every open fails as busy, within `timeout_ms`; each open
// attempt writes a byte to `report_fd` first, so that a test sees when each pause between them
// begins.
void open_busy_pool(std::int32_t report_fd, std::uint32_t timeout_ms) {
  db::PoolSettings settings;
  settings.size = 1;
  settings.connection_timeout = std::chrono::milliseconds(timeout_ms);
  try {
    db::ConnectionPool::create(
        [report_fd]() -> std::unique_ptr<db::Connection> {
          if (write(report_fd, "o", 1) < 0) {
            // The test counting the attempts fails on its own when the byte never comes.
          }
          throw db::SqliteError::sqlite(SQLITE_BUSY, std::nullopt);
        },
        settings);
  } catch (const db::SqliteError& e) {
    throw core::CommerceError::database_error(e.text());
  }
}

// Marks the store's lock as poisoned, as a call that ended abnormally under it would.
void poison_lock(Commerce commerce) { commerce.store().poison_lock(); }

void force_generated_numbers(std::string column, std::string number, std::int32_t count) {
  db::force_generated_numbers(std::move(column), std::move(number), count);
}

// The borrow flag of an input object of two classes that tests hold borrows on.
BorrowFlag* borrow_flag_of(PyObject* object) {
  if (is_instance<CreateOrderItemInput>(object)) {
    return &instance_of<CreateOrderItemInput>(object)->borrow;
  }
  if (is_instance<CartAddress>(object)) return &instance_of<CartAddress>(object)->borrow;
  set_not_instance_error(object, "CreateOrderItemInput");
  return nullptr;
}

// Calls `callback` while a borrow of `object` is held.
template <bool Exclusive>
PyObject* hold_borrow(PyObject*, PyObject* args) {
  PyObject* object = nullptr;
  PyObject* callback = nullptr;
  if (!PyArg_ParseTuple(args, "OO", &object, &callback)) return nullptr;
  BorrowFlag* flag = borrow_flag_of(object);
  if (flag == nullptr) return nullptr;
  if constexpr (Exclusive) {
    ExclusiveBorrow borrow(*flag);
    if (!borrow) return nullptr;
    return PyObject_CallNoArgs(callback);
  } else {
    SharedBorrow borrow(*flag);
    if (!borrow) return nullptr;
    return PyObject_CallNoArgs(callback);
  }
}

// An API class over a trivial shared state, to run the store-locked call frame.
struct ProbeState {
  std::int64_t calls = 0;
};

struct ProbeApi : SharedState<ProbeState> {
  static ClassDef py_class;
};

// Whether another thread finds the mutex taken.
bool mutex_held(const ProbeApi& api) {
  bool held = false;
  std::thread([&] {
    if (api.mutex().try_lock()) {
      api.mutex().unlock();
    } else {
      held = true;
    }
  }).join();
  return held;
}

std::vector<std::string> probe_call(const ProbeApi& api, Amount amount,
                                    std::optional<std::string> label) {
  const bool held = mutex_held(api);
  const base::Decimal exact = decimal_from_py_float(amount, "amount");
  ++api.state().calls;
  return {exact.to_string(), label.value_or(""), held ? "locked" : "unlocked"};
}

std::int64_t probe_count(const ProbeApi& api) {
  return api.state().calls;
}

void probe_fail(const ProbeApi& api, std::string message) {
  ++api.state().calls;
  throw core::CommerceError::validation_error(std::move(message));
}

bool probe_locked(const ProbeApi& api) {
  return mutex_held(api);
}

std::string probe_peek(const ProbeApi& api, std::string label) {
  return label + (mutex_held(api) ? " locked" : " unlocked");
}

constexpr MethodDef kProbeApiMethods[] = {
    unlocked_method<&probe_peek, "peek($self, label)\n--\n\nRuns without the lock.">(),
    api_method<&probe_call, "call($self, amount, label=None)\n--\n\nRuns under the lock.">(),
    api_method<&probe_count, "count($self)\n--\n\n">(),
    api_method<&probe_fail, "fail($self, message)\n--\n\n", "run the probe">(),
    api_method<&probe_fail, "fail_bare($self, message)\n--\n\n">(),
    computed_property<&probe_locked>("locked", "Whether the store mutex is taken."),
};

ProbeApi probe_api() {
  return ProbeApi{SharedState<ProbeState>::make()};
}

PyObject* poison_sync_runtime(PyObject*, PyObject* runtime) {
  if (!poison_sync_runtime_for_tests(runtime)) return nullptr;
  Py_RETURN_NONE;
}

PyMethodDef kHooks[] = {
    module_function<&probe_record,
                    "probe_record(id, created_at, day, amount, exact, count, sequence, active, "
                    "data, currency, promotion_type, line_quantities, note=None, discount=None, "
                    "address=None)\n--\n\nA _ProbeRecord from texts and numbers.">(),
    module_function<&hook_parse_uuid_arg, "parse_uuid_arg(text, name)\n--\n\n">(),
    module_function<&hook_parse_optional_uuid_arg, "parse_optional_uuid_arg(text, name)\n--\n\n">(),
    module_function<&hook_parse_decimal_arg, "parse_decimal_arg(text, name)\n--\n\n">(),
    module_function<&hook_opt_decimal_from_py_float,
                    "opt_decimal_from_py_float(value, name)\n--\n\n">(),
    module_function<&hook_decimal_float_form, "decimal_float_form(text)\n--\n\n">(),
    module_function<&hook_parse_date_arg, "parse_date_arg(text, name)\n--\n\n">(),
    module_function<&hook_parse_optional_timestamp_arg,
                    "parse_optional_timestamp_arg(text, name)\n--\n\n">(),
    module_function<&hook_parse_json_arg, "parse_json_arg(text, name)\n--\n\n">(),
    module_function<&hook_parse_promotion_type, "parse_promotion_type(text)\n--\n\n">(),
    module_function<&hook_float_text, "float_text(value)\n--\n\n">(),
    module_function<&fail_in_domain, "fail_in_domain(message)\n--\n\n", "probe the frame">(),
    module_function<&fail_in_domain, "fail_in_domain_bare(message)\n--\n\n">(),
    module_function<&copy_cart_address, "copy_cart_address(address)\n--\n\n">(),
    module_function<&copy_order_items, "copy_order_items(items)\n--\n\n">(),
    module_function<&probe_api, "probe_api()\n--\n\n">(),
    module_function<&published_events, "published_events(commerce)\n--\n\n">(),
    module_function<&completed_payments, "completed_payments(commerce)\n--\n\n">(),
    module_function<&tax_calculation_result, "tax_calculation_result()\n--\n\n">(),
    module_function<&poison_lock, "poison_lock(commerce)\n--\n\n">(),
    module_function<&signal_action, "signal_action(number)\n--\n\n">(),
    module_function<&stand_in_front_with_info, "stand_in_front_with_info(number)\n--\n\n">(),
    module_function<&recorded_sender, "recorded_sender()\n--\n\n">(),
    module_function<&recorded_masked, "recorded_masked()\n--\n\n">(),
    module_function<&stand_in_front_jumping, "stand_in_front_jumping(number)\n--\n\n">(),
    module_function<&raise_jumped_out, "raise_jumped_out(number, times)\n--\n\n">(),
    module_function<&raise_jumped_out_at, "raise_jumped_out_at(number, depth)\n--\n\n">(),
    module_function<&jump_out_on_ended_threads,
                    "jump_out_on_ended_threads(number, threads)\n--\n\n">(),
    module_function<&stand_in_front_passing_on,
                    "stand_in_front_passing_on(number, how, spin_ms=None)\n--\n\n">(),
    module_function<&set_alternate_stack, "set_alternate_stack(bytes)\n--\n\n">(),
    module_function<&passed_on, "passed_on()\n--\n\n">(),
    module_function<&passed_on_times, "passed_on_times()\n--\n\n">(),
    module_function<&stand_in_front_holding, "stand_in_front_holding(number)\n--\n\n">(),
    module_function<&nest_on_a_thread, "nest_on_a_thread(number, times, apart_ms)\n--\n\n">(),
    module_function<&park_threads, "park_threads(number, threads)\n--\n\n">(),
    module_function<&let_go_held, "let_go_held()\n--\n\n">(),
    module_function<&open_busy_pool, "open_busy_pool(report_fd, timeout_ms)\n--\n\n">(),
    module_function<&hold_store_mutex, "hold_store_mutex(commerce, fd)\n--\n\n">(),
    module_function<&create_two_customers,
                    "create_two_customers(commerce, first, second, report_fd, go_fd)\n--\n\n">(),
    module_function<&create_customers_one_by_one,
                    "create_customers_one_by_one(commerce, emails, report_fd, go_fd)\n--\n\n">(),
    module_function<&hold_store_release, "hold_store_release(commerce, fd)\n--\n\n">(),
    module_function<&lock_next_memory_folder, "lock_next_memory_folder(report_fd)\n--\n\n">(),
    module_function<&delay_next_child_fork_handler,
                    "delay_next_child_fork_handler(fd)\n--\n\n">(),
    module_function<&age_pooled_connections, "age_pooled_connections(commerce)\n--\n\n">(),
    module_function<&force_generated_numbers,
                    "force_generated_numbers(column, number, count)\n--\n\n">(),
    module_function<&vector_search_at,
                    "vector_search_at(commerce, api_key, endpoint, timeout_ms=None)\n--\n\n">(),
    module_function<&tune_vector_pass, "tune_vector_pass(workers, simd_width)\n--\n\n">(),
    module_function<&vector_pass_workers, "vector_pass_workers()\n--\n\n">(),
    module_function<&simd_widths, "simd_widths()\n--\n\n">(),
    module_function<&connection_pragmas, "connection_pragmas(commerce, names)\n--\n\n">(),
    module_function<&set_busy_timeout, "set_busy_timeout(commerce, ms)\n--\n\n">(),
    module_function<&prepare_pick_task,
                    "prepare_pick_task(commerce, sku, quantity, wave_id=None)\n--\n\n">(),
    module_function<&location_stock, "location_stock(commerce, location_id, sku)\n--\n\n">(),
    module_function<&prepare_receipt,
                    "prepare_receipt(commerce, warehouse_id, skus, expected, unit_costs, received, "
                    "start)\n--\n\n">(),
    module_function<&cancel_pick_task, "cancel_pick_task(commerce, id)\n--\n\n">(),
    module_function<&purchase_order_with_lines,
                    "purchase_order_with_lines(commerce, lines)\n--\n\n">(),
    module_function<&bill_with_lines,
                    "bill_with_lines(commerce, purchase_order_id, lines)\n--\n\n">(),
    module_function<&receive_against,
                    "receive_against(commerce, purchase_order_id, lines, cancel=False, "
                    "copies=1)\n--\n\n">(),
    module_function<&prepare_warehouse,
                    "prepare_warehouse(commerce, code, street1, city, country)\n--\n\n">(),
    module_function<&set_lot_status, "set_lot_status(commerce, id, status)\n--\n\n">(),
    module_function<&stored_quantity, "stored_quantity(commerce, kind, id)\n--\n\n">(),
    {"poison_sync_runtime", &poison_sync_runtime, METH_O, nullptr},
    {"hold_shared_borrow", &hold_borrow<false>, METH_VARARGS, nullptr},
    {"hold_exclusive_borrow", &hold_borrow<true>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

constinit ClassDef ProbeApi::py_class =
    module_made_class<ProbeApi>("_ProbeApi", "Probe of the call frame.", kProbeApiMethods);

bool add_test_hooks(PyObject* module) {
  PyRef hooks(PyModule_New("veltrane_embedded._test_hooks"));
  if (!hooks || PyModule_AddFunctions(hooks.get(), kHooks) < 0) return false;
  return PyModule_AddObjectRef(module, "_test_hooks", hooks.get()) == 0;
}

#endif

}  // namespace veltrane::python
