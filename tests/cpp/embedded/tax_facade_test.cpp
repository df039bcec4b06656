#include "embedded/facade/tax.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/clock.h"
#include "db/repos/tax.h"
#include "embedded/commerce_inner.h"
#include "shared_test_support.h"

namespace veltrane::embedded {
namespace {

using veltrane::testing::dec;
using veltrane::testing::error_text;

TEST(TaxFacade, CreateRateStoresTheRateAndPublishesNothing) {
  auto store = CommerceInner::open(":memory:");
  const auto& backend = store->backend();
  const auto ca = backend.tax().get_jurisdiction_by_code("US-CA");
  ASSERT_TRUE(ca);
  core::CreateTaxRate in;
  in.jurisdiction_id = ca->id;
  in.rate = dec("0.0125");
  in.name = "County";
  in.effective_from = base::default_clock().now().date();
  const auto rate = tax_create_rate(backend, in);
  EXPECT_EQ(rate.rate.to_string(), "0.0125");
  EXPECT_EQ(backend.tax().get_rate(rate.id)->name, "County");
  EXPECT_TRUE(store->event_bus().store()->events_since(0, 10).empty());
  in.jurisdiction_id = base::Uuid::new_v4();
  EXPECT_EQ(error_text([&] { tax_create_rate(backend, in); }),
            "Validation error: FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace veltrane::embedded
