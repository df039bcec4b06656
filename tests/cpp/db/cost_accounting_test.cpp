/*
 * Exercises the cost accounting repository against a store fixture: item cost records and
 * moving-average updates, FIFO and LIFO consumption of cost layers with their cost transactions,
 * purchase variances, the pending-approved-applied adjustment flow, cost roll-ups and inventory
 * valuation. The fixture's helpers build inputs from decimal text and pass them to the repository.
 * Raw SQL through exec seeds balances, rewrites stored enum text or adds triggers, reaching states
 * the repository would not write itself. Many tests check that a failing call leaves every table
 * as it was. One test forks processes over a shared database file to check that concurrent FIFO
 * issues never take more than the layers hold.
 */
#include "db/repos/cost_accounting.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "core/enums/enum_text.h"
#include "db/repo_support.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using core::CostAdjustmentStatus;
using core::CostMethod;
using testing::dec;
using testing::error_text;
using testing::ts;

// Whether `text` contains `part`, shown with both on failure.
::testing::AssertionResult contains(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "'" << text << "' lacks '" << part << "'";
}

// repo_ is built on the fixture's connection pool and its settable clock, so every time the
// repository writes follows clock_.set and advance_seconds.
class CostAccountingTest : public testing::StoreTest {
 protected:
  CostAccountingRepository repo_{db_.pool_handle(), clock_};

  // An inventory item with one balance per given on-hand text (locations 1, 2, ...).
  void stock(const std::string& sku, std::vector<std::string> on_hand) {
    exec("INSERT INTO inventory_items (sku, name) VALUES ('" + sku + "', 'item')");
    for (size_t i = 0; i < on_hand.size(); ++i) {
      const std::string loc = std::to_string(i + 1);
      // INSERT OR IGNORE lets several SKUs in one test share location ids 1, 2, ... without a key
      // clash.
      exec("INSERT OR IGNORE INTO inventory_locations (id, name, code) VALUES (" + loc + ", 'L" +
           loc + "', 'L" + loc + "')");
      // The item id is looked up by sku, so the item row must be inserted first; the quantity goes
      // in as quoted text, so unparseable values such as 'lots' reach the table and fail only when
      // the repository reads them.
      exec("INSERT INTO inventory_balances (item_id, location_id, quantity_on_hand) SELECT id, " +
           loc + ", '" + on_hand[i] + "' FROM inventory_items WHERE sku = '" + sku + "'");
    }
  }

  // Sets only standard_cost; on a new SKU the repository copies it into average_cost and last_cost
  // as well, as the first test checks.
  core::ItemCost set_standard(const std::string& sku, const char* standard) {
    core::SetItemCost in;
    in.sku = sku;
    in.standard_cost = dec(standard);
    return repo_.set_item_cost(in);
  }

  core::CostLayer layer(const std::string& sku, const char* quantity, const char* unit_cost) {
    core::CreateCostLayer in;
    in.sku = sku;
    in.quantity = dec(quantity);
    in.unit_cost = dec(unit_cost);
    return repo_.create_cost_layer(in);
  }

  // Builds the consumption input without running it, so a test can add reference fields before
  // passing it to the FIFO or LIFO call.
  core::ConsumeCostLayers issue(const std::string& sku, const char* quantity) {
    core::ConsumeCostLayers in;
    in.sku = sku;
    in.quantity = dec(quantity);
    return in;
  }

  base::Decimal remaining(const core::CostLayer& l) {
    // Rereads the layer from the store; dereferencing the optional assumes the layer exists.
    return repo_.get_cost_layer(l.id)->remaining_quantity;
  }

  core::CostVariance variance(const std::string& sku, const char* standard, const char* actual,
                              const char* quantity) {
    core::RecordCostVariance in;
    in.sku = sku;
    // Every variance the fixture records is of the purchase type.
    in.variance_type = core::VarianceType::kPurchase;
    in.standard_cost = dec(standard);
    in.actual_cost = dec(actual);
    in.quantity = dec(quantity);
    return repo_.record_cost_variance(in);
  }

  core::CostAdjustment adjustment(const std::string& sku, const char* new_cost) {
    core::CreateCostAdjustment in;
    in.sku = sku;
    in.new_cost = dec(new_cost);
    // Every adjustment the fixture creates carries the same reason; only sku and new_cost vary.
    in.reason = "supplier price";
    return repo_.create_cost_adjustment(in);
  }
};

// ---- Item costs ------------------------------------------------------------------

TEST_F(CostAccountingTest, NewSkuTakesDefaultsAndTheStandardCostThreeTimes) {
  // A designated-initializer input naming only the sku leaves every other field to the
  // repository's defaults.
  const auto bare = repo_.set_item_cost({.sku = "BARE"});
  EXPECT_EQ(bare.cost_method, CostMethod::kAverage);
  for (const auto& cost : {bare.standard_cost, bare.average_cost, bare.last_cost,
                           bare.material_cost, bare.labor_cost, bare.overhead_cost}) {
    EXPECT_TRUE(cost.is_zero());
  }
  EXPECT_EQ(bare.currency.text(), "USD");
  EXPECT_EQ(bare.effective_date, clock_.now());

  const auto priced = set_standard("PRICED", "12.5");
  EXPECT_EQ(priced.standard_cost.to_string(), "12.5");
  EXPECT_EQ(priced.average_cost.to_string(), "12.5");
  EXPECT_EQ(priced.last_cost.to_string(), "12.5");
  EXPECT_EQ(repo_.get_item_cost("priced"), std::nullopt);  // exact match
}

TEST_F(CostAccountingTest, PartialUpdateMovesOnlyTheGivenCostAndTheTimes) {
  const auto before = set_standard("SKU-1", "10");
  // With no inventory item there is no prior stock to weigh, so average_cost and last_cost both
  // become 7 while standard_cost stays 10.
  repo_.update_average_cost("SKU-1", dec("1"), dec("7"));
  clock_.set(ts("2025-03-02T08:00:00Z"));
  // Only labor_cost is given; fields left unset in the input keep their stored values instead of
  // being reset to zero.
  const auto after = repo_.set_item_cost({.sku = "SKU-1", .labor_cost = dec("2.5")});
  EXPECT_EQ(after.labor_cost, dec("2.5"));
  EXPECT_EQ(after.standard_cost, dec("10"));
  EXPECT_EQ(after.average_cost, dec("7"));
  EXPECT_EQ(after.last_cost, dec("7"));
  EXPECT_TRUE(after.material_cost.is_zero());
  EXPECT_EQ(after.cost_method, CostMethod::kAverage);
  EXPECT_EQ(after.effective_date, ts("2025-03-02T08:00:00Z"));
  // created_at keeps its first value while effective_date follows the clock to the update.
  EXPECT_EQ(after.created_at, before.created_at);
  // The trigger's form replaces the bound time.
  const std::string updated = text("SELECT updated_at FROM item_costs WHERE sku = 'SKU-1'");
  EXPECT_TRUE(matches_form(updated, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))
      << updated;
}

TEST_F(CostAccountingTest, AverageCostReweightsWithTheStockOnHand) {
  struct Case {
    const char* name;
    std::vector<std::string> on_hand;  // balances; empty: no inventory item
    const char* old_average;           // nullptr: no cost row yet
    const char* quantity;
    const char* unit_cost;
    const char* average;
  };
  // Average as (on_hand × old_average + quantity × unit_cost) / (on_hand + quantity): ten at five
  // gives (50 + 80) / 20 = 6.5; unending quotient gives (2 + 8) / 3, cut at the decimal's
  // precision; negative stock gives (-20 + 60) / 5 = 8; back to zero reaches a total of zero and
  // takes the unit cost 6; two locations sums 4 and 6 into the same 10 as the first case.
  const std::vector<Case> cases = {
      {"ten at five", {"10"}, "5", "10", "8", "6.5"},
      {"unending quotient", {"2"}, "1", "1", "8", "3.3333333333333333333333333333"},
      {"new sku", {}, nullptr, "4", "2.50", "2.50"},
      {"negative stock", {"-5"}, "4", "10", "6", "8"},
      {"back to zero", {"-5"}, "4", "5", "6", "6"},
      {"two locations", {"4", "6"}, "5", "10", "8", "6.5"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own SKU so rows from earlier cases never weigh into later ones.
    const std::string sku = "AVG-" + std::to_string(n++);
    if (!c.on_hand.empty()) stock(sku, c.on_hand);
    if (c.old_average) set_standard(sku, c.old_average);
    const auto cost = repo_.update_average_cost(sku, dec(c.quantity), dec(c.unit_cost));
    EXPECT_EQ(cost.average_cost.to_string(), c.average);
    EXPECT_EQ(cost.last_cost, dec(c.unit_cost));
    // A SKU without a cost row also takes the incoming unit cost as its standard cost.
    EXPECT_EQ(cost.standard_cost, dec(c.old_average ? c.old_average : c.unit_cost));
  }
}

TEST_F(CostAccountingTest, UnreadableStockLeavesNoNewCostRow) {
  stock("BAD", {"lots"});
  // The balance text fails to parse before anything is written, so no item_costs row appears for
  // the SKU.
  EXPECT_EQ(error_text([&] { repo_.update_average_cost("BAD", dec("1"), dec("2")); }),
            "Database error: Invalid decimal for inventory_balance.quantity_on_hand: 'lots' - "
            "invalid digit 'l' at position 0");
  EXPECT_EQ(repo_.get_item_cost("BAD"), std::nullopt);
}

TEST_F(CostAccountingTest, AverageBeyondTheDecimalRangeWritesNothing) {
  // On-hand at the top of the decimal range times the old average of 2 cannot be represented, so
  // the update fails and the stored average stays 2.
  stock("HUGE", {"79228162514264337593543950335"});
  set_standard("HUGE", "2");
  EXPECT_EQ(error_text([&] { repo_.update_average_cost("HUGE", dec("1"), dec("1")); }),
            "Validation error: Decimal overflow");
  EXPECT_EQ(repo_.get_item_cost("HUGE")->average_cost, dec("2"));
}

TEST_F(CostAccountingTest, LastCostOfAnUnknownSkuIsNotFound) {
  // Unlike the average update, the last-cost update never creates a row: it needs an existing item
  // cost.
  EXPECT_EQ(error_text([&] { repo_.update_last_cost("NONE", dec("3")); }), "Record not found");
  EXPECT_EQ(count("SELECT count(*) FROM item_costs"), 0);
  set_standard("ONE", "1");
  EXPECT_EQ(repo_.update_last_cost("ONE", dec("3")).last_cost, dec("3"));
}

TEST_F(CostAccountingTest, StoredCostMethodsReadWithTheirAliases) {
  // The stored method text is read through alias spellings, so 'AVG', 'Std' and 'FIFO' all map to
  // enum values, while text with no match fails the read.
  set_standard("A", "1");
  set_standard("B", "1");
  set_standard("C", "1");
  exec("UPDATE item_costs SET cost_method = 'AVG' WHERE sku = 'A'");
  exec("UPDATE item_costs SET cost_method = 'Std' WHERE sku = 'B'");
  exec("UPDATE item_costs SET cost_method = 'FIFO' WHERE sku = 'C'");
  EXPECT_EQ(repo_.get_item_cost("A")->cost_method, CostMethod::kAverage);
  EXPECT_EQ(repo_.get_item_cost("B")->cost_method, CostMethod::kStandard);
  EXPECT_EQ(repo_.get_item_cost("C")->cost_method, CostMethod::kFifo);
  exec("UPDATE item_costs SET cost_method = 'moving' WHERE sku = 'C'");
  // contains is used so that only this part of the error text is pinned.
  EXPECT_TRUE(contains(error_text([&] { repo_.get_item_cost("C"); }),
                       "Invalid veltrane_core::models::cost_accounting::CostMethod for "
                       "item_cost.cost_method: 'moving' - Matching variant not found"));
}

TEST_F(CostAccountingTest, ListIsCappedAndMatchesALiteralUnderscore) {
  // A recursive CTE inserts 1200 rows directly, with zero-padded ids and SKUs, to exceed both the
  // default page and the cap.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
       "INSERT INTO item_costs (id, sku, effective_date, created_at, updated_at) "
       "SELECT printf('00000000-0000-4000-8000-%012d', i), printf('BULK-%04d', i), "
       "'2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z' FROM n");
  // No limit gives 500 rows; a limit above the cap is clamped to 1000.
  EXPECT_EQ(repo_.list_item_costs({}).size(), 500u);
  EXPECT_EQ(repo_.list_item_costs({.limit = 5000}).size(), 1000u);

  set_standard("a_1", "1");
  set_standard("ab1", "1");
  set_standard("XA_1", "1");
  std::vector<std::string> skus;
  // The sku filter matches substrings regardless of case and treats _ literally: 'a_1' finds
  // 'XA_1' and 'a_1' but not 'ab1', which an unescaped LIKE wildcard would match; no BULK row
  // contains the text.
  for (const auto& c : repo_.list_item_costs({.sku = "a_1"})) skus.push_back(c.sku);
  EXPECT_EQ(skus, (std::vector<std::string>{"XA_1", "a_1"}));
}

// ---- Layers and cost transactions ----------------------------------------------------

TEST_F(CostAccountingTest, FifoTakesTheOldestLayerFirst) {
  const auto a = layer("SKU-1", "10", "2.00");
  // The one-second advance makes the second layer younger, so layer_date alone settles the order
  // here.
  clock_.advance_seconds(1);
  const auto b = layer("SKU-1", "5", "3.00");
  auto in = issue("SKU-1", "12");
  in.reference_type = "order";
  in.reference_id = base::Uuid::new_v4();
  in.notes = "pick";
  // Issuing 12 against 10 @ 2.00 and 5 @ 3.00 drains the first layer for 20.00 and takes 2 of the
  // second for 6.00, 26.00 in all, leaving 3.
  const auto issued = repo_.consume_cost_layers_fifo(in);
  ASSERT_EQ(issued.size(), 2u);
  EXPECT_EQ(issued[0].layer_id, a.id);
  EXPECT_EQ(issued[0].quantity, dec("10"));
  EXPECT_EQ(issued[0].unit_cost, dec("2.00"));
  EXPECT_EQ(issued[0].total_cost.to_string(), "20.00");
  EXPECT_EQ(issued[1].layer_id, b.id);
  EXPECT_EQ(issued[1].quantity, dec("2"));
  EXPECT_EQ(issued[1].total_cost.to_string(), "6.00");
  // Reference fields and notes from the input are copied onto every transaction row.
  for (const auto& t : issued) {
    EXPECT_EQ(t.transaction_type, core::CostTransactionType::kIssue);
    EXPECT_EQ(t.reference_type, in.reference_type);
    EXPECT_EQ(t.reference_id, in.reference_id);
    EXPECT_EQ(t.notes, in.notes);
  }
  EXPECT_TRUE(remaining(a).is_zero());
  EXPECT_EQ(remaining(b), dec("3"));
  EXPECT_EQ(repo_.get_remaining_layer_quantity("SKU-1"), dec("3"));
  // The rows as stored are what the ledger's posting reads back.
  const auto stored = repo_.list_cost_transactions({.sku = "SKU-1"});
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].total_cost + stored[1].total_cost, dec("26.00"));
}

TEST_F(CostAccountingTest, LifoTakesTheNewestLayerFirst) {
  const auto a = layer("SKU-1", "10", "2.00");
  clock_.advance_seconds(1);
  const auto b = layer("SKU-1", "5", "3.00");
  // LIFO takes all 5 of the newer layer and the other 7 from the older one, leaving 3 there.
  const auto issued = repo_.consume_cost_layers_lifo(issue("SKU-1", "12"));
  ASSERT_EQ(issued.size(), 2u);
  EXPECT_EQ(issued[0].layer_id, b.id);
  EXPECT_EQ(issued[0].quantity, dec("5"));
  EXPECT_EQ(issued[1].layer_id, a.id);
  EXPECT_EQ(issued[1].quantity, dec("7"));
  EXPECT_EQ(remaining(a), dec("3"));
  EXPECT_TRUE(remaining(b).is_zero());
}

TEST_F(CostAccountingTest, AShortConsumptionChangesNothing) {
  const auto a = layer("SKU-1", "10", "2.00");
  const auto b = layer("SKU-1", "5", "3.00");
  // The layers hold 15, so 16 is short by 1; a SKU with no layers is short by the whole 2.5 asked.
  EXPECT_EQ(error_text([&] { repo_.consume_cost_layers_fifo(issue("SKU-1", "16")); }),
            "Validation error: Insufficient remaining cost layers for sku SKU-1 (short by 1)");
  EXPECT_EQ(error_text([&] { repo_.consume_cost_layers_lifo(issue("NONE", "2.5")); }),
            "Validation error: Insufficient remaining cost layers for sku NONE (short by 2.5)");
  // A failed issue is all or nothing: no layer moved and no transaction row was written.
  EXPECT_EQ(remaining(a), dec("10"));
  EXPECT_EQ(remaining(b), dec("5"));
  EXPECT_EQ(count("SELECT count(*) FROM cost_transactions"), 0);

  // Exactly the available 15 succeeds, after which even 1 more is short.
  EXPECT_EQ(repo_.consume_cost_layers_fifo(issue("SKU-1", "15")).size(), 2u);
  EXPECT_TRUE(repo_.get_remaining_layer_quantity("SKU-1").is_zero());
  EXPECT_EQ(error_text([&] { repo_.consume_cost_layers_fifo(issue("SKU-1", "1")); }),
            "Validation error: Insufficient remaining cost layers for sku SKU-1 (short by 1)");
}

TEST_F(CostAccountingTest, NothingToIssueTouchesNothing) {
  const auto a = layer("SKU-1", "10", "2.00");
  // Zero and negative quantities return an empty list without writing anything.
  EXPECT_TRUE(repo_.consume_cost_layers_fifo(issue("SKU-1", "0")).empty());
  EXPECT_TRUE(repo_.consume_cost_layers_lifo(issue("SKU-1", "-3")).empty());
  EXPECT_EQ(remaining(a), dec("10"));
  EXPECT_EQ(count("SELECT count(*) FROM cost_transactions"), 0);
}

TEST_F(CostAccountingTest, ExhaustedAndNegativeLayersAreNeverTaken) {
  // This layer is drained before the others exist, so the later issue can only choose among the
  // zero, negative and live layers.
  const auto used = layer("SKU-1", "4.00", "1");
  repo_.consume_cost_layers_fifo(issue("SKU-1", "4.00"));
  clock_.advance_seconds(1);
  const auto empty = layer("SKU-1", "0", "1");
  const auto negative = layer("SKU-1", "-2", "1");
  clock_.advance_seconds(1);
  const auto live = layer("SKU-1", "6", "9");
  // By date the drained, zero and negative layers come first, but FIFO skips every layer whose
  // remaining quantity is not above zero and takes 3 from live.
  const auto issued = repo_.consume_cost_layers_fifo(issue("SKU-1", "3"));
  ASSERT_EQ(issued.size(), 1u);
  EXPECT_EQ(issued[0].layer_id, live.id);
  // Remaining quantities end at 0, 0, -2 and 3, which the total below sums to 1.
  EXPECT_TRUE(remaining(used).is_zero());
  EXPECT_TRUE(remaining(empty).is_zero());
  EXPECT_EQ(remaining(negative), dec("-2"));
  // Negative layers still count in the remaining quantity.
  EXPECT_EQ(repo_.get_remaining_layer_quantity("SKU-1"), dec("1"));
  // A SKU without layers sums to zero rather than failing.
  EXPECT_TRUE(repo_.get_remaining_layer_quantity("NONE").is_zero());
}

TEST_F(CostAccountingTest, LayersOfOneInstantGoInRecordingOrder) {
  // Falling quantities, so that neither the index nor the text of a quantity gives the order.
  std::vector<core::CostLayer> fifo, lifo;
  // The clock never advances here, so all ten layers share one layer_date and only insertion order
  // can separate them.
  for (const char* quantity : {"9", "8", "7", "6", "5"}) {
    fifo.push_back(layer("F", quantity, "1"));
    lifo.push_back(layer("L", quantity, "1"));
  }
  // Twenty from 9, 8, 7, ... takes 9, 8 and 3 of the 7: the first three layers in recording order.
  const auto first = repo_.consume_cost_layers_fifo(issue("F", "20"));
  ASSERT_EQ(first.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(first[i].layer_id, fifo[i].id);
  // Twelve from the newest end takes 5, 6 and 1 of the 7, so the last three recorded layers in
  // reverse.
  const auto last = repo_.consume_cost_layers_lifo(issue("L", "12"));
  ASSERT_EQ(last.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(last[i].layer_id, lifo[4 - i].id);
}

TEST_F(CostAccountingTest, ListingLayersWithStockLeft) {
  std::vector<core::CostLayer> ls;
  for (int i = 0; i < 4; ++i) {
    ls.push_back(layer("SKU-1", "2", "1"));
    clock_.advance_seconds(1);
  }
  // Issuing 2 drains ls[0] only.
  repo_.consume_cost_layers_fifo(issue("SKU-1", "2"));
  auto ids = [](const std::vector<core::CostLayer>& v) {
    std::vector<base::Uuid> out;
    for (const auto& l : v) out.push_back(l.id);
    return out;
  };
  // With has_remaining the drained layer drops out before the limit of 2 applies; without it the
  // oldest two come back, drained one included.
  EXPECT_EQ(ids(repo_.list_cost_layers({.sku = "SKU-1", .has_remaining = true, .limit = 2})),
            (std::vector<base::Uuid>{ls[1].id, ls[2].id}));
  EXPECT_EQ(ids(repo_.list_cost_layers({.sku = "SKU-1", .limit = 2})),
            (std::vector<base::Uuid>{ls[0].id, ls[1].id}));
  EXPECT_EQ(repo_.list_cost_layers({.sku = "SKU-1"}).size(), 4u);
}

TEST_F(CostAccountingTest, ATransactionMustNameAnExistingLayer) {
  const auto a = layer("SKU-1", "10", "2.00");
  // A random layer id references no layer, so the foreign key rejects the row, reported as a
  // validation error.
  core::RecordCostTransaction in{.sku = "SKU-1",
                                 .transaction_type = core::CostTransactionType::kReceipt,
                                 .quantity = dec("3"),
                                 .unit_cost = dec("1.5"),
                                 .layer_id = base::Uuid::new_v4()};
  EXPECT_EQ(error_text([&] { repo_.record_cost_transaction(in); }),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT count(*) FROM cost_transactions"), 0);
  in.layer_id = a.id;
  const auto t = repo_.record_cost_transaction(in);
  // total_cost is quantity × unit_cost: 3 × 1.5 = 4.5.
  EXPECT_EQ(t.total_cost.to_string(), "4.5");
  // Listing by transaction type finds this receipt first; the layer creation above left no receipt
  // row ahead of it.
  EXPECT_EQ(repo_.list_cost_transactions({.transaction_type = core::CostTransactionType::kReceipt})
                .at(0)
                .id,
            t.id);
}

// ---- Variances ---------------------------------------------------------------------

TEST_F(CostAccountingTest, VarianceAmountsCarryTheirSign) {
  // With a zero standard cost the percent stays zero instead of dividing by zero; amount 3 ×
  // quantity 2 gives the total 6.
  const auto free = variance("SKU-1", "0", "3", "2");
  EXPECT_TRUE(free.variance_percent.is_zero());
  EXPECT_EQ(free.total_variance, dec("6"));
  // Actual 8 against standard 10 gives amount -2, percent -2 / 10 × 100 = -20 and total -2 × 3 =
  // -6.
  const auto cheaper = variance("SKU-1", "10", "8", "3");
  EXPECT_EQ(cheaper.variance_amount, dec("-2"));
  EXPECT_EQ(cheaper.variance_percent, dec("-20"));
  EXPECT_EQ(cheaper.total_variance, dec("-6"));
  const auto stored = repo_.list_cost_variances({.sku = "SKU-1"});
  ASSERT_EQ(stored.size(), 2u);
  // The stored totals 6 and -6 cancel, so the signs survive the round trip.
  EXPECT_EQ(stored[0].total_variance + stored[1].total_variance, dec("0"));
}

TEST_F(CostAccountingTest, TotalVarianceIncludesBothBounds) {
  // Each variance has quantity 1, so A, B and C total 1, 3 and 8.
  const auto t1 = clock_.now();
  variance("A", "1", "2", "1");
  clock_.advance_seconds(60);
  const auto t2 = clock_.now();
  variance("B", "1", "4", "1");
  clock_.advance_seconds(60);
  variance("C", "1", "9", "1");
  // Both ends are inclusive: A at t1 and B at t2 give 4, while C, a minute after t2, is left out.
  EXPECT_EQ(repo_.get_total_variance(t1, t2), dec("4"));
  EXPECT_TRUE(repo_.get_total_variance(ts("2020-01-01T00:00:00Z"), ts("2020-12-31T00:00:00Z"))
                  .is_zero());
  // A reversed range matches nothing and sums to zero.
  EXPECT_TRUE(repo_.get_total_variance(t2, t1).is_zero());
}

// ---- Adjustments -------------------------------------------------------------------

TEST_F(CostAccountingTest, ARepeatedAdjustmentNumberIsDrawnAgain) {
  // The helper is handed the number's column, its expected form, the conflict text and a way to
  // create a fresh adjustment; under this fixture only the four trailing hex digits differ between
  // draws.
  testing::expect_repeated_number_drawn_again(
      "cost_adjustments.adjustment_number", "CADJ-202503011000-[0-9A-F]{4}",
      "Conflict: UNIQUE constraint failed: cost_adjustments.adjustment_number",
      [&] { return adjustment("NEW", "7.25").adjustment_number; });
}

TEST_F(CostAccountingTest, AnAdjustmentIsAppliedOnlyFromApproved) {
  // A SKU with no item cost gives a previous cost of zero, so the amount is the whole new cost,
  // 7.25.
  const auto adj = adjustment("NEW", "7.25");
  EXPECT_TRUE(matches_form(adj.adjustment_number, R"(CADJ-\d{12}-[0-9A-F]{4})"))
      << adj.adjustment_number;
  EXPECT_EQ(adj.adjustment_number.substr(0, 18), "CADJ-202503011000-");
  EXPECT_TRUE(adj.previous_cost.is_zero());
  EXPECT_EQ(adj.adjustment_amount, dec("7.25"));
  EXPECT_EQ(adj.status, CostAdjustmentStatus::kPending);

  const std::string refused = "Validation error: Adjustment must be approved before applying";
  // A pending adjustment cannot be applied, and the refusal creates no item cost.
  EXPECT_EQ(error_text([&] { repo_.apply_cost_adjustment(adj.id); }), refused);
  EXPECT_EQ(repo_.get_item_cost("NEW"), std::nullopt);

  // Approval records the approver and the clock's current time.
  const auto approved = repo_.approve_cost_adjustment(adj.id, "controller");
  EXPECT_EQ(approved.approved_by, "controller");
  EXPECT_EQ(approved.approved_at, clock_.now());
  // Applying writes the new cost as the item's standard cost; a second apply is refused because
  // the status is no longer approved.
  EXPECT_EQ(repo_.apply_cost_adjustment(adj.id).status, CostAdjustmentStatus::kApplied);
  EXPECT_EQ(repo_.get_item_cost("NEW")->standard_cost, dec("7.25"));
  EXPECT_EQ(error_text([&] { repo_.apply_cost_adjustment(adj.id); }), refused);

  // Rejecting an applied adjustment keeps the cost; approving it again applies it again.
  set_standard("NEW", "1");
  EXPECT_EQ(repo_.reject_cost_adjustment(adj.id).status, CostAdjustmentStatus::kRejected);
  EXPECT_EQ(error_text([&] { repo_.apply_cost_adjustment(adj.id); }), refused);
  EXPECT_EQ(repo_.get_item_cost("NEW")->standard_cost, dec("1"));
  // Approval is allowed from rejected, and the apply that follows writes 7.25 over the 1 again.
  repo_.approve_cost_adjustment(adj.id, "cfo");
  repo_.apply_cost_adjustment(adj.id);
  EXPECT_EQ(repo_.get_item_cost("NEW")->standard_cost, dec("7.25"));

  // The previous cost comes from the current standard cost, so 5 - 7.25 = -2.25; this is the only
  // pending adjustment, the first having been applied.
  const auto cheaper = adjustment("NEW", "5");
  EXPECT_EQ(cheaper.previous_cost, dec("7.25"));
  EXPECT_EQ(cheaper.adjustment_amount, dec("-2.25"));
  EXPECT_EQ(repo_.list_cost_adjustments({.status = CostAdjustmentStatus::kPending}).size(), 1u);
}

TEST_F(CostAccountingTest, AFailedStatusWriteLeavesTheStandardCost) {
  set_standard("SKU-1", "3");
  const auto adj = adjustment("SKU-1", "4");
  repo_.approve_cost_adjustment(adj.id, "controller");
  exec("CREATE TRIGGER refuse_applied BEFORE UPDATE OF status ON cost_adjustments "
       "WHEN NEW.status = 'applied' BEGIN SELECT RAISE(ABORT, 'status write refused'); END");
  // The trigger aborts only the write of the applied status, yet the standard cost of 3 and the
  // approved status both survive, so the cost write and the status write succeed or fail together.
  EXPECT_TRUE(contains(error_text([&] { repo_.apply_cost_adjustment(adj.id); }),
                       "status write refused"));
  EXPECT_EQ(repo_.get_item_cost("SKU-1")->standard_cost, dec("3"));
  EXPECT_EQ(repo_.get_cost_adjustment(adj.id)->status, CostAdjustmentStatus::kApproved);
}

TEST_F(CostAccountingTest, UnknownAdjustmentsAreNotFound) {
  // A random id matches no adjustment: the lookup returns empty, while each state change reports
  // not found.
  const auto id = base::Uuid::new_v4();
  EXPECT_EQ(repo_.get_cost_adjustment(id), std::nullopt);
  EXPECT_EQ(error_text([&] { repo_.approve_cost_adjustment(id, "x"); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.apply_cost_adjustment(id); }), "Record not found");
  EXPECT_EQ(error_text([&] { repo_.reject_cost_adjustment(id); }), "Record not found");
}

TEST_F(CostAccountingTest, StoredKindsReadWithAliasesAndNameTheirColumn) {
  const auto l = layer("SKU-1", "1", "1");
  // Raw updates store alias spellings the repository does not write itself; reads map them to enum
  // values.
  exec("UPDATE cost_layers SET source_type = 'Opening'");
  EXPECT_EQ(repo_.get_cost_layer(l.id)->source_type, core::CostLayerSource::kOpeningBalance);
  const auto a = adjustment("SKU-1", "2");
  exec("UPDATE cost_adjustments SET adjustment_type = 'WRITEOFF', status = 'Approved'");
  EXPECT_EQ(repo_.get_cost_adjustment(a.id)->adjustment_type, core::CostAdjustmentType::kWriteOff);
  EXPECT_EQ(repo_.get_cost_adjustment(a.id)->status, CostAdjustmentStatus::kApproved);
  // These calls leave one transaction row and one variance row, so each table in the cases below
  // has a row to fail on.
  repo_.consume_cost_layers_fifo(issue("SKU-1", "1"));
  variance("SKU-1", "1", "2", "1");

  struct Case {
    const char* corrupt;
    std::function<void()> read;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"UPDATE cost_layers SET source_type = 'gift'", [&] { repo_.get_cost_layer(l.id); },
       "CostLayerSource for cost_layer.source_type: 'gift'"},
      {"UPDATE cost_transactions SET transaction_type = 'sale'",
       [&] { repo_.list_cost_transactions({}); },
       "CostTransactionType for cost_transaction.transaction_type: 'sale'"},
      {"UPDATE cost_variances SET variance_type = 'price'", [&] { repo_.list_cost_variances({}); },
       "VarianceType for cost_variance.variance_type: 'price'"},
      {"UPDATE cost_adjustments SET status = 'done'", [&] { repo_.list_cost_adjustments({}); },
       "CostAdjustmentStatus for cost_adjustment.status: 'done'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corrupt);
    exec(c.corrupt);
    // Each error names the enum type and the table.column it came from, checked here with the
    // namespace prefix.
    EXPECT_TRUE(contains(error_text(c.read), std::string("Invalid veltrane_core::models::"
                                                         "cost_accounting::") +
                                                 c.text + " - Matching variant not found"));
  }
}

// ---- Amounts beyond the decimal range ----------------------------------------------

TEST_F(CostAccountingTest, AnAmountBeyondTheDecimalRangeWritesNothing) {
  // Treated as the decimal type's largest value, so any product or difference that grows past it
  // overflows.
  const char* max = "79228162514264337593543950335";
  set_standard("MAX", max);
  // Each case goes past the range: a max quantity at unit cost 10 or 1.5, actual -1 against a max
  // standard, and an adjustment to -1 from a max standard cost.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"layer", [&] { layer("SKU-1", max, "10"); }},
      {"transaction",
       [&] {
         repo_.record_cost_transaction(
             {.sku = "SKU-1", .quantity = dec(max), .unit_cost = dec("1.5")});
       }},
      {"variance", [&] { variance("SKU-1", max, "-1", "1"); }},
      {"adjustment", [&] { adjustment("MAX", "-1"); }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_text(run), "Validation error: Decimal overflow");
  }
  // item_costs, which set_standard filled, is not counted; the other four tables must stay empty
  // after every failure.
  EXPECT_EQ(count("SELECT (SELECT count(*) FROM cost_layers) + (SELECT count(*) FROM "
                  "cost_transactions) + (SELECT count(*) FROM cost_variances) + (SELECT count(*) "
                  "FROM cost_adjustments)"),
            0);
}

// ---- Roll-ups and valuation -------------------------------------------------------

TEST_F(CostAccountingTest, RollUpsChainEvenWithinOneInstant) {
  // The roll-up total is material + labor + overhead, 1 + 2 + 3 = 6; the standard cost of 100
  // plays no part.
  repo_.set_item_cost({.sku = "KIT",
                       .standard_cost = dec("100"),
                       .material_cost = dec("1"),
                       .labor_cost = dec("2"),
                       .overhead_cost = dec("3")});
  // Without a BOM the roll-up uses the item's own cost parts; the first has no predecessor, so
  // previous is zero and the change is the full 6.
  const auto first = repo_.calculate_cost_rollup("KIT", std::nullopt);
  EXPECT_EQ(first.total_cost, dec("6"));
  EXPECT_TRUE(first.previous_cost.is_zero());
  EXPECT_EQ(first.cost_change, dec("6"));
  repo_.set_item_cost({.sku = "KIT", .labor_cost = dec("4")});
  // Raising labor to 4 gives 8, and the previous 6 comes from the first roll-up even though both
  // share one instant, so the latest is told apart by insertion order.
  const auto second = repo_.calculate_cost_rollup("KIT", std::nullopt);
  EXPECT_EQ(second.previous_cost, dec("6"));
  EXPECT_EQ(second.total_cost, dec("8"));
  EXPECT_EQ(second.cost_change, dec("2"));
  EXPECT_EQ(repo_.get_latest_cost_rollup("KIT")->id, second.id);
  // A SKU without a cost row rolls up to zero instead of failing.
  const auto none = repo_.calculate_cost_rollup("UNCOSTED", std::nullopt);
  EXPECT_TRUE(none.total_cost.is_zero());
}

TEST_F(CostAccountingTest, BomRollUpSumsComponentsAtStandardCost) {
  const auto bom = base::Uuid::new_v4();
  // The product id is random; the roll-up below reaches the components through the BOM id alone.
  exec("INSERT INTO manufacturing_boms (id, bom_number, product_id, name) VALUES ('" +
       bom.to_string() + "', 'BOM-1', '" + base::Uuid::new_v4().to_string() + "', 'Kit')");
  auto line = [&](const char* sku, const char* quantity) {
    exec("INSERT INTO manufacturing_bom_components (id, bom_id, component_sku, name, quantity) "
         "VALUES ('" +
         base::Uuid::new_v4().to_string() + "', '" + bom.to_string() + "', '" + sku + "', 'c', '" +
         quantity + "')");
  };
  set_standard("BOLT", "1.50");
  set_standard("PLATE", "4");
  line("BOLT", "2");
  line("UNCOSTED", "3");
  line("PLATE", "0.5");
  // Components at standard cost: BOLT 2 × 1.50 = 3, UNCOSTED 3 × 0 with no cost row, PLATE 0.5 × 4
  // = 2, so material is 5 and labor stays zero.
  const auto r = repo_.calculate_cost_rollup("KIT", bom);
  EXPECT_EQ(r.material_cost, dec("5"));
  EXPECT_TRUE(r.labor_cost.is_zero());
  EXPECT_EQ(r.total_cost, dec("5"));
  EXPECT_EQ(repo_.get_latest_cost_rollup("KIT")->bom_id, bom);

  // An unparseable quantity fails the whole roll-up with no row written, leaving only the first
  // roll-up.
  line("BOLT", "many");
  EXPECT_EQ(error_text([&] { repo_.calculate_cost_rollup("KIT", bom); }),
            "Database error: Invalid decimal for bom_components.quantity: 'many' - invalid "
            "digit 'm' at position 0");
  EXPECT_EQ(count("SELECT count(*) FROM cost_rollups"), 1);
}

TEST_F(CostAccountingTest, ValuationByMethod) {
  // With no stock the average unit cost is zero rather than a division by zero.
  EXPECT_TRUE(repo_.inventory_valuation(CostMethod::kAverage).average_unit_cost.is_zero());
  EXPECT_TRUE(repo_.total_inventory_value().is_zero());

  // A has 10 on hand across two locations at average 2, standard 3 and last 5; B has a cost but no
  // balances; C has 5 on hand but no cost.
  stock("A", {"4", "6"});
  repo_.set_item_cost({.sku = "A", .standard_cost = dec("3")});
  exec("UPDATE item_costs SET average_cost = '2', last_cost = '5' WHERE sku = 'A'");
  stock("B", {});     // no balance rows
  set_standard("B", "100");
  stock("C", {"5"});  // no cost record
  struct Case {
    CostMethod method;
    const char* value;
  };
  // For A's 10 units: 10 × 2 = 20 for average, and FIFO and LIFO also give 20 here; 10 × 3 = 30
  // for standard; 10 × 5 = 50 for specific, which follows last cost. C adds 5 to the quantity but
  // nothing to the value, and B adds neither.
  for (const Case& c : {Case{CostMethod::kAverage, "20"}, Case{CostMethod::kFifo, "20"},
                        Case{CostMethod::kLifo, "20"}, Case{CostMethod::kStandard, "30"},
                        Case{CostMethod::kSpecific, "50"}}) {
    SCOPED_TRACE(core::enum_text(c.method));
    const auto v = repo_.inventory_valuation(c.method);
    EXPECT_EQ(v.cost_method, c.method);
    EXPECT_EQ(v.total_quantity, dec("15"));
    EXPECT_EQ(v.total_value, dec(c.value));
    EXPECT_EQ(v.average_unit_cost, dec(c.value) / dec("15"));
  }
  // The total value matches the average-cost valuation here.
  EXPECT_EQ(repo_.total_inventory_value(), dec("20"));

  // D's -20 drives the total quantity to -5, and a negative total gives an average unit cost of
  // zero.
  stock("D", {"-20"});
  const auto v = repo_.inventory_valuation(CostMethod::kAverage);
  EXPECT_EQ(v.total_quantity, dec("-5"));
  EXPECT_TRUE(v.average_unit_cost.is_zero());
}

TEST_F(CostAccountingTest, SkuSummaryNeedsAnInventoryItemAndCountsThisYear) {
  // A cost row alone is not enough: the summary needs the inventory item.
  set_standard("GHOST", "1");
  EXPECT_EQ(repo_.get_sku_cost_summary("GHOST"), std::nullopt);

  stock("SKU-1", {"3", "1"});
  set_standard("SKU-1", "2.5");
  // The 9-against-1 variance lands one second before the year begins and is left out; the one at
  // the year's first instant, (2 - 1) × 3 = 3, counts, while OTHER belongs to another SKU.
  clock_.set(ts("2024-12-31T23:59:59Z"));
  variance("SKU-1", "1", "9", "1");
  clock_.set(ts("2025-01-01T00:00:00Z"));
  variance("SKU-1", "1", "2", "3");
  variance("OTHER", "1", "2", "3");
  const auto s = repo_.get_sku_cost_summary("SKU-1");
  ASSERT_TRUE(s);
  // On-hand sums both locations, 3 + 1 = 4, and the value is 4 × 2.5 = 10.
  EXPECT_EQ(s->quantity_on_hand, dec("4"));
  EXPECT_EQ(s->standard_cost, dec("2.5"));
  EXPECT_EQ(s->total_value, dec("10"));
  EXPECT_EQ(s->ytd_variance, dec("3"));
}

// ---- Several processes -------------------------------------------------------------

TEST(CostAccountingProcesses, ConcurrentFifoIssuesExactlyWhatLeftTheLayers) {
  // mkdtemp replaces the X suffix to create a new directory, so separate runs never share the
  // database file.
  char tmpl[] = "/tmp/veltrane_cost_test_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/layers.db";
  // Ten layers of 7 hold 70 units, while four children making eight attempts of 3 ask for up to
  // 96, so some attempts must fail as short.
  constexpr int kLayers = 10, kPerLayer = 7, kChildren = 4, kAttempts = 8, kIssue = 3;
  {
    // Setup runs in its own scope, so its database handle is destroyed before any fork.
    auto db = SqliteDatabase::open({path, 2});
    CostAccountingRepository repo(db.pool_handle());
    for (int i = 0; i < kLayers; ++i) {
      repo.create_cost_layer({.sku = "HOT",
                              .quantity = base::Decimal::from_i64(kPerLayer),
                              .unit_cost = base::Decimal::from_i64(i + 1)});
    }
  }
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(60);  // a hang ends the child instead of the suite
      // The exit status carries the count of successful issues; 100 marks an error other than
      // running short and 101 a failure to open or any other exception, both above kAttempts so
      // the parent's check catches them.
      int issued = 0;
      try {
        auto db = SqliteDatabase::open({path, 1});
        CostAccountingRepository repo(db.pool_handle());
        for (int i = 0; i < kAttempts; ++i) {
          try {
            repo.consume_cost_layers_fifo(
                {.sku = "HOT", .quantity = base::Decimal::from_i64(kIssue)});
            ++issued;
          } catch (const core::CommerceError& e) {
            if (e.text().find("Insufficient remaining cost layers") == std::string::npos) {
              _exit(100);
            }
          }
        }
      } catch (...) {
        _exit(101);
      }
      // _exit ends the child without running the test framework's or static destructors.
      _exit(issued);
    }
    children.push_back(pid);
  }
  int issued = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "child killed";
    // A status above kAttempts can only be one of the child's error codes.
    ASSERT_LE(WEXITSTATUS(status), kAttempts) << "child failed with " << WEXITSTATUS(status);
    issued += WEXITSTATUS(status);
  }
  auto db = SqliteDatabase::open({path, 1});
  CostAccountingRepository repo(db.pool_handle());
  const auto left = repo.get_remaining_layer_quantity("HOT");
  // Every successful issue took exactly kIssue; failed ones took nothing.
  EXPECT_EQ(left + base::Decimal::from_i64(issued * kIssue),
            base::Decimal::from_i64(kLayers * kPerLayer));
  // Demand exceeds supply, so the layers were worked down until less than one issue's worth was
  // left.
  EXPECT_LT(left, base::Decimal::from_i64(kIssue));
  base::Decimal written;
  // Transaction quantities must add up to exactly the successful issues, and no layer may have
  // gone below zero.
  for (const auto& t : repo.list_cost_transactions({.sku = "HOT"})) written += t.quantity;
  EXPECT_EQ(written, base::Decimal::from_i64(issued * kIssue));
  for (const auto& l : repo.list_cost_layers({.sku = "HOT"})) {
    EXPECT_GE(l.remaining_quantity, base::Decimal());
  }
  std::filesystem::remove_all(dir);
}

// The reads every issue, summary and roll-up makes stay within one SKU's live rows.
TEST_F(CostAccountingTest, PerOperationReadsUseTheirIndexes) {
  // Each query mirrors a per-operation read and runs through EXPLAIN QUERY PLAN; column 3 of each
  // plan row is its detail text, which must name the expected index and the constraints it uses.
  struct Case {
    const char* sql;
    const char* plan;
  };
  const std::vector<Case> cases = {
      {"SELECT id FROM cost_layers WHERE sku = ? AND remaining_quantity > '0' ORDER BY "
       "layer_date ASC, rowid ASC",
       "idx_cost_layers_sku_remaining (sku=? AND remaining_quantity>?)"},
      {"SELECT remaining_quantity FROM cost_layers WHERE sku = ?1 AND remaining_quantity < '0'",
       "idx_cost_layers_sku_remaining (sku=? AND remaining_quantity<?)"},
      {"SELECT id FROM cost_rollups WHERE sku = ? ORDER BY rollup_date DESC, rowid DESC LIMIT 1",
       "idx_cost_rollups_sku_date (sku=?)"},
      {"SELECT total_variance FROM cost_variances WHERE sku = ? AND variance_date >= ? AND "
       "variance_date < ?",
       "idx_cost_variances_sku_date (sku=? AND variance_date>? AND variance_date<?)"},
  };
  auto conn = get_pooled_connection(db_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto st = conn->prepare(std::string("EXPLAIN QUERY PLAN ") + c.sql);
    std::string plan;
    while (st.step()) plan += std::string(st.column_text(3)) + "\n";
    EXPECT_TRUE(contains(plan, c.plan));
  }
}

}  // namespace
}  // namespace veltrane::db
