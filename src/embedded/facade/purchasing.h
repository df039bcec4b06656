// Purchasing operations of the embedded facade: pass-through calls, each optional domain
// checked first. Purchasing announces nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/models/payment_obligation.h"
#include "core/models/prepayment.h"
#include "core/models/purchase_order.h"
#include "core/models/supplier_sku.h"
#include "core/models/vendor_credit.h"
#include "core/models/vendor_return.h"
#include "db/backend.h"

namespace veltrane::embedded {

// Lists purchase orders matching `filter`, with no domain check.
std::vector<core::PurchaseOrder> purchase_orders_list(const db::DatabaseBackend& backend,
                                                      const core::PurchaseOrderFilter& filter);

// Supplier SKU creation needs kSupplierSkus from the backend.
core::SupplierSku supplier_skus_create(const db::DatabaseBackend& backend,
                                       const core::CreateSupplierSku& input);
// Updating a supplier SKU also needs kSupplierSkus; `id` names the SKU to change.
core::SupplierSku supplier_skus_update(const db::DatabaseBackend& backend, const base::Uuid& id,
                                       const core::UpdateSupplierSku& input);
// Upserts all `items` for one supplier in a single repository call and returns the count it
// reports.
uint64_t supplier_skus_bulk_upsert(const db::DatabaseBackend& backend,
                                   const base::Uuid& supplier_id,
                                   const std::vector<core::SupplierSkuBulkItem>& items);

// Needs kVendorReturns.
core::VendorReturn vendor_returns_create(const db::DatabaseBackend& backend,
                                         const core::CreateVendorReturn& input);

// Creating a vendor credit needs kVendorCredits.
core::VendorCredit vendor_credits_create(const db::DatabaseBackend& backend,
                                         const core::CreateVendorCredit& input);
// Also needs kVendorCredits; `credit_id` names the credit and `input` goes to the repository's
// apply.
core::VendorCredit vendor_credits_apply(const db::DatabaseBackend& backend,
                                        const base::Uuid& credit_id,
                                        const core::ApplyVendorCredit& input);

// Needs kPaymentObligations.
core::PaymentObligation payment_obligations_create(const db::DatabaseBackend& backend,
                                                   const core::CreatePaymentObligation& input);

// Creating a prepayment needs kPrepayments.
core::Prepayment prepayments_create(const db::DatabaseBackend& backend,
                                    const core::CreatePrepayment& input);
// Also needs kPrepayments; `prepayment_id` names the prepayment and `input` goes to the
// repository's apply.
core::Prepayment prepayments_apply(const db::DatabaseBackend& backend,
                                   const base::Uuid& prepayment_id,
                                   const core::ApplyPrepayment& input);

}  // namespace veltrane::embedded
