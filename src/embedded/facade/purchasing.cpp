/*
 * Forwards each purchasing call to one repository. Every call except the purchase-order list first
 * passes its domain to backend.require through the local helper. The checked domains are supplier
 * SKUs, vendor returns, vendor credits, payment obligations and prepayments. Nothing here
 * publishes an event.
 */
#include "embedded/facade/purchasing.h"
#include "db/repos/payment_obligations.h"
#include "db/repos/prepayments.h"
#include "db/repos/purchase_orders.h"
#include "db/repos/supplier_skus.h"
#include "db/repos/vendor_credits.h"
#include "db/repos/vendor_returns.h"

namespace veltrane::embedded {

namespace {

// Shorthand for backend.require, so each call below names its domain in one line.
void require(const db::DatabaseBackend& backend, db::Feature feature) {
  backend.require(feature);
}

}  // namespace

std::vector<core::PurchaseOrder> purchase_orders_list(const db::DatabaseBackend& backend,
                                                      const core::PurchaseOrderFilter& filter) {
  // Purchase orders are listed with no feature check.
  return backend.purchase_orders().list(filter);
}

// Create, update and bulk upsert of supplier SKUs each check kSupplierSkus again; nothing is
// remembered between calls.
core::SupplierSku supplier_skus_create(const db::DatabaseBackend& backend,
                                       const core::CreateSupplierSku& input) {
  require(backend, db::Feature::kSupplierSkus);
  return backend.supplier_skus().create(input);
}

core::SupplierSku supplier_skus_update(const db::DatabaseBackend& backend, const base::Uuid& id,
                                       const core::UpdateSupplierSku& input) {
  require(backend, db::Feature::kSupplierSkus);
  return backend.supplier_skus().update(id, input);
}

// Returns the count the repository's bulk_upsert reports for `items` under `supplier_id`; the
// check runs before the repository is called.
uint64_t supplier_skus_bulk_upsert(const db::DatabaseBackend& backend,
                                   const base::Uuid& supplier_id,
                                   const std::vector<core::SupplierSkuBulkItem>& items) {
  require(backend, db::Feature::kSupplierSkus);
  return backend.supplier_skus().bulk_upsert(supplier_id, items);
}

core::VendorReturn vendor_returns_create(const db::DatabaseBackend& backend,
                                         const core::CreateVendorReturn& input) {
  require(backend, db::Feature::kVendorReturns);
  return backend.vendor_returns().create(input);
}

core::VendorCredit vendor_credits_create(const db::DatabaseBackend& backend,
                                         const core::CreateVendorCredit& input) {
  require(backend, db::Feature::kVendorCredits);
  return backend.vendor_credits().create(input);
}

// Applying a vendor credit checks kVendorCredits just as creating one does.
core::VendorCredit vendor_credits_apply(const db::DatabaseBackend& backend,
                                        const base::Uuid& credit_id,
                                        const core::ApplyVendorCredit& input) {
  require(backend, db::Feature::kVendorCredits);
  return backend.vendor_credits().apply(credit_id, input);
}

core::PaymentObligation payment_obligations_create(const db::DatabaseBackend& backend,
                                                   const core::CreatePaymentObligation& input) {
  require(backend, db::Feature::kPaymentObligations);
  return backend.payment_obligations().create(input);
}

core::Prepayment prepayments_create(const db::DatabaseBackend& backend,
                                    const core::CreatePrepayment& input) {
  require(backend, db::Feature::kPrepayments);
  return backend.prepayments().create(input);
}

// Applying a prepayment checks kPrepayments just as creating one does.
core::Prepayment prepayments_apply(const db::DatabaseBackend& backend,
                                   const base::Uuid& prepayment_id,
                                   const core::ApplyPrepayment& input) {
  require(backend, db::Feature::kPrepayments);
  return backend.prepayments().apply(prepayment_id, input);
}

}  // namespace veltrane::embedded
