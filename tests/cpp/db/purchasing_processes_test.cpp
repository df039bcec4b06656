// Several processes on one store file: no line takes more than was ordered, no obligation is
// paid beyond its amount, no balance is spent twice, and no status move is overwritten.
#include <fstream>
#include <string>
#include <vector>

#include "db/repo_support.h"
#include "db/repos/payment_obligations.h"
#include "db/repos/prepayments.h"
#include "db/repos/purchase_orders.h"
#include "db/repos/vendor_credits.h"
#include "process_support.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using base::Decimal;

class PurchasingProcessesTest : public StoreFileTest {
 protected:
  // What a child had accepted, handed back through a file of its own.
  void report(int child, const Decimal& accepted) {
    // The children are separate processes, so each one reports its total through a file of its own
    // in dir_.
    std::ofstream(dir_ + "/accepted." + std::to_string(child)) << accepted.to_string();
  }
  // Adds up every child's reported total, treating a missing or empty file as 0.
  Decimal reported(int children) {
    Decimal total;
    for (int i = 0; i < children; ++i) {
      std::string text;
      std::ifstream(dir_ + "/accepted." + std::to_string(i)) >> text;
      total += dec(text.empty() ? "0" : text.c_str());
    }
    return total;
  }
  // Runs `attempt` `times` in each of 4 processes; a refusal must carry `refusal`.
  template <class Attempt>
  std::vector<int> race(int times, const Decimal& step, const char* refusal, Attempt attempt) {
    // Only CommerceError is caught. A message without `refusal` makes the child exit with
    // kProcessFault, while an expected refusal just moves on to the next attempt.
    return in_processes(4, [&](SqliteDatabase& db, int child) {
      Decimal accepted;
      for (int k = 0; k < times; ++k) {
        try {
          attempt(db);
          accepted += step;
        } catch (const core::CommerceError& e) {
          if (e.text().find(refusal) == std::string::npos) return kProcessFault;
        }
      }
      report(child, accepted);
      return kProcessDone;
    });
  }
};

TEST_F(PurchasingProcessesTest, ReceivingNeverExceedsTheOrderedQuantity) {
  PurchaseOrderRepository po(db_->pool_handle());
  const auto supplier = po.create_supplier({.name = "Acme"});
  core::CreatePurchaseOrder in{.supplier_id = supplier.id};
  in.items.push_back({.sku = "S", .name = "N", .quantity = dec("10"), .unit_cost = dec("1")});
  const auto order = po.create(in);
  const auto line = order.items.at(0).id;
  // 4 children × 6 receipts of 1 ask for 24 against 10 ordered, so at least 14 must be refused.
  auto codes = race(6, dec("1"), "would exceed ordered quantity", [&](SqliteDatabase& db) {
    core::ReceivePurchaseOrder r;
    r.lines.push_back({line, dec("1"), std::nullopt});
    PurchaseOrderRepository(db.pool_handle()).receive(order.id, r);
  });
  EXPECT_EQ(codes, std::vector<int>(4, kProcessDone));
  const auto after = *po.get(order.id);
  EXPECT_EQ(after.items[0].quantity_received, dec("10"));
  // The accepted receipts add up to exactly the 10 stored: no accepted receipt was lost, and none
  // pushed the line past its quantity.
  EXPECT_EQ(reported(4), dec("10"));
  EXPECT_EQ(after.status, core::PurchaseOrderStatus::kReceived);
}

TEST_F(PurchasingProcessesTest, ObligationPaymentsNeverExceedTheAmount) {
  PaymentObligationRepository repo(db_->pool_handle());
  const auto o = repo.create({.supplier_id = base::Uuid::new_v4(),
                              .amount = dec("20.00"),
                              .due_date = base::parse_date("2030-01-01")});
  // 4 × 8 payments of 1.25 ask for 40 against 20.00, so exactly 16 can be accepted.
  auto codes = race(8, dec("1.25"), "exceeds outstanding balance", [&](SqliteDatabase& db) {
    PaymentObligationRepository(db.pool_handle()).record_payment(o.id, dec("1.25"));
  });
  EXPECT_EQ(codes, std::vector<int>(4, kProcessDone));
  const auto after = *repo.get(o.id);
  EXPECT_EQ(after.amount_paid, dec("20"));
  EXPECT_EQ(reported(4), dec("20"));
  EXPECT_EQ(after.status, core::PaymentObligationStatus::kPaid);
}

TEST_F(PurchasingProcessesTest, PrepaymentAndCreditBalancesAreNeverOverdrawn) {
  PrepaymentRepository prepayments(db_->pool_handle());
  VendorCreditRepository credits(db_->pool_handle());
  const auto supplier = base::Uuid::new_v4();
  const auto p = prepayments.create({.supplier_id = supplier, .amount = dec("9")});
  const auto c = credits.create({.supplier_id = supplier, .amount = dec("9")});
  // 4 × 6 applications of 0.5 ask for 12 against each balance of 9. Balances fall in steps of 0.5,
  // so an open prepayment always has room for one more. Once a prepayment reaches 0, it is refused
  // by status, while an emptied credit is refused by balance.
  auto codes = in_processes(4, [&](SqliteDatabase& db, int) {
    PrepaymentRepository pr(db.pool_handle());
    VendorCreditRepository vc(db.pool_handle());
    for (int k = 0; k < 6; ++k) {
      const auto target = base::Uuid::new_v4();
      try {
        pr.apply(p.id, {core::PrepaymentTargetType::kBill, target, dec("0.5")});
      } catch (const core::CommerceError& e) {
        if (e.text() != "Conflict: prepayment is not open for application") return kProcessFault;
      }
      try {
        vc.apply(c.id, {core::VendorCreditTargetType::kBill, target, dec("0.5")});
      } catch (const core::CommerceError& e) {
        if (e.text() != "Validation error: application exceeds remaining balance") {
          return kProcessFault;
        }
      }
    }
    return kProcessDone;
  });
  EXPECT_EQ(codes, std::vector<int>(4, kProcessDone));
  EXPECT_EQ(prepayments.get(p.id)->remaining, dec("0"));
  EXPECT_EQ(credits.get(c.id)->remaining, dec("0"));
  Decimal applied;
  for (const auto& a : prepayments.list_applications(p.id)) applied += a.amount;
  // The applications add up to the 9 spent, that is 18 applications of 0.5, with nothing
  // overdrawn.
  EXPECT_EQ(applied, dec("9"));
  applied = Decimal();
  for (const auto& a : credits.list_applications(c.id)) applied += a.amount;
  EXPECT_EQ(applied, dec("9"));
}

TEST_F(PurchasingProcessesTest, ApprovingAndCancellingOneOrderEndAsTheTableAllows) {
  PurchaseOrderRepository po(db_->pool_handle());
  const auto supplier = po.create_supplier({.name = "Acme"});
  std::vector<base::Uuid> orders;
  for (int i = 0; i < 20; ++i) {
    // Every order is submitted, so all 20 start pending approval.
    orders.push_back(po.submit(po.create({.supplier_id = supplier.id}).id).id);
  }
  // Even children cancel, odd ones approve; each reports the orders its call changed.
  auto codes = in_processes(4, [&](SqliteDatabase& db, int child) {
    PurchaseOrderRepository repo(db.pool_handle());
    // Each child writes the index of every order its call changed, one per line, so the parent can
    // tally them.
    std::ofstream done(dir_ + "/done." + std::to_string(child));
    for (std::size_t i = 0; i < orders.size(); ++i) {
      try {
        if (child % 2 == 0) {
          repo.cancel(orders[i]);
        } else {
          repo.approve(orders[i], "ann");
        }
        done << i << "\n";
      } catch (const core::CommerceError& e) {
        // Any refusal other than a disallowed transition makes the child fail.
        if (e.text().find("Cannot transition purchase order from ") == std::string::npos) {
          return kProcessFault;
        }
      }
    }
    return kProcessDone;
  });
  EXPECT_EQ(codes, std::vector<int>(4, kProcessDone));
  std::vector<int> cancelled(orders.size(), 0), approved(orders.size(), 0);
  for (int child = 0; child < 4; ++child) {
    std::ifstream in(dir_ + "/done." + std::to_string(child));
    // Children 0 and 2 cancel and children 1 and 3 approve, so the child's parity picks which
    // tally the index adds to.
    for (std::size_t i; in >> i;) ++(child % 2 == 0 ? cancelled : approved)[i];
  }
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const auto o = *po.get(orders[i]);
    // Cancelling is allowed from both pending_approval and approved, so every cancel
    // succeeds; an approval that checked before a cancel never writes after it.
    EXPECT_GT(cancelled[i], 0) << i;
    EXPECT_EQ(o.status, core::PurchaseOrderStatus::kCancelled) << i;
    // approved_at is present exactly when some approval succeeded, so an approval that lost the
    // race to a cancel left no approval behind.
    EXPECT_EQ(o.approved_at.has_value(), approved[i] > 0) << i;
  }
}

}  // namespace
}  // namespace veltrane::db
