// Purchasing storage: suppliers, and purchase orders with their lines, their checked status
// life cycle and the quantities received against them. Nothing here moves stock, posts to the
// ledger or announces anything.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/models/purchase_order.h"
#include "db/batch.h"
#include "db/connection.h"
#include "db/pool.h"

namespace veltrane::db {

class PurchaseOrderRepository {
 public:
  explicit PurchaseOrderRepository(std::shared_ptr<ConnectionPool> pool,
                                   const base::Clock& clock = base::default_clock())
      : pool_(std::move(pool)), clock_(&clock) {}

  core::Supplier create_supplier(const core::CreateSupplier& input);
  std::optional<core::Supplier> get_supplier(const base::Uuid& id);
  std::optional<core::Supplier> get_supplier_by_code(const std::string& code);
  core::Supplier update_supplier(const base::Uuid& id, const core::UpdateSupplier& input);
  // By name; 100 by default, no cap.
  std::vector<core::Supplier> list_suppliers(const core::SupplierFilter& filter);
  // An unknown id changes nothing and succeeds.
  void deactivate_supplier(const base::Uuid& id);

  core::PurchaseOrder create(const core::CreatePurchaseOrder& input);
  std::optional<core::PurchaseOrder> get(const base::Uuid& id);
  std::optional<core::PurchaseOrder> get_by_number(const std::string& po_number);
  core::PurchaseOrder update(const base::Uuid& id, const core::UpdatePurchaseOrder& input);
  // Newest order_date first (ties: larger id first), each with its lines; 500 by default,
  // at most 1000.
  std::vector<core::PurchaseOrder> list(const core::PurchaseOrderFilter& filter);
  std::vector<core::PurchaseOrder> list_for_supplier(const base::Uuid& supplier_id);
  // Drafts only.
  void delete_order(const base::Uuid& id);

  core::PurchaseOrder submit(const base::Uuid& id);
  core::PurchaseOrder approve(const base::Uuid& id, const std::string& approved_by);
  core::PurchaseOrder send(const base::Uuid& id);
  core::PurchaseOrder acknowledge(const base::Uuid& id,
                                  const std::optional<std::string>& supplier_reference);
  core::PurchaseOrder hold(const base::Uuid& id);
  core::PurchaseOrder cancel(const base::Uuid& id);
  // Raises the named lines' received quantities and derives the status from every line; any
  // status may receive.
  core::PurchaseOrder receive(const base::Uuid& id, const core::ReceivePurchaseOrder& input);
  core::PurchaseOrder complete(const base::Uuid& id);

  core::PurchaseOrderItem add_item(const base::Uuid& order_id,
                                   const core::CreatePurchaseOrderItem& input);
  // Rewrites every editable column: absent optional fields clear the stored values.
  core::PurchaseOrderItem update_item(const base::Uuid& item_id,
                                      const core::CreatePurchaseOrderItem& input);
  void remove_item(const base::Uuid& item_id);
  // The order's lines only; an unknown order gives none.
  std::vector<core::PurchaseOrderItem> get_with_items(const base::Uuid& order_id);

  int64_t count(const core::PurchaseOrderFilter& filter);
  int64_t count_suppliers(const core::SupplierFilter& filter);
  BatchResult<core::PurchaseOrder> create_batch(const std::vector<core::CreatePurchaseOrder>& inputs);
  std::vector<core::PurchaseOrder> create_batch_atomic(
      const std::vector<core::CreatePurchaseOrder>& inputs);
  BatchResult<core::PurchaseOrder> update_batch(
      const std::vector<std::pair<base::Uuid, core::UpdatePurchaseOrder>>& inputs);
  std::vector<core::PurchaseOrder> update_batch_atomic(
      const std::vector<std::pair<base::Uuid, core::UpdatePurchaseOrder>>& inputs);
  BatchResult<base::Uuid> delete_batch(const std::vector<base::Uuid>& ids);
  void delete_batch_atomic(const std::vector<base::Uuid>& ids);
  // Found orders only; an id given twice comes back once.
  std::vector<core::PurchaseOrder> get_batch(const std::vector<base::Uuid>& ids);

 private:
  core::PurchaseOrder change_status(const base::Uuid& id, core::PurchaseOrderStatus target,
                                    std::string_view sql, std::vector<SqlParam> middle,
                                    int now_count);

  std::shared_ptr<ConnectionPool> pool_;
  const base::Clock* clock_;
};

core::Supplier read_supplier_row(const Statement& row);
core::PurchaseOrder read_purchase_order_row(const Statement& row);
core::PurchaseOrderItem read_purchase_order_item_row(const Statement& row);
// A stored payment terms text, case ignored, nothing trimmed; `record` names the reader.
core::PaymentTerms parse_payment_terms_column(std::string_view text, std::string_view record);
// The stored status of an order: NotFound without a row, DatabaseError for a bad text.
core::PurchaseOrderStatus read_purchase_order_status(Connection& conn, const base::Uuid& id);

}  // namespace veltrane::db
