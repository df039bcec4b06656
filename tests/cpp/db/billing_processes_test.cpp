// Several processes on one store file: the write transactions of billing keep money exact.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "db/repos/invoices.h"
#include "db/repos/payments.h"
#include "process_support.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;

// Exit codes a child returns from its in_processes body; kFault marks any outcome the test does
// not expect.
constexpr int kDone = 0;
constexpr int kRefused = 1;  // the expected refusal
constexpr int kFault = 2;

class BillingProcessesTest : public StoreFileTest {
 protected:

};

// Four processes × 25 payments × 1.01 = 101.00 paid, leaving 1000 − 101 = 899.00; any lost update
// would show a smaller amount.
TEST_F(BillingProcessesTest, ConcurrentInvoicePaymentsAddUpExactly) {
  InvoiceRepository invoices(db_->pool_handle());
  core::CreateInvoice in;
  in.customer_id = base::Uuid::new_v4();
  core::CreateInvoiceItem item;
  item.description = "Service";
  item.quantity = dec("1");
  item.unit_price = dec("1000");
  in.items.push_back(item);
  const auto id = invoices.create(in).id;
  auto codes = in_processes(4, [&](SqliteDatabase& db, int) {
    InvoiceRepository repo(db.pool_handle());
    core::RecordInvoicePayment p;
    p.amount = dec("1.01");
    for (int k = 0; k < 25; ++k) repo.record_payment(id, p);
    return kDone;
  });
  EXPECT_EQ(codes, std::vector<int>(4, kDone));
  auto inv = invoices.get(id);
  EXPECT_EQ(inv->amount_paid.to_string(), "101.00");
  EXPECT_EQ(inv->balance_due.to_string(), "899.00");
}

// The refund of 30.00 is taken five times from 100.00: three fit (90.00), a fourth would make
// 120.00, so exactly two are refused.
TEST_F(BillingProcessesTest, ConcurrentRefundsNeverExceedThePayment) {
  PaymentRepository payments(db_->pool_handle());
  core::CreatePayment in;
  in.amount = dec("100.00");
  // Refunds are requested only after the payment is marked completed.
  const auto id = payments.mark_completed(payments.create(in).id).id;
  auto codes = in_processes(5, [&](SqliteDatabase& db, int) {
    PaymentRepository repo(db.pool_handle());
    core::CreateRefund r;
    r.payment_id = id;
    r.amount = dec("30.00");
    try {
      repo.create_refund(r);
      return kDone;
    } catch (const core::CommerceError& e) {
      // A refusal is recognised by its message text; any other error counts as a fault.
      return e.text().find("exceeds remaining refundable balance") != std::string::npos
                 ? kRefused
                 : kFault;
    }
  });
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kDone), 3);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kRefused), 2);
  EXPECT_EQ(payments.list_refunds(id).size(), 3u);
}

// Four processes share one idempotency key: each must get the payment or a conflict, at least one
// succeeds, and only one row is stored.
TEST_F(BillingProcessesTest, OneKeyOnePayment) {
  auto codes = in_processes(4, [&](SqliteDatabase& db, int) {
    PaymentRepository repo(db.pool_handle());
    core::CreatePayment in;
    in.amount = dec("5");
    in.idempotency_key = "shared";
    try {
      // A success carrying another amount still counts as a fault.
      return repo.create(in).amount.to_string() == "5" ? kDone : kFault;
    } catch (const core::CommerceError& e) {
      return e.kind() == core::CommerceError::Kind::kConflict ? kRefused : kFault;
    }
  });
  for (int code : codes) EXPECT_NE(code, kFault);
  EXPECT_GE(std::count(codes.begin(), codes.end(), kDone), 1);
  auto conn = get_pooled_connection(*db_);
  // The rows are counted with SQL rather than through the repository.
  EXPECT_EQ(query_int64(*conn, "SELECT COUNT(*) FROM payments", {}), 1);
}

}  // namespace
}  // namespace veltrane::db
