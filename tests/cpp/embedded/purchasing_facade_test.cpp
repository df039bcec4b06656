/*
 * Runs the purchasing facade calls against one in-memory store, starting from a supplier and
 * purchase order created on the repository. It covers supplier SKUs, vendor returns and credits,
 * payment obligations and prepayments, checking the values each call returns or stores.
 */
#include "embedded/facade/purchasing.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/time.h"
#include "db/repos/payment_obligations.h"
#include "db/repos/purchase_orders.h"
#include "db/repos/supplier_skus.h"
#include "db/repos/vendor_returns.h"
#include "embedded/commerce_inner.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

using veltrane::testing::dec;

// Each operation reaches the store through the backend and announces nothing.
TEST(PurchasingFacade, OperationsReachTheStoreSilently) {
  std::shared_ptr<CommerceInner> store = CommerceInner::open(":memory:");
  const db::DatabaseBackend& backend = store->backend();
  const auto supplier = backend.purchase_orders().create_supplier({.name = "Acme"});
  const auto order = backend.purchase_orders().create({.supplier_id = supplier.id});
  // Filtering by supplier returns only the one order.
  const auto listed = purchase_orders_list(backend, {.supplier_id = supplier.id});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, order.id);

  const auto product = base::Uuid::new_v4();
  const auto sku = supplier_skus_create(
      backend, {.product_id = product, .supplier_id = supplier.id, .sku = "X"});
  EXPECT_TRUE(supplier_skus_update(backend, sku.id, {.is_preferred = true}).is_preferred);
  // The upsert matches the existing row for the same product and "X", so it reports 1 row and
  // updates that row's unit cost to 3.
  EXPECT_EQ(supplier_skus_bulk_upsert(backend, supplier.id, {{product, "X", dec("3")}}), 1u);
  EXPECT_EQ(backend.supplier_skus().get(sku.id)->unit_cost, dec("3"));

  core::CreateVendorReturn vr{.supplier_id = supplier.id};
  // The return line gives the product, a quantity of 1 and a cost of 3.
  vr.items.push_back({product, dec("1"), dec("3")});
  const auto ret = vendor_returns_create(backend, vr);
  EXPECT_TRUE(backend.vendor_returns().get(ret.id));

  const auto credit = vendor_credits_create(
      backend, {.supplier_id = supplier.id, .amount = dec("5"), .vendor_return_id = ret.id});
  // Applying 2 of the credit's 5 to a bill leaves 5 - 2 = 3 remaining.
  EXPECT_EQ(vendor_credits_apply(backend, credit.id,
                                 {core::VendorCreditTargetType::kBill, base::Uuid::new_v4(),
                                  dec("2")})
                .remaining,
            dec("3"));

  const auto obligation = payment_obligations_create(
      backend,
      {.supplier_id = supplier.id, .amount = dec("8"), .due_date = base::parse_date("2025-05-01")});
  const auto prepayment =
      prepayments_create(backend, {.supplier_id = supplier.id, .amount = dec("4")});
  // Applying the prepayment's full 4 to the obligation moves the prepayment to applied.
  EXPECT_EQ(prepayments_apply(backend, prepayment.id,
                              {core::PrepaymentTargetType::kPaymentObligation, obligation.id,
                               dec("4")})
                .status,
            core::PrepaymentStatus::kApplied);
  // Applying the prepayment leaves the obligation's amount_paid at 0.
  EXPECT_EQ(backend.payment_obligations().get(obligation.id)->amount_paid, dec("0"));
  // None of the purchasing calls published an event.
  EXPECT_TRUE(store->event_bus().store()->events_since(0, 10).empty());
}

}  // namespace
}  // namespace veltrane::embedded
