/*
 * Tests RevenueRecognitionRepository: contract validation order, storage of a contract with its
 * performance obligations, status transitions, literal number search and paging, monthly schedule
 * generation, recognition up to an as-of date, and optional posting to the general ledger. Helpers
 * build contracts whose effective date, 2025-03-17, is where point-in-time entries fall.
 * scheduled() chains creation, optional activation and schedule generation, and entries_text
 * flattens a schedule into one string. The last test checks core::revenue_schedule directly on
 * random inputs, without the store.
 */
#include "db/repos/revenue_recognition.h"

#include <random>
#include <utility>

#include "form_match.h"
#include "ledger_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::RecognitionMethod;
using core::RevenueContractStatus;

// Ratable recognition spread over the inclusive range from start to end.
RecognitionMethod ratable(const char* start, const char* end) {
  return {RecognitionMethod::Kind::kRatableOverTime, date(start), date(end)};
}
// The default method; the tests treat it as point in time, giving one entry on the effective date.
RecognitionMethod point() {
  return {};
}

core::PerformanceObligationInput obligation(const char* amount,
                                            RecognitionMethod method = point(),
                                            const char* description = "Support") {
  return {description, dec(amount), std::nullopt, method};
}

// Each contract gets a new customer id and the effective date 2025-03-17.
core::CreateRevenueContract contract(const char* price,
                                     std::vector<core::PerformanceObligationInput> obligations) {
  core::CreateRevenueContract in;
  in.customer_id = base::Uuid::new_v4();
  in.transaction_price = dec(price);
  in.effective_date = date("2025-03-17");
  in.obligations = std::move(obligations);
  return in;
}

// Writes each entry as period start=amount, separated by spaces, with * after recognized entries,
// so a whole schedule compares as one string.
std::string entries_text(const core::RevenueSchedule& s) {
  std::string out;
  for (const auto& e : s.entries) {
    if (!out.empty()) out += " ";
    out += e.period_start.to_string() + "=" + e.amount.to_string();
    if (e.status == core::RevenueEntryStatus::kRecognized) out += "*";
  }
  return out;
}

class RevenueTest : public LedgerTest {
 protected:
  RevenueRecognitionRepository rr_{db_.pool_handle(), clock_};

  // Creates a one-obligation contract for amount and, if asked, activates it so recognition can
  // complete it. It then generates the schedule and returns the obligation as it was at creation.
  core::PerformanceObligation scheduled(const char* amount, RecognitionMethod method,
                                        bool active = false) {
    auto c = rr_.create_contract(contract(amount, {obligation(amount, method)}));
    if (active) {
      core::UpdateRevenueContract u;
      u.status = RevenueContractStatus::kActive;
      rr_.update_contract(c.id, u);
    }
    rr_.generate_schedule(c.obligations[0].id);
    return c.obligations[0];
  }
  // The chart of accounts is set up before the config that turns on revenue posting.
  void enable_auto_post() {
    repo_.initialize_chart_of_accounts();
    auto c = config("revenue");
    c.auto_post_revenue_recognition = true;
    repo_.set_auto_posting_config(c);
  }
};

// Checks run in a fixed order. 150 and -50 sum to 100 and pass the total check, then fail
// positivity; a description of one space counts as empty.
TEST_F(RevenueTest, ContractChecksInOrder) {
  struct Case {
    core::CreateRevenueContract input;
    const char* text;
  };
  auto nil_customer = contract("0", {});
  nil_customer.customer_id = base::Uuid::nil();
  const Case cases[] = {
      {nil_customer, "Invalid input: customer_id - cannot be nil"},
      {contract("100", {}), "Invalid input: obligations - cannot be empty"},
      {contract("100", {obligation("60"), obligation("39.99")}),
       "Invalid input: obligations - allocated amounts must sum exactly to transaction_price"},
      {contract("100", {obligation("150"), obligation("-50")}),
       "Invalid input: allocated_amount - must be positive"},
      {contract("100", {obligation("100", point(), " ")}),
       "Invalid input: description - cannot be empty"},
      {contract("100", {obligation("100", ratable("2025-02-02", "2025-02-01"))}),
       "Invalid input: recognition_method - start must not be after end"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text([&] { rr_.create_contract(c.input); }), c.text);
  EXPECT_EQ(count("SELECT COUNT(*) FROM revenue_contracts"), 0);
}

TEST_F(RevenueTest, CreateStoresTheContractAndItsObligations) {
  auto c = rr_.create_contract(contract(
      "100", {obligation("60.00", ratable("2025-01-15", "2025-12-31"), " Setup "),
              obligation("40", point())}));
  // Contract numbers have the form RC-, 17 digits, a dash and 8 hex digits; currency defaults to
  // USD.
  EXPECT_TRUE(matches_form(c.contract_number, "^RC-\\d{17}-[0-9a-f]{8}$"));
  EXPECT_EQ(c.status, RevenueContractStatus::kDraft);
  EXPECT_EQ(std::string(c.currency.text()), "USD");
  ASSERT_EQ(c.obligations.size(), 2u);
  EXPECT_LT(c.obligations[0].id.to_string(), c.obligations[1].id.to_string());
  for (const auto& o : c.obligations) {
    EXPECT_EQ(o.recognized_amount.to_string(), "0");
    EXPECT_EQ(o.created_at, c.created_at);
  }
  // The method is stored as JSON with its dates, and the description keeps its surrounding spaces.
  EXPECT_EQ(text("SELECT recognition_method FROM performance_obligations WHERE description = ' "
                 "Setup '"),
            R"({"method":"ratable_over_time","start":"2025-01-15","end":"2025-12-31"})");
  EXPECT_EQ(rr_.get_contract(c.id)->obligations.size(), 2u);
  EXPECT_EQ(rr_.list_obligations(c.id).size(), 2u);
  EXPECT_TRUE(rr_.list_obligations(base::Uuid::new_v4()).empty());
  EXPECT_FALSE(rr_.get_contract(base::Uuid::new_v4()));
}

TEST_F(RevenueTest, AnObligationIsReadByItsId) {
  auto c = rr_.create_contract(contract("40", {obligation("40", point())}));
  auto found = rr_.get_obligation(c.obligations[0].id);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->contract_id, c.id);
  EXPECT_EQ(found->allocated_amount.to_string(), "40");
  // A contract id is not an obligation id, so nothing is found.
  EXPECT_FALSE(rr_.get_obligation(c.id).has_value());
}

TEST_F(RevenueTest, StatusTransitions) {
  auto c = rr_.create_contract(contract("10", {obligation("10")}));
  core::UpdateRevenueContract to;
  to.status = RevenueContractStatus::kCompleted;
  // Draft cannot jump to completed. Active to active is accepted twice, an empty update keeps
  // order_id, and cancelled cannot return to active.
  EXPECT_EQ(error_text([&] { rr_.update_contract(c.id, to); }),
            "Conflict: revenue contract cannot transition from draft to completed");
  to.status = RevenueContractStatus::kActive;
  to.order_id = base::Uuid::new_v4();
  EXPECT_EQ(rr_.update_contract(c.id, to).status, RevenueContractStatus::kActive);
  EXPECT_EQ(rr_.update_contract(c.id, to).status, RevenueContractStatus::kActive);
  auto kept = rr_.update_contract(c.id, {});
  EXPECT_EQ(kept.order_id, to.order_id);
  to.status = RevenueContractStatus::kCancelled;
  rr_.update_contract(c.id, to);
  to.status = RevenueContractStatus::kActive;
  EXPECT_EQ(error_text([&] { rr_.update_contract(c.id, to); }),
            "Conflict: revenue contract cannot transition from cancelled to active");
  EXPECT_EQ(error_text([&] { rr_.update_contract(base::Uuid::new_v4(), to); }),
            "Record not found");
}

TEST_F(RevenueTest, ListingSearchesNumbersLiterallyAndLoadsObligations) {
  auto in = contract("10", {obligation("4"), obligation("6")});
  in.contract_number = "RC-2025%A";
  auto a = rr_.create_contract(in);
  clock_.advance_seconds(1);
  in.contract_number = "RC-20251B";
  auto b = rr_.create_contract(in);
  core::RevenueContractFilter f;
  // The % is matched literally: "RC-2025%" finds "RC-2025%A" but not "RC-20251B", which a LIKE
  // wildcard would also match.
  f.search = "RC-2025%";
  auto found = rr_.list_contracts(f);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, a.id);
  EXPECT_EQ(found[0].obligations.size(), 2u);
  auto all = rr_.list_contracts({});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, b.id);
  EXPECT_EQ(all[1].obligations.size(), 2u);
  core::RevenueContractFilter after;
  // The cursor uses b's stored created_at text. The next older contract is a, and the offset of 3
  // is not applied.
  after.cursor = core::ListCursor{
      text("SELECT created_at FROM revenue_contracts WHERE id = '" + b.id.to_string() + "'"),
      b.id.to_string()};
  after.offset = 3;
  auto page = rr_.list_contracts(after);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].id, a.id);
}

TEST_F(RevenueTest, Schedules) {
  struct Case {
    const char* amount;
    RecognitionMethod method;
    const char* entries;
  };
  // Entries start on the first of each month. 1000 over three months gives 333.33 twice and 333.34
  // last, so the cents add up. 0.05 over seven months gives 0.01 to each of the first five, using
  // up the 0.05 and leaving 0.00 for the last two. A one-day range gives a single entry.
  const Case cases[] = {
      {"500", point(), "2025-03-17=500"},
      {"1000", ratable("2025-01-15", "2025-03-10"),
       "2025-01-01=333.33 2025-02-01=333.33 2025-03-01=333.34"},
      {"1000", ratable("2024-11-20", "2025-02-05"),
       "2024-11-01=250 2024-12-01=250 2025-01-01=250 2025-02-01=250"},
      {"0.05", ratable("2025-01-01", "2025-07-31"),
       "2025-01-01=0.01 2025-02-01=0.01 2025-03-01=0.01 2025-04-01=0.01 2025-05-01=0.01 "
       "2025-06-01=0.00 2025-07-01=0.00"},
      {"80", ratable("2025-01-31", "2025-01-31"), "2025-01-01=80"},
  };
  for (const Case& c : cases) {
    auto o = scheduled(c.amount, c.method);
    auto s = rr_.get_schedule(o.id);
    ASSERT_TRUE(s);
    EXPECT_EQ(entries_text(*s), c.entries);
    EXPECT_EQ(s->total_amount, dec(c.amount));
  }
  // A milestone obligation gets no time-based schedule, and recognition then has nothing to work
  // from.
  auto milestone = rr_.create_contract(
      contract("10", {obligation("10", {RecognitionMethod::Kind::kMilestone, {}, {}})}));
  const auto mid = milestone.obligations[0].id;
  EXPECT_EQ(error_text([&] { rr_.generate_schedule(mid); }),
            "Validation error: cannot generate a time-based revenue schedule for this obligation");
  EXPECT_FALSE(rr_.get_schedule(mid));
  EXPECT_EQ(error_text([&] { rr_.recognize(mid, date("2030-01-01")); }),
            "Conflict: no revenue schedule has been generated for this obligation");
  EXPECT_EQ(error_text([&] { rr_.generate_schedule(base::Uuid::new_v4()); }), "Record not found");
}

TEST_F(RevenueTest, RecognitionCompletesActiveContracts) {
  auto o = scheduled("1000", ratable("2025-01-15", "2025-03-10"), true);
  // An as-of date before the first period recognizes nothing.
  EXPECT_EQ(entries_text(rr_.recognize(o.id, date("2024-12-31")).schedule),
            "2025-01-01=333.33 2025-02-01=333.33 2025-03-01=333.34");
  // Entries whose period starts on or before 2025-02-01 are recognized: January and February, 2
  // entries totalling 666.66.
  auto s = rr_.recognize(o.id, date("2025-02-01"));
  EXPECT_EQ(entries_text(s.schedule), "2025-01-01=333.33* 2025-02-01=333.33* 2025-03-01=333.34");
  EXPECT_EQ((std::pair{s.entries, s.amount.to_string()}),
            (std::pair{uint64_t{2}, std::string("666.66")}));
  EXPECT_FALSE(s.completed);
  EXPECT_EQ(rr_.list_obligations(o.contract_id)[0].recognized_amount.to_string(), "666.66");
  // Repeating the same date recognizes 0 entries and leaves the obligation's total unchanged.
  auto again = rr_.recognize(o.id, date("2025-02-01"));
  EXPECT_EQ((std::pair{again.entries, again.amount.is_zero()}), (std::pair{uint64_t{0}, true}));
  EXPECT_EQ(rr_.list_obligations(o.contract_id)[0].recognized_amount.to_string(), "666.66");
  EXPECT_EQ(rr_.get_contract(o.contract_id)->status, RevenueContractStatus::kActive);
  // Once any entry is recognized, the schedule cannot be regenerated.
  EXPECT_EQ(error_text([&] { rr_.generate_schedule(o.id); }),
            "Conflict: cannot regenerate a schedule with recognized revenue entries");
  // The last 333.34 completes the active contract and brings the recognized amount to 1000.00.
  auto last = rr_.recognize(o.id, date("2025-03-31"));
  ASSERT_TRUE(last.completed);
  EXPECT_EQ(last.completed->id, o.contract_id);
  EXPECT_EQ(last.completed->status, RevenueContractStatus::kCompleted);
  EXPECT_EQ(last.amount.to_string(), "333.34");
  EXPECT_EQ(rr_.get_contract(o.contract_id)->status, RevenueContractStatus::kCompleted);
  EXPECT_EQ(rr_.list_obligations(o.contract_id)[0].recognized_amount.to_string(), "1000.00");
  // Only the call that completed the contract reports it.
  EXPECT_FALSE(rr_.recognize(o.id, date("2025-03-31")).completed);

  // A draft contract stays draft however much is recognized.
  auto draft = scheduled("50", point());
  // A draft contract is never completed by recognition, even when everything is recognized.
  rr_.recognize(draft.id, date("2025-03-17"));
  EXPECT_EQ(rr_.get_contract(draft.contract_id)->status, RevenueContractStatus::kDraft);
  EXPECT_FALSE(rr_.recognize(draft.id, date("2025-03-17")).completed);
  // Without auto-posting nothing reaches the ledger.
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 0);
}

// Recognizing as of 2025-03-01 takes all three months in one entry dated the as-of date. It debits
// the 2350 unearned account, not 2400, which was created first.
TEST_F(RevenueTest, RecognitionPostsFromUnearnedToSales) {
  enable_auto_post();
  account("2400", core::AccountType::kLiability, core::AccountSubType::kUnearnedRevenue);
  auto first = account("2350", core::AccountType::kLiability, core::AccountSubType::kUnearnedRevenue);
  auto o = scheduled("1000", ratable("2025-01-15", "2025-03-10"));
  rr_.recognize(o.id, date("2025-03-01"));
  auto entries = repo_.list_journal_entries({});
  ASSERT_EQ(entries.size(), 1u);
  const auto& e = entries[0];
  EXPECT_EQ(e.description, "Revenue recognition for obligation " + o.id.to_string());
  EXPECT_EQ(e.entry_date, date("2025-03-01"));
  EXPECT_EQ(e.status, core::JournalEntryStatus::kPosted);
  EXPECT_EQ(e.source_document_type, "revenue_recognition");
  EXPECT_EQ(e.source_document_id, o.id);
  EXPECT_EQ(lines_text(e), "2350 D1000.00 Deferred Revenue|4010 C1000.00 Sales Revenue");
  EXPECT_EQ(balance(first), "-1000.00");
  // Nothing left to recognize: nothing posted.
  rr_.recognize(o.id, date("2025-03-31"));
  // The second call recognizes nothing, so no second entry is posted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries"), 1);
}

TEST_F(RevenueTest, LedgerFailureLeavesRevenueDeferred) {
  // Both failures, the missing unearned account and then the date with no period, leave everything
  // as before. The entry stays unrecognized, the recognized amount stays 0 and the contract stays
  // active.
  enable_auto_post();
  auto o = scheduled("300", point(), true);
  EXPECT_EQ(error_text([&] { rr_.recognize(o.id, date("2025-03-20")); }),
            "Validation error: auto-post revenue recognition requires an unearned_revenue "
            "account in the auto-posting config or chart of accounts");
  account("2350", core::AccountType::kLiability, core::AccountSubType::kUnearnedRevenue);
  EXPECT_EQ(error_text([&] { rr_.recognize(o.id, date("2025-04-02")); }),
            "Validation error: No period found for date 2025-04-02");
  EXPECT_EQ(entries_text(*rr_.get_schedule(o.id)), "2025-03-17=300");
  EXPECT_EQ(rr_.list_obligations(o.contract_id)[0].recognized_amount.to_string(), "0");
  EXPECT_EQ(rr_.get_contract(o.contract_id)->status, RevenueContractStatus::kActive);
  // A later call posts what was missed.
  rr_.recognize(o.id, date("2025-03-20"));
  EXPECT_EQ(rr_.get_contract(o.contract_id)->status, RevenueContractStatus::kCompleted);
  EXPECT_EQ(count("SELECT COUNT(*) FROM gl_journal_entries WHERE status = 'posted'"), 1);
}

// The fixed seed 99 makes the 2000 random obligations repeatable. Each end date lies 0 to 1499
// days after its start.
TEST(RevenueSchedules, RatableAmountsSumToTheAllocation) {
  std::mt19937 rng(99);
  for (int n = 0; n < 2000; ++n) {
    core::PerformanceObligation o;
    o.allocated_amount =
        *base::Decimal::from_parts(1 + rng() % 10000000, static_cast<uint32_t>(rng() % 5), false);
    const auto start = *base::Date::from_days_since_epoch(18000 + rng() % 2000);
    const auto end = *base::Date::from_days_since_epoch(start.days_since_epoch() + rng() % 1500);
    o.recognition_method = {RecognitionMethod::Kind::kRatableOverTime, start, end};
    auto entries = core::revenue_schedule(o, start);
    base::Decimal sum;
    for (const auto& e : entries) {
      // No entry is negative, each starts on the first of a month, and together they equal the
      // allocation exactly.
      ASSERT_FALSE(e.amount.is_negative());
      EXPECT_EQ(e.period_start.day(), 1u);
      sum += e.amount;
    }
    EXPECT_EQ(sum, o.allocated_amount) << o.allocated_amount.to_string();
    // Only the month is compared, not the year.
    EXPECT_EQ(entries.back().period_start.month(), end.month());
  }
}

}  // namespace
}  // namespace veltrane::db
