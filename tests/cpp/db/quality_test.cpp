/*
 * Exercises the quality repository: inspections with their items and results, non-conformance
 * reports (NCRs), quality holds and defect codes. The fixture's helpers create an inspection
 * against a fresh purchase-order reference with one 10-unit item per SKU, build an item result
 * from passed and failed quantities, and open an NCR for SKU "A" that can be tied to an
 * inspection. Triggers that `RAISE(ABORT)` make a write fail partway, to show that the rows it
 * writes are kept or dropped together. Direct UPDATEs of enum columns check which stored spellings
 * parse and which are refused.
 */
#include "db/repos/quality.h"

#include <functional>

#include "base/json_reader.h"
#include "db/values.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::InspectionResult;
using core::InspectionStatus;

class QualityTest : public StoreTest {
 protected:
  QualityRepository repo_{db_.pool_handle(), clock_};

  // Each item inspects 10 units, and `record_item_result` checks the passed and failed counts
  // against that quantity.
  core::Inspection inspect(std::vector<std::string> skus = {"A"}) {
    core::CreateInspection in;
    in.reference_type = "purchase_order";
    in.reference_id = base::Uuid::new_v4();
    in.scheduled_at = ts("2025-03-02T00:00:00Z");
    for (auto& sku : skus) in.items.push_back({sku, std::nullopt, std::nullopt, dec("10")});
    return repo_.create_inspection(in);
  }
  // The result defaults to a pass. Its remaining fields start empty, so a call that uses this
  // helper clears whatever an earlier result set in them.
  core::RecordItemResult result(const core::InspectionItem& item, const char* passed,
                                const char* failed, InspectionResult r = InspectionResult::kPass) {
    return {item.id, dec(passed), dec(failed), r, {}, std::nullopt, std::nullopt};
  }
  // Every NCR is for SKU "A" with 2 units affected. Passing an inspection id that does not exist
  // fails the foreign key.
  core::NonConformance ncr(std::optional<base::Uuid> inspection = std::nullopt) {
    core::CreateNonConformance in;
    in.sku = "A";
    in.description = "scratched";
    in.quantity_affected = dec("2");
    in.inspection_id = inspection;
    return repo_.create_ncr(in);
  }
};

TEST_F(QualityTest, InspectionsAreCreatedWholeOrNotAtAll) {
  const auto i = inspect({"A", "B"});
  // An inspection with no items is allowed.
  const auto j = inspect({});
  EXPECT_TRUE(matches_form(i.inspection_number, "INS-[0-9]{17}-[0-9a-f]{8}"));
  // Two inspections made at the same clock instant still get different numbers.
  EXPECT_NE(i.inspection_number, j.inspection_number);
  EXPECT_EQ(i.status, InspectionStatus::kPending);
  ASSERT_EQ(i.items.size(), 2u);
  // The items carry the same creation time as their inspection.
  EXPECT_EQ(i.items[1].created_at, i.created_at);
  EXPECT_TRUE(j.items.empty());
  EXPECT_EQ(repo_.get_inspection_by_number(i.inspection_number)->items.size(), 2u);

  // The trigger refuses only the middle item. The first "ok" item is inserted before the failure,
  // so the counts below show whether the whole create was undone.
  exec("CREATE TRIGGER refuse_item BEFORE INSERT ON inspection_items WHEN NEW.sku = 'bad' "
       "BEGIN SELECT RAISE(ABORT, 'item refused'); END;");
  // An abort raised by a trigger comes back as a validation error that carries the trigger's
  // message.
  EXPECT_EQ(error_text([&] { inspect({"ok", "bad", "ok"}); }), "Validation error: item refused");
  // Only `i`, `j` and `i`'s two items remain: the refused inspection left neither its own row nor
  // its first item.
  EXPECT_EQ(count("SELECT COUNT(*) FROM inspections"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM inspection_items"), 2);
}

// Status on completion: no items or any pending item gives in progress; all pass gives passed; all
// fail gives failed; any conditional pass, or a mix of pass and fail, gives partial pass.
TEST_F(QualityTest, CompletionFollowsTheItemResults) {
  using R = InspectionResult;
  struct Case {
    std::vector<R> results;
    InspectionStatus status;
  };
  const Case cases[] = {
      {{}, InspectionStatus::kInProgress},
      {{R::kPass, R::kPending}, InspectionStatus::kInProgress},
      {{R::kPass, R::kPass}, InspectionStatus::kPassed},
      {{R::kFail, R::kFail}, InspectionStatus::kFailed},
      {{R::kPass, R::kConditionalPass}, InspectionStatus::kPartialPass},
      {{R::kConditionalPass}, InspectionStatus::kPartialPass},
      {{R::kPass, R::kFail}, InspectionStatus::kPartialPass},
  };
  for (const auto& c : cases) {
    // One item is made per result in the case, so the first case has no items at all.
    const auto i = inspect(std::vector<std::string>(c.results.size(), "A"));
    for (std::size_t k = 0; k < c.results.size(); ++k) {
      // Both quantities are zero, so only the result decides the status.
      repo_.record_item_result(result(i.items[k], "0", "0", c.results[k]));
    }
    const auto done = repo_.complete(i.id);
    // Streaming the case's size identifies which case failed.
    EXPECT_EQ(done.status, c.status) << c.results.size();
    // `completed_at` is set even in the cases where the status stays in progress.
    EXPECT_EQ(done.completed_at, clock_.now());
  }
  EXPECT_EQ(error_text([&] { repo_.complete(base::Uuid::new_v4()); }), "Record not found");
}

TEST_F(QualityTest, RecordingResults) {
  const auto i = inspect();
  const auto item = i.items[0];
  // 6 passed plus 5 failed is 11, which is more than the 10 inspected.
  EXPECT_EQ(error_text([&] { repo_.record_item_result(result(item, "6", "5")); }),
            "Validation error: Inspection result exceeds inspected quantity: 6 passed + 5 failed "
            "> 10 inspected");
  // The item id is unknown here, yet the negative quantity is reported first, so the sign check
  // runs before the item is looked up.
  EXPECT_EQ(error_text([&] {
              auto r = result(item, "1", "-1");
              r.item_id = base::Uuid::new_v4();
              repo_.record_item_result(r);
            }),
            "Validation error: Inspection passed/failed quantities must not be negative");
  // With valid quantities, the same unknown id is reported as not found.
  EXPECT_EQ(error_text([&] {
              auto r = result(item, "1", "1");
              r.item_id = base::Uuid::new_v4();
              repo_.record_item_result(r);
            }),
            "Record not found");

  // Adding the one failed unit to this passed quantity goes past the decimal type's range, and the
  // overflow is reported as a validation error.
  EXPECT_EQ(error_text([&] {
              repo_.record_item_result(result(item, "79228162514264337593543950335", "1"));
            }),
            "Validation error: Decimal overflow");

  // The fixed time lets the parent's `updated_at` be checked exactly.
  clock_.set(ts("2025-03-01T11:00:00Z"));
  // 6 plus 4 equals the 10 inspected, which is allowed.
  auto r = result(item, "6", "4", InspectionResult::kPass);
  r.defect_codes = {"SCRATCH"};
  r.measurements = base::json::parse("{\"mm\":1.5}");
  r.notes = "first";
  const auto recorded = repo_.record_item_result(r);
  EXPECT_EQ(recorded.quantity_failed, dec("4"));
  EXPECT_EQ(recorded.defect_codes, std::vector<std::string>{"SCRATCH"});
  EXPECT_EQ(recorded.notes, "first");
  const auto parent = repo_.get_inspection(i.id);
  EXPECT_EQ(parent->updated_at, ts("2025-03-01T11:00:00Z"));
  // Recording a result updates the parent's time stamp but not its status.
  EXPECT_EQ(parent->status, InspectionStatus::kPending);
  // A later result replaces the notes and measurements with none instead of keeping the earlier
  // ones.
  const auto cleared = repo_.record_item_result(result(item, "1", "0"));
  EXPECT_FALSE(cleared.notes);
  EXPECT_FALSE(cleared.measurements);

  // The parent's time stamp and the item are one change: when the second write fails, the
  // item keeps its values.
  exec("CREATE TRIGGER refuse_touch BEFORE UPDATE OF updated_at ON inspections "
       "BEGIN SELECT RAISE(ABORT, 'touch refused'); END;");
  EXPECT_EQ(error_text([&] { repo_.record_item_result(result(item, "9", "1")); }),
            "Validation error: touch refused");
  // Passed stays at 1, from the result recorded just before the refused one, not 9.
  EXPECT_EQ(repo_.get_inspection_items(i.id).at(0).quantity_passed, dec("1"));
}

TEST_F(QualityTest, InspectionUpdatesListsAndDeletes) {
  std::vector<core::Inspection> made;
  for (int k = 0; k < 3; ++k) {
    // The three inspections are created one second apart, starting at 10:00:00.
    clock_.set(*ts("2025-03-01T10:00:00Z").checked_add_seconds(k));
    made.push_back(inspect({"A"}));
  }
  core::UpdateInspection in;
  in.status = InspectionStatus::kPassed;
  // Setting the status to passed through an update does not set `completed_at`; `complete` does.
  EXPECT_FALSE(repo_.update_inspection(made[0].id, in).completed_at);
  EXPECT_EQ(repo_.start_inspection(made[0].id).status, InspectionStatus::kInProgress);
  EXPECT_EQ(error_text([&] { repo_.start_inspection(base::Uuid::new_v4()); }), "Record not found");

  // With no filter the newest inspection comes first, and its items are loaded.
  const auto page = repo_.list_inspections({});
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].id, made[2].id);
  EXPECT_EQ(page[0].items.size(), 1u);
  core::InspectionFilter f;
  // Inspections created from `made[1]`'s time onward match, so two are counted. The limit of 1
  // keeps only the newest, and the count ignores the limit.
  f.from_date = made[1].created_at;
  f.limit = 1;
  EXPECT_EQ(repo_.list_inspections(f).at(0).id, made[2].id);
  EXPECT_EQ(repo_.count_inspections(f), 2);
  // The cursor of `made[2]` gives the next row, `made[1]`, even with an offset of 5 set, so the
  // offset has no effect once a cursor is given.
  f.cursor = core::QualityCursor{datetime_to_rfc3339(made[2].created_at), made[2].id.to_string()};
  f.offset = 5;
  EXPECT_EQ(repo_.list_inspections(f).at(0).id, made[1].id);

  // The upper-case status text 'PASSED' reads back as passed.
  exec("UPDATE inspections SET status = 'PASSED' WHERE id = '" + made[1].id.to_string() + "'");
  EXPECT_EQ(repo_.get_inspection(made[1].id)->status, InspectionStatus::kPassed);
  // The item result 'passed' is refused, and the error names the enum type and the column.
  exec("UPDATE inspection_items SET result = 'passed'");
  EXPECT_EQ(error_text([&] { repo_.get_inspection(made[1].id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::quality::InspectionResult for inspection_item.result: "
            "'passed' - Matching variant not found");
  // 'Conditional_Pass' is accepted, so the reads of `made[0]` further down succeed.
  exec("UPDATE inspection_items SET result = 'Conditional_Pass'");

  // The NCR refers to `made[0]`, so the foreign key blocks its deletion and the inspection
  // remains.
  ncr(made[0].id);
  EXPECT_EQ(error_text([&] { repo_.delete_inspection(made[0].id); }),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_TRUE(repo_.get_inspection(made[0].id));
  // `made[1]` has no NCR, so it deletes, and its items go with it.
  repo_.delete_inspection(made[1].id);
  EXPECT_FALSE(repo_.get_inspection(made[1].id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM inspection_items WHERE inspection_id = '" +
                  made[1].id.to_string() + "'"),
            0);
}

TEST_F(QualityTest, NonConformanceReports) {
  const auto n = ncr();
  EXPECT_TRUE(matches_form(n.ncr_number, "NCR-[0-9]{17}-[0-9a-f]{8}"));
  EXPECT_NE(ncr().ncr_number, n.ncr_number);
  EXPECT_EQ(n.status, core::NcrStatus::kOpen);
  // Only two NCRs are stored: this one fails the foreign key.
  EXPECT_EQ(error_text([&] { ncr(base::Uuid::new_v4()); }),
            "Validation error: FOREIGN KEY constraint failed");

  core::UpdateNonConformance closed;
  closed.status = core::NcrStatus::kClosed;
  // Updating the status to closed does not set `closed_at`; `close_ncr` does.
  EXPECT_FALSE(repo_.update_ncr(n.id, closed).closed_at);
  EXPECT_EQ(repo_.cancel_ncr(n.id).status, core::NcrStatus::kCancelled);
  // A cancelled NCR can still be closed, and closing sets `closed_at` to now.
  const auto reclosed = repo_.close_ncr(n.id);
  EXPECT_EQ(reclosed.closed_at, clock_.now());
  clock_.set(ts("2025-03-02T00:00:00Z"));
  // Cancelling after a close keeps the earlier `closed_at` even though the clock has moved.
  EXPECT_EQ(repo_.cancel_ncr(n.id).closed_at, reclosed.closed_at);
  EXPECT_EQ(error_text([&] { repo_.close_ncr(base::Uuid::new_v4()); }), "Record not found");

  // The value is pasted into the SQL as is, so text values arrive with their quotes and NULL can
  // be passed bare.
  auto stored = [&](const std::string& column, const std::string& value) {
    exec("UPDATE non_conformances SET " + column + " = " + value + " WHERE id = '" +
         n.id.to_string() + "'");
  };
  // The upper-case 'CLOSED' status and the 'Inspection' source both read back.
  stored("status", "'CLOSED'");
  stored("source", "'Inspection'");
  EXPECT_EQ(repo_.get_ncr(n.id)->status, core::NcrStatus::kClosed);
  // A leading space makes the status unknown, and the message shows the text as stored.
  stored("status", "' closed'");
  EXPECT_EQ(error_text([&] { repo_.get_ncr(n.id); }),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::quality::NcrStatus for non_conformance.status: ' closed' - "
            "Unknown NCR status:  closed");
  stored("status", "'open'");
  // An empty disposition is refused, while NULL reads back as no disposition.
  stored("disposition", "''");
  EXPECT_NE(error_text([&] { repo_.get_ncr(n.id); }).find("Matching variant not found"),
            std::string::npos);
  stored("disposition", "NULL");

  core::NonConformanceFilter f;
  f.status = core::NcrStatus::kCancelled;
  EXPECT_TRUE(repo_.list_ncrs(f).empty());
  f.status = core::NcrStatus::kOpen;
  // Both stored NCRs are open: `n` was set back to 'open' above, and the second one came from the
  // number check.
  EXPECT_EQ(repo_.list_ncrs(f).size(), 2u);
  f = {};
  f.limit = 1;
  EXPECT_EQ(repo_.list_ncrs(f).size(), 1u);
  // The count ignores the limit.
  EXPECT_EQ(repo_.count_ncrs(f), 2);
  EXPECT_EQ(repo_.list_ncrs({}).size(), 2u);
}

TEST_F(QualityTest, HoldsAndDefectCodes) {
  core::CreateQualityHold in;
  in.sku = "A";
  in.reason = "recall";
  in.placed_by = "qa";
  in.quantity_held = dec("5");
  in.location_id = 3;
  in.expires_at = ts("2020-01-01T00:00:00Z");  // kept, never judged
  const auto h = repo_.create_hold(in);
  // 121 holds in all, each for SKU "A".
  for (int k = 0; k < 120; ++k) repo_.create_hold(in);
  EXPECT_EQ(repo_.count_active_holds(), 121);
  // With no limit set, the listing returns at most 100 holds.
  EXPECT_EQ(repo_.list_holds({}).size(), 100u);
  core::QualityHoldFilter big;
  big.limit = 5000;
  EXPECT_EQ(repo_.list_holds(big).size(), 121u);

  // The same hold is released twice. The second release overwrites who released it, the notes and
  // the time instead of being refused.
  const auto first = repo_.release_hold(h.id, {"alice", "ok"});
  EXPECT_EQ(first.release_notes, "ok");
  clock_.set(ts("2025-03-02T00:00:00Z"));
  const auto second = repo_.release_hold(h.id, {"bob", std::nullopt});
  EXPECT_EQ(second.released_by, "bob");
  EXPECT_FALSE(second.release_notes);
  EXPECT_EQ(second.released_at, ts("2025-03-02T00:00:00Z"));
  // Only the released hold stops counting as active.
  EXPECT_EQ(repo_.count_active_holds(), 120);
  // 120 holds are active for the SKU, but this lookup returns at most 100 of them.
  EXPECT_EQ(repo_.get_active_holds_for_sku("A").size(), 100u);
  // With `active_only` false the released hold is listed too; with true it is left out.
  big.active_only = false;
  EXPECT_EQ(repo_.list_holds(big).size(), 121u);
  big.active_only = true;
  EXPECT_EQ(repo_.list_holds(big).size(), 120u);
  EXPECT_EQ(error_text([&] { repo_.release_hold(base::Uuid::new_v4(), {"x", {}}); }),
            "Record not found");
  // The upper-case hold type text 'RECALL' reads back as recall.
  exec("UPDATE quality_holds SET hold_type = 'RECALL' WHERE id = '" + h.id.to_string() + "'");
  EXPECT_EQ(repo_.get_hold(h.id)->hold_type, core::HoldType::kRecall);

  const auto code = repo_.create_defect_code({"SCR", "Scratch", "cosmetic", core::Severity::kMinor, {}});
  repo_.create_defect_code({"DNT", "Dent", "cosmetic", core::Severity::kMajor, {}});
  EXPECT_EQ(error_text([&] {
              repo_.create_defect_code({"SCR", "Again", "x", core::Severity::kMinor, {}});
            }),
            "Conflict: UNIQUE constraint failed: defect_codes.code");
  // Within the category DNT comes before SCR, although SCR was created first.
  EXPECT_EQ(repo_.list_defect_codes("cosmetic").at(0).code, "DNT");
  repo_.deactivate_defect_code(code.id);
  // Deactivating an unknown id raises no error.
  repo_.deactivate_defect_code(base::Uuid::new_v4());
  // The unfiltered listing leaves out the deactivated code, but a lookup by code still finds it.
  EXPECT_EQ(repo_.list_defect_codes(std::nullopt).size(), 1u);
  EXPECT_FALSE(repo_.get_defect_code("SCR")->is_active);
}

}  // namespace
}  // namespace veltrane::db
