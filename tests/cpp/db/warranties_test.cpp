/*
 * Tests WarrantyRepository: creation defaults and end dates, status guards on void, expire and
 * transfer, active-only listing, claims against a claim limit, the claim state machine through its
 * dedicated operations and through update_claim, payout limits, lenient status reading, and batch
 * variants. WarrantyTest makes every warranty for the fixture's customer_ with a 100.00 coverage
 * limit. set_status and set_claim overwrite stored statuses with SQL, so each guard can be reached
 * from any starting state without the transitions that would normally lead there. error_text
 * returns an empty string on success, which the table-driven tests map to "ok".
 */
#include "db/repos/warranties.h"

#include <functional>

#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::ClaimResolution;
using core::ClaimStatus;
using core::WarrantyStatus;

class WarrantyTest : public StoreTest {
 protected:
  // Uses the test pool and clock, so default dates and resolved_at can be compared with
  // clock_.now().
  WarrantyRepository repo_{db_.pool_handle(), clock_};
  // A fresh customer for each test. Transferring a warranty to this customer fails because it
  // already owns it.
  base::Uuid customer_ = base::Uuid::new_v4();

  // max_claims stays unset unless given. The 100.00 coverage is the limit in the payout tests.
  core::Warranty make(std::optional<std::int32_t> max_claims = std::nullopt) {
    core::CreateWarranty in;
    in.customer_id = customer_;
    in.max_claims = max_claims;
    in.max_coverage_amount = dec("100.00");
    return repo_.create(in);
  }
  // Writes the raw text directly, with no transition checks.
  void set_status(const core::Warranty& w, const char* status) {
    exec("UPDATE warranties SET status = '" + std::string(status) + "' WHERE id = '" +
         w.id.to_string() + "'");
  }
  // Only the warranty id and a description are set; the remaining members of the aggregate are
  // value-initialized.
  core::WarrantyClaim claim(const core::Warranty& w) {
    return repo_.create_claim({w.id, "Broken hinge", {}, {}, {}, {}, {}, {}});
  }
  // Also stores spellings the repository would not write, such as "Canceled".
  void set_claim(const core::WarrantyClaim& c, const std::string& status) {
    exec("UPDATE warranty_claims SET status = '" + status + "' WHERE id = '" + c.id.to_string() +
         "'");
  }
};

// Numbers have the form WRN-, 17 digits and 8 hex digits, and differ per call.
TEST_F(WarrantyTest, CreateDefaultsNumbersAndEndDates) {
  const auto w = make();
  EXPECT_TRUE(matches_form(w.warranty_number, "WRN-[0-9]{17}-[0-9a-f]{8}"));
  EXPECT_NE(make().warranty_number, w.warranty_number);
  EXPECT_EQ(w.status, WarrantyStatus::kActive);
  EXPECT_EQ(w.warranty_type, core::WarrantyType::kStandard);
  EXPECT_EQ(w.purchase_date, clock_.now());
  EXPECT_EQ(w.start_date, clock_.now());
  // Without a duration or end date, no end date is set.
  EXPECT_FALSE(w.end_date);
  EXPECT_EQ(w.claims_used, 0);

  core::CreateWarranty month;
  month.customer_id = customer_;
  month.start_date = ts("2025-01-31T10:00:00Z");
  month.duration_months = 1;
  const auto m = repo_.create(month);
  // The expected end is 30 days after the start and keeps its time of day, and it is stored with a
  // +00:00 offset.
  EXPECT_EQ(text("SELECT end_date FROM warranties WHERE id = '" + m.id.to_string() + "'"),
            "2025-03-02T10:00:00+00:00");
  EXPECT_EQ(m.purchase_date, clock_.now());
  // A given end date is kept over the one derived from duration_months, and the duration is still
  // stored.
  month.end_date = ts("2026-01-01T00:00:00Z");
  const auto given = repo_.create(month);
  EXPECT_EQ(given.end_date, ts("2026-01-01T00:00:00Z"));
  EXPECT_EQ(given.duration_months, 1);

  const auto before = count("SELECT COUNT(*) FROM warranties");
  // A very large, a negative and a near-maximal month count are each refused before anything is
  // written, by create and by create_many alike, so the table count is unchanged.
  for (std::int32_t months : {100'000, -30'000, 2'000'000'000}) {
    core::CreateWarranty far;
    far.customer_id = customer_;
    far.duration_months = months;
    EXPECT_EQ(error_text([&] { repo_.create(far); }),
              "Validation error: Warranty end date is out of range")
        << months;
    EXPECT_EQ(error_text([&] { repo_.create_many({far}); }),
              "Validation error: Warranty end date is out of range");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM warranties"), before);
}

// Each row holds a stored status and the result expected from void, expire and transfer. Active
// and transferred warranties allow all three; expired and voided refuse each one with its own
// message.
TEST_F(WarrantyTest, VoidExpireAndTransferGuards) {
  const auto other = base::Uuid::new_v4();
  struct Case {
    const char* stored;
    std::string void_result, expire_result, transfer_result;
  };
  const Case cases[] = {
      {"active", "voided", "expired", "transferred"},
      {"transferred", "voided", "expired", "transferred"},
      {"expired", "Validation error: Cannot void an expired warranty",
       "Validation error: Warranty is already expired",
       "Validation error: Cannot transfer an expired warranty"},
      {"voided", "Validation error: Warranty is already voided",
       "Validation error: Cannot expire a voided warranty",
       "Validation error: Cannot transfer a voided warranty"},
  };
  // Both branches must return std::string for the lambda's return type to deduce, hence the wrap
  // around enum_text.
  auto outcome = [](const std::function<core::Warranty()>& op) {
    try {
      return std::string(core::enum_text(op().status));
    } catch (const core::CommerceError& e) {
      return e.text();
    }
  };
  for (const auto& c : cases) {
    const auto w = make();
    // The status is reset before each operation because a successful one changes it.
    set_status(w, c.stored);
    EXPECT_EQ(outcome([&] { return repo_.void_warranty(w.id); }), c.void_result) << c.stored;
    set_status(w, c.stored);
    EXPECT_EQ(outcome([&] { return repo_.expire(w.id); }), c.expire_result) << c.stored;
    set_status(w, c.stored);
    EXPECT_EQ(outcome([&] { return repo_.transfer(w.id, other); }), c.transfer_result) << c.stored;
  }
  const auto w = make();
  EXPECT_EQ(error_text([&] { repo_.transfer(w.id, customer_); }),
            "Validation error: Warranty already belongs to this customer");
  const auto moved = repo_.transfer(w.id, other);
  EXPECT_EQ(moved.customer_id, other);
  EXPECT_EQ(error_text([&] { repo_.void_warranty(base::Uuid::new_v4()); }), "Record not found");
  core::UpdateWarranty reactivate;
  reactivate.status = WarrantyStatus::kActive;
  set_status(w, "voided");
  // The generic update sets status without the void guard, so a voided warranty becomes active
  // again.
  EXPECT_EQ(repo_.update(w.id, reactivate).status, WarrantyStatus::kActive);
}

// With the clock fixed, an end one minute before now is excluded, while an end equal to now and an
// open end are included. The transferred warranty is excluded. The count is 2 whether or not a
// limit is set.
TEST_F(WarrantyTest, ActiveOnlyJudgesTheEndAgainstTheCurrentInstant) {
  clock_.set(ts("2025-03-01T10:00:00Z"));
  core::CreateWarranty ended;
  ended.customer_id = customer_;
  ended.start_date = ts("2025-01-01T00:00:00Z");
  ended.end_date = ts("2025-03-01T09:59:00Z");
  repo_.create(ended);
  ended.end_date = ts("2025-03-01T10:00:00Z");  // the end instant still counts
  const auto at_end = repo_.create(ended);
  const auto open = make();
  set_status(make(), "transferred");
  core::WarrantyFilter f;
  f.active_only = true;
  const auto listed = repo_.list(f);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(repo_.count(f), 2);
  for (const auto& w : listed) EXPECT_TRUE(w.id == at_end.id || w.id == open.id);
  f.limit = 1;
  EXPECT_EQ(repo_.count(f), 2);
}

// With max_claims 2 and claims_used set to 1, one more claim is allowed. It raises claims_used to
// 2 and stamps the warranty's updated_at with the claim's created_at.
TEST_F(WarrantyTest, ClaimsCountAgainstTheLimit) {
  const auto w = make(2);
  exec("UPDATE warranties SET claims_used = 1");
  clock_.set(ts("2025-03-01T12:00:00Z"));
  const auto c = claim(w);
  // Claim numbers follow the warranty number form with a CLM- prefix.
  EXPECT_TRUE(matches_form(c.claim_number, "CLM-[0-9]{17}-[0-9a-f]{8}"));
  EXPECT_EQ(c.status, ClaimStatus::kSubmitted);
  EXPECT_EQ(c.resolution, ClaimResolution::kNone);
  EXPECT_EQ(c.customer_id, customer_);
  const auto after = repo_.get(w.id);
  EXPECT_EQ(after->claims_used, 2);
  EXPECT_EQ(after->updated_at, c.created_at);
  // The limit is reached, so the claim is refused and no row is written.
  EXPECT_EQ(error_text([&] { claim(w); }), "Validation error: Warranty is not valid for claims");
  EXPECT_EQ(count("SELECT COUNT(*) FROM warranty_claims"), 1);
  repo_.cancel_claim(c.id);
  // Cancelling the claim does not give back the used slot.
  EXPECT_EQ(repo_.get(w.id)->claims_used, 2);

  const auto voided = make();
  set_status(voided, "voided");
  EXPECT_EQ(error_text([&] { claim(voided); }),
            "Validation error: Warranty is not valid for claims");
  // An unknown warranty reports "Record not found" rather than a validation error.
  EXPECT_EQ(error_text([&] { repo_.create_claim({base::Uuid::new_v4(), "x", {}, {}, {}, {}, {}, {}}); }),
            "Record not found");
}

// Rows are stored claim statuses; columns are approve, deny, complete and cancel. Each cell uses a
// fresh claim on the same warranty, which has no max_claims, so all 32 claims are accepted.
// Whitespace around a denial reason is allowed and kept, but a reason that is only whitespace is
// refused. Completion needs a resolution other than none or denied, and it sets resolved_at.
TEST_F(WarrantyTest, ClaimOperationsByStoredStatus) {
  const std::vector<std::string> statuses = {"submitted", "under_review", "info_requested",
                                             "approved", "denied", "in_progress",
                                             "completed", "cancelled"};
  // approve, deny, complete (with repair), cancel; "ok" where the operation goes through.
  const std::vector<std::array<std::string, 4>> expected = {
      {"ok", "ok", "Claim must be approved before completion", "ok"},
      {"ok", "ok", "Claim must be approved before completion", "ok"},
      {"ok", "ok", "Claim must be approved before completion", "ok"},
      {"Claim is already approved", "Cannot deny an approved claim", "ok", "ok"},
      {"Cannot approve a denied claim", "Claim is already denied", "Cannot complete a denied claim",
       "Cannot cancel a denied claim"},
      {"Cannot approve a claim already in progress", "Cannot deny a claim in progress", "ok", "ok"},
      {"Cannot approve a completed claim", "Cannot deny a completed claim",
       "Claim is already completed", "Cannot cancel a completed claim"},
      {"Cannot approve a cancelled claim", "Cannot deny a cancelled claim",
       "Cannot complete a cancelled claim", "Claim is already cancelled"},
  };
  const auto w = make();
  const std::array<std::function<void(const base::Uuid&)>, 4> ops = {
      [&](const base::Uuid& id) { repo_.approve_claim(id); },
      [&](const base::Uuid& id) { repo_.deny_claim(id, " too late "); },
      [&](const base::Uuid& id) { repo_.complete_claim(id, ClaimResolution::kRepair); },
      [&](const base::Uuid& id) { repo_.cancel_claim(id); }};
  for (std::size_t s = 0; s < statuses.size(); ++s) {
    for (std::size_t op = 0; op < ops.size(); ++op) {
      const auto c = claim(w);
      set_claim(c, statuses[s]);
      const std::string got = error_text([&] { ops[op](c.id); });
      EXPECT_EQ(got.empty() ? "ok" : got,
                expected[s][op] == "ok" ? "ok" : "Validation error: " + expected[s][op])
          << statuses[s] << " op " << op;
    }
  }
  const auto c = claim(w);
  EXPECT_EQ(error_text([&] { repo_.deny_claim(c.id, " \t"); }),
            "Validation error: Denial reason is required");
  EXPECT_EQ(repo_.deny_claim(c.id, " late ").denial_reason, " late ");
  const auto d = repo_.approve_claim(claim(w).id);
  EXPECT_EQ(error_text([&] { repo_.complete_claim(d.id, ClaimResolution::kNone); }),
            "Validation error: Claim resolution is required for completion");
  EXPECT_EQ(error_text([&] { repo_.complete_claim(d.id, ClaimResolution::kDenied); }),
            "Validation error: Use deny_claim for denied resolutions");
  const auto done = repo_.complete_claim(d.id, ClaimResolution::kStoreCredit);
  EXPECT_EQ(done.resolution, ClaimResolution::kStoreCredit);
  EXPECT_EQ(done.resolved_at, clock_.now());
}

// The update lambda returns error text, empty on success. Status moves follow a transition table:
// submitted cannot jump to in_progress but reaches it through under_review. Payouts are refund
// plus repair, checked against coverage 100.00. Worked: 60 + 50 = 110 is refused, 50 + 50 = 100 is
// accepted, and a later repair of 50.01 alone is added to the stored refund of 50 to give 100.01,
// which is refused.
TEST_F(WarrantyTest, UpdateClaimTransitionsAndPayouts) {
  const auto w = make();
  auto update = [&](const base::Uuid& id, auto&& fill) {
    core::UpdateWarrantyClaim in;
    fill(in);
    return error_text([&] { repo_.update_claim(id, in); });
  };
  const auto c = claim(w);
  EXPECT_EQ(update(c.id, [](auto& in) { in.status = ClaimStatus::kInProgress; }),
            "Validation error: Invalid claim status transition from submitted to in_progress");
  EXPECT_EQ(update(c.id, [](auto& in) { in.status = ClaimStatus::kDenied; }),
            "Validation error: Denial reason is required");
  EXPECT_EQ(update(c.id,
                   [](auto& in) {
                     in.status = ClaimStatus::kDenied;
                     in.resolution = ClaimResolution::kRefund;
                   }),
            "Validation error: Denied claims must use denied resolution");
  EXPECT_EQ(update(c.id,
                   [](auto& in) {
                     in.refund_amount = dec("60.00");
                     in.repair_cost = dec("50.00");
                   }),
            "Validation error: Claim payout 110.00 exceeds warranty coverage limit 100.00");
  EXPECT_EQ(update(c.id, [](auto& in) { in.refund_amount = dec("-1"); }),
            "Validation error: Claim payout amounts must be non-negative");
  EXPECT_EQ(update(c.id,
                   [](auto& in) {
                     // The sum overflows the decimal type, and the overflow is reported as a
                     // validation error.
                     in.refund_amount = dec("79228162514264337593543950335");
                     in.repair_cost = dec("1");
                   }),
            "Validation error: Decimal overflow");
  EXPECT_EQ(update(c.id,
                   [](auto& in) {
                     in.refund_amount = dec("50.00");
                     in.repair_cost = dec("50.00");
                   }),
            "");
  // A repair cost alone is judged together with the stored refund.
  EXPECT_EQ(update(c.id, [](auto& in) { in.repair_cost = dec("50.01"); }),
            "Validation error: Claim payout 100.01 exceeds warranty coverage limit 100.00");
  EXPECT_EQ(update(c.id, [](auto& in) { in.status = ClaimStatus::kUnderReview; }), "");
  EXPECT_EQ(update(c.id, [](auto& in) { in.status = ClaimStatus::kInProgress; }), "");
  EXPECT_EQ(update(c.id, [](auto& in) { in.status = ClaimStatus::kCompleted; }),
            "Validation error: Completed claims require a non-denied resolution");
  EXPECT_EQ(update(c.id,
                   [](auto& in) {
                     in.status = ClaimStatus::kCompleted;
                     in.resolution = ClaimResolution::kReplacement;
                   }),
            "");
  // Completing with a resolution sets resolved_at to now.
  EXPECT_EQ(repo_.get_claim(c.id)->resolved_at, clock_.now());
  EXPECT_EQ(update(c.id, [](auto& in) { in.status = ClaimStatus::kSubmitted; }),
            "Validation error: Invalid claim status transition from completed to submitted");

  const auto approved = repo_.approve_claim(claim(w).id);
  // The denied resolution is refused on a non-denied claim.
  EXPECT_EQ(update(approved.id, [](auto& in) { in.resolution = ClaimResolution::kDenied; }),
            "Validation error: Denied resolution is only valid for denied claims");
  const auto denied = claim(w);
  EXPECT_EQ(update(denied.id,
                   [](auto& in) {
                     in.status = ClaimStatus::kDenied;
                     in.denial_reason = "no";
                   }),
            "");
  // The clock moves before the note update.
  clock_.set(ts("2025-03-02T00:00:00Z"));
  EXPECT_EQ(update(denied.id, [](auto& in) { in.internal_notes = "noted"; }), "");
  // Denying with only a reason also set the denied resolution, and resolved_at stays at the
  // instant of denial after the later update.
  const auto kept = repo_.get_claim(denied.id);
  EXPECT_EQ(kept->status, ClaimStatus::kDenied);
  EXPECT_EQ(kept->resolution, ClaimResolution::kDenied);
  EXPECT_EQ(kept->resolved_at, ts("2025-03-01T10:00:00Z"));
}

// Claims are filtered by the customer copied from their warranty, and listed per warranty or found
// by number. Status text is read leniently ("Canceled" maps to kCancelled), but "closed" fails
// with the column and value named.
TEST_F(WarrantyTest, ClaimListsCountsAndReaders) {
  const auto w = make();
  const auto other_customer = base::Uuid::new_v4();
  core::CreateWarranty theirs;
  theirs.customer_id = other_customer;
  const auto v = repo_.create(theirs);
  claim(w);
  claim(w);
  const auto c = claim(v);
  core::WarrantyClaimFilter by_customer;
  by_customer.customer_id = other_customer;
  EXPECT_EQ(repo_.count_claims(by_customer), 1);
  EXPECT_EQ(repo_.list_claims(by_customer).at(0).id, c.id);
  EXPECT_EQ(repo_.claims_for_warranty(w.id).size(), 2u);
  EXPECT_EQ(repo_.get_claim_by_number(c.claim_number)->id, c.id);

  set_claim(c, "Canceled");
  EXPECT_EQ(repo_.get_claim(c.id)->status, ClaimStatus::kCancelled);
  set_claim(c, "closed");
  EXPECT_EQ(error_text([&] { repo_.get_claim(c.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::warranty::ClaimStatus for warranty_claim.status: 'closed' - "
            "Matching variant not found");
}

// void_batch reports per item in input order. The repeated active id at index 3 fails because its
// first occurrence already voided it.
TEST_F(WarrantyTest, Batches) {
  const auto active = make(), expired = make(), voided = make();
  set_status(expired, "expired");
  set_status(voided, "voided");
  const auto result = repo_.void_batch({active.id, expired.id, voided.id, active.id});
  EXPECT_EQ(result.succeeded, std::vector{active.id});
  ASSERT_EQ(result.failed.size(), 3u);
  EXPECT_EQ(result.failed[0].error, "Validation error: Cannot void an expired warranty");
  EXPECT_EQ(result.failed[1].error, "Validation error: Warranty is already voided");
  EXPECT_EQ(result.failed[2].index, 3u);
  EXPECT_EQ(result.failed[2].kind, core::BatchFailureKind::kValidation);

  const auto again = make();
  set_status(expired, "expired");
  repo_.void_many({again.id, expired.id, base::Uuid::new_v4()});
  EXPECT_EQ(repo_.get(again.id)->status, WarrantyStatus::kVoided);
  EXPECT_EQ(repo_.get(expired.id)->status, WarrantyStatus::kVoided);

  const auto missing = base::Uuid::new_v4();
  core::UpdateWarranty note;
  note.notes = "n1";
  // update_batch reports the missing id as a kNotFound failure at its index and applies the other
  // items.
  const auto per_item = repo_.update_batch({{active.id, note}, {missing, note}, {again.id, note}});
  EXPECT_EQ(per_item.succeeded.size(), 2u);
  EXPECT_EQ(per_item.failed.at(0), (core::BatchFailure{1, missing.to_string(),
                                                       core::BatchFailureKind::kNotFound,
                                                       "Record not found"}));
  core::UpdateWarranty note2;
  note2.notes = "n2";
  // update_many fails as a whole, so active keeps notes "n1".
  EXPECT_EQ(error_text([&] { repo_.update_many({{active.id, note2}, {missing, note2}}); }),
            "Record not found");
  EXPECT_EQ(repo_.get(active.id)->notes, "n1");
  core::UpdateWarranty serial;
  serial.serial_number = "S1";
  // Two updates to one id apply in order, and the second result carries both changes.
  const auto twice = repo_.update_many({{active.id, note2}, {active.id, serial}});
  EXPECT_EQ(twice.at(1).notes, "n2");
  EXPECT_EQ(twice.at(1).serial_number, "S1");
  EXPECT_EQ(repo_.get_by_serial("S1")->id, active.id);

  core::CreateWarranty in;
  in.customer_id = customer_;
  // The batch size limit is 1000, and it is checked before any insert.
  EXPECT_EQ(error_text([&] { repo_.create_many(std::vector(1001, in)); }),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  const auto made = repo_.create_many({in, in});
  // get_many returns the found rows and skips the missing id.
  EXPECT_EQ(repo_.get_many({made[0].id, made[1].id, missing}).size(), 2u);
  EXPECT_EQ(repo_.create_batch({in}).success_count, 1u);
}

}  // namespace
}  // namespace veltrane::db
