/*
 * Tests the BOM and work order repositories on a store with a settable clock: creation with
 * generated numbers and child lines written all or nothing, updates and status changes without
 * transition rules, lenient reading of stored enum text, list ordering, search, paging and
 * cursors, and running totals that refuse decimal overflow. Batch calls come in two forms: the
 * _many calls fail as a whole on the first bad item, while the _batch calls report each item's
 * success or failure. other_tables snapshots every non-work-order table to show that building an
 * order moves no stock. A last test checks through SQLite query plans that the list page queries
 * read from an index without a separate sort.
 */
#include <functional>

#include "db/repos/boms.h"
#include "db/repos/inventory.h"
#include "db/repos/work_orders.h"
#include "sales_support.h"

namespace veltrane::db {
namespace {

using namespace testing;
using core::BatchFailureKind;
using core::BomStatus;
using core::WorkOrderStatus;

// Turns a caught error into its message so tests can compare plain strings.
std::string text_of(const core::CommerceError& e) { return e.text(); }

class BomTest : public StoreTest {
 protected:
  BomRepository repo_{db_.pool_handle(), clock_};

  // Builds a component input whose quantity is parsed from text and whose position stays unset
  // when none is given.
  static core::CreateBomComponent line(const std::string& name,
                                       std::optional<std::string> position = std::nullopt,
                                       const char* quantity = "1") {
    core::CreateBomComponent c;
    c.name = name;
    c.quantity = dec(quantity);
    c.position = std::move(position);
    return c;
  }
  static core::CreateBom bom(const std::string& name,
                             std::vector<core::CreateBomComponent> lines = {}) {
    core::CreateBom in;
    in.name = name;
    in.product_id = base::Uuid::new_v4();
    // Components are set only when lines are given, so bom("x") leaves the input's default
    // components untouched.
    if (!lines.empty()) in.components = std::move(lines);
    return in;
  }
};

TEST_F(BomTest, CreateStoresDraftWithNumberDefaultsAndLines) {
  const auto made = repo_.create(bom("Frame", {line("bolt", "10", "1.50"), line("nut", "2"),
                                               line("washer")}));
  const auto other = repo_.create(bom("Other"));
  // "BOM-", 17 digits, a dash and 8 lowercase hex digits; two numbers made in the same millisecond
  // still differ.
  EXPECT_TRUE(matches_form(made.bom_number, "BOM-[0-9]{17}-[0-9a-f]{8}"));
  EXPECT_NE(made.bom_number, other.bom_number);  // same millisecond, different numbers
  EXPECT_EQ(made.revision, "A");
  EXPECT_EQ(made.status, BomStatus::kDraft);
  EXPECT_EQ(made.created_at, made.updated_at);
  ASSERT_EQ(made.components.size(), 3u);
  EXPECT_EQ(made.components[0].name, "bolt");  // input order from create
  EXPECT_EQ(made.components[2].unit_of_measure, "each");

  const auto read = repo_.get(made.id);
  ASSERT_TRUE(read);
  std::vector<std::string> names;
  for (const auto& c : read->components) names.push_back(c.name);
  // get sorts lines by position with the unset one first and positions compared as text, so "10"
  // comes before "2".
  EXPECT_EQ(names, (std::vector<std::string>{"washer", "bolt", "nut"}));  // none, "10", "2"
  EXPECT_EQ(read->components[1].quantity.to_string(), "1.50");
  // The stored text keeps the trailing zero of the input "1.50".
  EXPECT_EQ(text("SELECT quantity FROM manufacturing_bom_components WHERE name = 'bolt'"), "1.50");
  EXPECT_EQ(repo_.get_by_number(made.bom_number)->id, made.id);
  // Lookup by number is exact: the lower-case prefix finds nothing.
  EXPECT_FALSE(repo_.get_by_number("bom" + made.bom_number.substr(3)));
  EXPECT_FALSE(repo_.get(base::Uuid::new_v4()));
}

TEST_F(BomTest, AFailingLineStoresNothing) {
  // The trigger aborts the insert of the third line; since neither the BOM nor the first two lines
  // survive, create writes the header and lines in one transaction.
  exec("CREATE TRIGGER refuse_line BEFORE INSERT ON manufacturing_bom_components "
       "WHEN NEW.name = 'third' BEGIN SELECT RAISE(ABORT, 'line refused'); END;");
  const auto e = error_of([&] {
    repo_.create(bom("B", {line("first"), line("second"), line("third"), line("fourth"),
                           line("fifth")}));
  });
  EXPECT_EQ(text_of(e), "Database error: line refused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM manufacturing_boms"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM manufacturing_bom_components"), 0);
}

TEST_F(BomTest, UpdateActivateDeleteAndComponents) {
  const auto b = repo_.create(bom("Frame"));
  // Updating an unknown id fails with "Record not found".
  EXPECT_EQ(text_of(error_of([&] { repo_.update(base::Uuid::new_v4(), {}); })),
            "Record not found");
  core::UpdateBom by;
  by.name = "Frame 2";
  by.updated_by = base::Uuid::new_v4();
  EXPECT_EQ(repo_.update(b.id, by).updated_by, by.updated_by);
  core::UpdateBom only_status;
  only_status.status = BomStatus::kObsolete;
  // updated_by is taken from each update's input, so leaving it out clears it, while an omitted
  // name keeps the stored one.
  const auto obsolete = repo_.update(b.id, only_status);
  EXPECT_EQ(obsolete.name, "Frame 2");
  EXPECT_FALSE(obsolete.updated_by);
  // activate sets active even on an obsolete BOM.
  EXPECT_EQ(repo_.activate(b.id).status, BomStatus::kActive);
  // delete_bom marks the BOM obsolete instead of removing the row, and an unknown id raises no
  // error.
  repo_.delete_bom(b.id);
  repo_.delete_bom(base::Uuid::new_v4());
  EXPECT_EQ(repo_.get(b.id)->status, BomStatus::kObsolete);

  // Lines can be added to an obsolete BOM; an unknown BOM id is refused by the foreign key.
  const auto added = repo_.add_component(b.id, line("pin", "5"));  // obsolete BOM takes lines
  EXPECT_EQ(text_of(error_of([&] { repo_.add_component(base::Uuid::new_v4(), line("x")); })),
            "Database error: FOREIGN KEY constraint failed");
  core::CreateBomComponent replaced = line("pin 2");
  replaced.quantity = dec("3");
  // update_component replaces the line's fields, so the unset position is stored as NULL, while
  // bom_id and created_at are kept.
  const auto changed = repo_.update_component(added.id, replaced);
  EXPECT_EQ(changed.bom_id, b.id);
  EXPECT_EQ(changed.created_at, added.created_at);
  EXPECT_EQ(text("SELECT position FROM manufacturing_bom_components"), "<null>");
  // An unknown component id gives a database error, not "Record not found".
  EXPECT_EQ(text_of(error_of([&] { repo_.update_component(base::Uuid::new_v4(), replaced); })),
            "Database error: Query returned no rows");
  repo_.remove_component(added.id);
  EXPECT_TRUE(repo_.get_components(b.id).empty());
}

TEST_F(BomTest, StoredValuesReadBackOrFailWithTheirTexts) {
  const auto b = repo_.create(bom("Frame"));
  // Upper-case status reads as active and an empty created_by reads as none.
  exec("UPDATE manufacturing_boms SET status = 'ACTIVE', created_by = ''");
  EXPECT_EQ(repo_.get(b.id)->status, BomStatus::kActive);
  EXPECT_FALSE(repo_.get(b.id)->created_by);
  exec("UPDATE manufacturing_boms SET status = 'retired'");
  // An unknown stored status fails get and list with different message texts.
  EXPECT_EQ(text_of(error_of([&] { repo_.get(b.id); })),
            "Database error: Invalid bom.status 'retired': Matching variant not found");
  EXPECT_EQ(text_of(error_of([&] { repo_.list({}); })),
            "Database error: Conversion error from type Text at index: 0, Invalid "
            "veltrane_core::models::manufacturing::BomStatus for bom.status: 'retired' - "
            "Matching variant not found");
}

TEST_F(BomTest, ListFiltersSearchesAsTypedAndPagesWithLines) {
  std::vector<core::Bom> made;
  for (int i = 0; i < 3; ++i) {
    // Creation times one second apart give l0 < l1 < l2; the list returns newest first with each
    // BOM's own lines.
    clock_.set(*ts("2025-03-01T10:00:00Z").checked_add_seconds(i));
    made.push_back(repo_.create(bom(i == 1 ? "50% frame" : "frame_" + std::to_string(i),
                                    {line("l" + std::to_string(i))})));
  }
  const auto all = repo_.list({});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, made[2].id);
  EXPECT_EQ(all[0].components.at(0).name, "l2");
  EXPECT_EQ(all[2].components.at(0).name, "l0");

  auto search = [&](const std::string& s) {
    core::BomFilter f;
    f.search = s;
    return std::pair(repo_.list(f).size(), repo_.count(f));
  };
  // "%" and "_" are matched literally, not as LIKE wildcards: "%" finds only "50% frame", "_"
  // finds frame_0 and frame_2. Search ignores case and also covers the BOM number, and an empty
  // search matches all.
  EXPECT_EQ(search("%"), std::pair(std::size_t{1}, int64_t{1}));
  EXPECT_EQ(search("_"), std::pair(std::size_t{2}, int64_t{2}));
  EXPECT_EQ(search("FRAME"), std::pair(std::size_t{3}, int64_t{3}));
  EXPECT_EQ(search("bom-"), std::pair(std::size_t{3}, int64_t{3}));
  EXPECT_EQ(search(""), std::pair(std::size_t{3}, int64_t{3}));

  // Limit 1 with offset 1 gives the middle BOM; count ignores limit and offset but honours the
  // status filter.
  core::BomFilter page;
  page.limit = 1;
  page.offset = 1;
  EXPECT_EQ(repo_.list(page).at(0).id, made[1].id);
  EXPECT_EQ(repo_.count(page), 3);
  page.status = BomStatus::kActive;
  EXPECT_EQ(repo_.count(page), 0);
}

TEST_F(BomTest, ListOfManyBomsGetsEachItsOwnLines) {
  std::vector<core::CreateBom> inputs;
  // 1200 BOMs, the odd-numbered ones with a single line, created in two calls of 600 to stay under
  // the batch limit; listing them all must attach each line to its own BOM.
  for (int i = 0; i < 1200; ++i) {
    inputs.push_back(bom("b" + std::to_string(i), i % 2 ? std::vector{line("x" + std::to_string(i))}
                                                        : std::vector<core::CreateBomComponent>{}));
  }
  repo_.create_many({inputs.begin(), inputs.begin() + 600});
  repo_.create_many({inputs.begin() + 600, inputs.end()});
  core::BomFilter f;
  f.limit = 1200;
  const auto all = repo_.list(f);
  ASSERT_EQ(all.size(), 1200u);
  for (const auto& b : all) {
    const int i = std::stoi(b.name.substr(1));
    if (i % 2) {
      ASSERT_EQ(b.components.size(), 1u);
      EXPECT_EQ(b.components[0].name, "x" + std::to_string(i));
    } else {
      EXPECT_TRUE(b.components.empty());
    }
  }
}

TEST_F(BomTest, BatchSizesAndPerItemResults) {
  // 1001 items exceed the limit of 1000, and both batch forms refuse before writing anything;
  // exactly 1000 is accepted.
  const std::vector<core::CreateBom> too_many(1001, bom("x"));
  EXPECT_EQ(text_of(error_of([&] { repo_.create_many(too_many); })),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  EXPECT_EQ(text_of(error_of([&] { repo_.create_batch(too_many); })),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
  EXPECT_EQ(count("SELECT COUNT(*) FROM manufacturing_boms"), 0);
  EXPECT_EQ(repo_.create_many(std::vector<core::CreateBom>(1000, bom("x"))).size(), 1000u);

  const auto a = repo_.create(bom("A"));
  const auto c = repo_.create(bom("C"));
  const auto missing = base::Uuid::new_v4();
  core::UpdateBom rename;
  rename.name = "renamed";
  // Per-item update: the missing id at index 1 is recorded with its id text and kind kNotFound,
  // while the other two are still renamed.
  const auto result = repo_.update_batch({{a.id, rename}, {missing, rename}, {c.id, rename}});
  ASSERT_EQ(result.succeeded.size(), 2u);
  EXPECT_EQ(result.succeeded[1].name, "renamed");
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0], (core::BatchFailure{1, missing.to_string(),
                                                  BatchFailureKind::kNotFound,
                                                  "Record not found"}));
  EXPECT_EQ(std::tuple(result.total, result.success_count, result.failure_count),
            std::tuple(3u, 2u, 1u));

  core::UpdateBom again;
  again.name = "again";
  // update_many stops on the missing id and writes nothing, so a keeps "renamed".
  EXPECT_EQ(text_of(error_of([&] {
              repo_.update_many({{a.id, again}, {missing, again}, {c.id, again}});
            })),
            "Record not found");
  EXPECT_EQ(repo_.get(a.id)->name, "renamed");
  const auto updated = repo_.update_many({{a.id, again}, {c.id, again}});
  EXPECT_EQ(updated.at(1).name, "again");

  // delete_batch reports an unknown id as succeeded, and delete_many marks a obsolete while
  // ignoring the unknown id and leaving c as a draft.
  EXPECT_EQ(repo_.delete_batch({missing}).succeeded, std::vector{missing});
  repo_.delete_many({a.id, missing});
  EXPECT_EQ(repo_.get(a.id)->status, BomStatus::kObsolete);
  EXPECT_EQ(repo_.get(c.id)->status, BomStatus::kDraft);
  // get_many returns each found BOM once, dropping unknown and repeated ids.
  EXPECT_EQ(repo_.get_many({c.id, missing, c.id}).size(), 1u);
}

TEST_F(BomTest, UpdateManyReadsStoredStatus) {
  const auto b = repo_.create(bom("A"));
  exec("UPDATE manufacturing_boms SET status = 'ACTIVE'");
  // Even an empty update writes the status back in lower case, as "active".
  repo_.update_many({{b.id, {}}});
  EXPECT_EQ(text("SELECT status FROM manufacturing_boms"), "active");
  exec("UPDATE manufacturing_boms SET status = 'gone', name = 'kept'");
  core::UpdateBom in;
  in.status = BomStatus::kDraft;
  in.name = "new";
  // An unknown stored status fails the whole call before the name is written, so "kept" survives.
  EXPECT_EQ(text_of(error_of([&] { repo_.update_many({{b.id, in}}); })),
            "Database error: Invalid bom.status 'gone': Matching variant not found");
  EXPECT_EQ(text("SELECT name FROM manufacturing_boms"), "kept");
}

class WorkOrderTest : public StoreTest {
 protected:
  WorkOrderRepository repo_{db_.pool_handle(), clock_};

  // Builds an order input whose tasks carry only names; every other task field keeps its default.
  static core::CreateWorkOrder order(const char* quantity = "10",
                                     std::vector<std::string> tasks = {}) {
    core::CreateWorkOrder in;
    in.product_id = base::Uuid::new_v4();
    in.quantity_to_build = dec(quantity);
    for (auto& t : tasks) {
      core::CreateWorkOrderTask task;
      task.task_name = t;
      in.tasks.push_back(task);
    }
    return in;
  }
};

TEST_F(WorkOrderTest, CreateGivesPlannedOrderWithNumberAndTasks) {
  const auto w = repo_.create(order("10", {"cut", "weld"}));
  const auto other = repo_.create(order());
  // "WO-", 17 digits, a dash and 8 lowercase hex digits, unique per order.
  EXPECT_TRUE(matches_form(w.work_order_number, "WO-[0-9]{17}-[0-9a-f]{8}"));
  EXPECT_NE(w.work_order_number, other.work_order_number);
  EXPECT_EQ(w.status, WorkOrderStatus::kPlanned);
  // A new order starts planned, at normal priority, with nothing completed, version 1, and its
  // first task numbered 1.
  EXPECT_EQ(w.priority, core::WorkOrderPriority::kNormal);
  EXPECT_EQ(w.quantity_completed, dec("0"));
  EXPECT_EQ(w.version, 1);
  ASSERT_EQ(w.tasks.size(), 2u);
  EXPECT_EQ(w.tasks[0].sequence, 1);
  const auto read = repo_.get(w.id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->tasks.size(), 2u);
  EXPECT_EQ(read->created_at, w.created_at);
  EXPECT_EQ(repo_.get_by_number(w.work_order_number)->id, w.id);
  EXPECT_FALSE(repo_.get_by_number("wo" + w.work_order_number.substr(2)));

  auto with_bom = order();
  // An unknown bom_id is refused by the foreign key and leaves only the two earlier orders.
  with_bom.bom_id = base::Uuid::new_v4();
  EXPECT_EQ(text_of(error_of([&] { repo_.create(with_bom); })),
            "Database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM manufacturing_work_orders"), 2);
}

TEST_F(WorkOrderTest, AFailingTaskStoresNothing) {
  // The trigger refuses the second task; neither the order nor its first task remains.
  exec("CREATE TRIGGER refuse_task BEFORE INSERT ON manufacturing_work_order_tasks "
       "WHEN NEW.task_name = 'second' BEGIN SELECT RAISE(ABORT, 'task refused'); END;");
  EXPECT_EQ(text_of(error_of([&] { repo_.create(order("1", {"first", "second", "third"})); })),
            "Database error: task refused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM manufacturing_work_orders"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM manufacturing_work_order_tasks"), 0);
}

TEST_F(WorkOrderTest, CompletionAddsUpAndFinishesAtTheQuantity) {
  const auto w = repo_.create(order("10"));
  // Zero and negative completions are refused.
  for (const char* bad : {"0", "-1"}) {
    EXPECT_EQ(text_of(error_of([&] { repo_.complete(w.id, dec(bad)); })),
              "Validation error: Completed quantity must be greater than zero");
  }
  // 4 of 10 gives partially completed with no end time; the further 6 reach 10, complete the order
  // and stamp actual_end with the clock.
  auto step = repo_.complete(w.id, dec("4"));
  EXPECT_EQ(step.status, WorkOrderStatus::kPartiallyCompleted);
  EXPECT_FALSE(step.actual_end);
  clock_.set(ts("2025-03-01T11:00:00Z"));
  step = repo_.complete(w.id, dec("6"));
  EXPECT_EQ(step.status, WorkOrderStatus::kCompleted);
  EXPECT_EQ(step.quantity_completed, dec("10"));
  EXPECT_EQ(step.actual_end, ts("2025-03-01T11:00:00Z"));
  clock_.set(ts("2025-03-01T12:00:00Z"));
  // Completion is not capped: 1 more gives 11 and moves actual_end to the new clock time.
  step = repo_.complete(w.id, dec("1"));
  EXPECT_EQ(step.quantity_completed.to_string(), "11");
  EXPECT_EQ(step.actual_end, ts("2025-03-01T12:00:00Z"));
  EXPECT_EQ(text_of(error_of([&] { repo_.complete(base::Uuid::new_v4(), dec("1")); })),
            "Record not found");

  // The stored total is set so large that adding 1 overflows; the call is refused and the
  // completed status stays as it was.
  exec("UPDATE manufacturing_work_orders SET quantity_completed = "
       "'79228162514264337593543950335'");
  EXPECT_EQ(text_of(error_of([&] { repo_.complete(w.id, dec("1")); })),
            "Validation error: Decimal overflow");
  EXPECT_EQ(text("SELECT status FROM manufacturing_work_orders"), "completed");
}

TEST_F(WorkOrderTest, StatusChangesWithoutRules) {
  const auto w = repo_.create(order());
  const auto started = repo_.start(w.id);
  EXPECT_EQ(started.status, WorkOrderStatus::kInProgress);
  EXPECT_EQ(started.actual_start, clock_.now());
  EXPECT_EQ(repo_.hold(w.id).status, WorkOrderStatus::kOnHold);
  EXPECT_EQ(repo_.resume(w.id).status, WorkOrderStatus::kInProgress);
  EXPECT_EQ(repo_.cancel(w.id).status, WorkOrderStatus::kCancelled);
  // There are no transition rules: a cancelled order can be started again.
  EXPECT_EQ(repo_.start(w.id).status, WorkOrderStatus::kInProgress);
  core::UpdateWorkOrder in;
  in.notes = "rush";
  in.priority = core::WorkOrderPriority::kUrgent;
  const auto updated = repo_.update(w.id, in);
  EXPECT_EQ(updated.notes, "rush");
  EXPECT_EQ(updated.status, WorkOrderStatus::kInProgress);
  // Calls hold and start through member pointers; both fail for an unknown id.
  for (auto op : {&WorkOrderRepository::hold, &WorkOrderRepository::start}) {
    EXPECT_EQ(text_of(error_of([&] { (repo_.*op)(base::Uuid::new_v4()); })), "Record not found");
  }
  // Deleting an unknown order raises no error; deleting a real one marks it cancelled.
  repo_.delete_work_order(base::Uuid::new_v4());
  repo_.delete_work_order(w.id);
  EXPECT_EQ(repo_.get(w.id)->status, WorkOrderStatus::kCancelled);

  // The spelling "Canceled" reads as cancelled.
  exec("UPDATE manufacturing_work_orders SET status = 'Canceled'");
  EXPECT_EQ(repo_.get(w.id)->status, WorkOrderStatus::kCancelled);
  // An unknown status fails get and list with the same text, unlike the BOM reads.
  exec("UPDATE manufacturing_work_orders SET status = 'done'");
  const std::string refused =
      "Database error: Invalid veltrane_core::models::manufacturing::WorkOrderStatus for "
      "work_order.status: 'done' - Matching variant not found";
  EXPECT_EQ(text_of(error_of([&] { repo_.get(w.id); })), refused);
  EXPECT_EQ(text_of(error_of([&] { repo_.list({}); })), refused);
}

TEST_F(WorkOrderTest, ListOrdersPagesAndFilters) {
  std::vector<core::WorkOrder> made;
  for (int i = 0; i < 5; ++i) {
    // The first three orders share one creation time; the last two are 3 and 4 seconds later.
    clock_.set(*ts("2025-03-01T10:00:00Z").checked_add_seconds(i < 3 ? 0 : i));
    made.push_back(repo_.create(order("1", {"t"})));
  }
  const auto all = repo_.list({});
  ASSERT_EQ(all.size(), 5u);
  // Newest first; among equal times the larger id comes first.
  EXPECT_EQ(all[0].id, made[4].id);
  EXPECT_EQ(all[1].id, made[3].id);
  // Equal times: the larger id first.
  EXPECT_GT(all[2].id.to_string(), all[3].id.to_string());
  EXPECT_GT(all[3].id.to_string(), all[4].id.to_string());
  EXPECT_EQ(all[0].tasks.size(), 1u);

  core::WorkOrderFilter f;
  // Limit 0 gives an empty list.
  f.limit = 0;
  EXPECT_TRUE(repo_.list(f).empty());
  f.limit = 2;
  f.offset = 3;
  EXPECT_EQ(repo_.list(f).at(0).id, all[3].id);
  // The cursor is the stored created_at text and id of all[1], so the page starts right after it
  // at all[2] although offset 3 is also set.
  f.cursor = core::WorkOrderCursor{text("SELECT created_at FROM manufacturing_work_orders WHERE "
                                        "id = '" + all[1].id.to_string() + "'"),
                                   all[1].id.to_string()};
  const auto after = repo_.list(f);  // the cursor wins over the offset
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, all[2].id);
  // count ignores cursor, limit and offset.
  EXPECT_EQ(repo_.count(f), 5);

  // Every scheduled_end is set before the clock. Completed and cancelled orders are not overdue,
  // an order on hold still is, and made[3] gets a later end, so made[4] and made[2] remain, newest
  // first.
  clock_.set(ts("2025-03-02T00:00:00Z"));
  core::UpdateWorkOrder late;
  late.scheduled_end = ts("2025-03-01T12:00:00Z");
  for (const auto& w : made) repo_.update(w.id, late);
  repo_.complete(made[0].id, dec("1"));
  repo_.cancel(made[1].id);
  repo_.hold(made[2].id);
  core::UpdateWorkOrder future;
  future.scheduled_end = ts("2025-03-03T00:00:00Z");
  repo_.update(made[3].id, future);
  core::WorkOrderFilter overdue;
  overdue.overdue_only = true;
  const auto listed = repo_.list(overdue);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, made[4].id);
  EXPECT_EQ(listed[1].id, made[2].id);
  EXPECT_EQ(repo_.count(overdue), 2);
  overdue.overdue_only = false;
  EXPECT_EQ(repo_.count(overdue), 5);
}

TEST_F(WorkOrderTest, TasksAndMaterials) {
  const auto w = repo_.create(order());
  core::CreateWorkOrderTask late;
  late.task_name = "pack";
  late.sequence = 3;
  repo_.add_task(w.id, late);
  // A task added without a sequence gets 1 even though one with 3 exists, and get_tasks lists it
  // first.
  const auto first = repo_.add_task(w.id, {"cut", std::nullopt, dec("2.5"), std::nullopt, {}});
  EXPECT_EQ(first.sequence, 1);
  EXPECT_EQ(first.status, core::TaskStatus::kPending);
  EXPECT_EQ(repo_.get_tasks(w.id).at(0).id, first.id);
  EXPECT_EQ(text_of(error_of([&] { repo_.add_task(base::Uuid::new_v4(), late); })),
            "Database error: FOREIGN KEY constraint failed");

  // Completing with hours records them.
  auto done = repo_.complete_task(first.id, dec("3"));
  EXPECT_EQ(done.status, core::TaskStatus::kCompleted);
  EXPECT_EQ(done.actual_hours, dec("3"));
  clock_.set(ts("2025-03-01T11:00:00Z"));
  // A completed task can be started again; its completed_at is kept.
  const auto restarted = repo_.start_task(first.id);
  EXPECT_EQ(restarted.status, core::TaskStatus::kInProgress);
  EXPECT_EQ(restarted.completed_at, done.completed_at);
  // Completing without hours clears the recorded hours.
  EXPECT_FALSE(repo_.complete_task(first.id, std::nullopt).actual_hours);
  core::UpdateWorkOrderTask skip;
  skip.status = core::TaskStatus::kSkipped;
  const auto skipped = repo_.update_task(first.id, skip);
  EXPECT_EQ(skipped.status, core::TaskStatus::kSkipped);
  // Fields not given in the update, like the estimated hours, are kept.
  EXPECT_EQ(skipped.estimated_hours, dec("2.5"));
  exec("UPDATE manufacturing_work_order_tasks SET status = 'Canceled' WHERE id = '" +
       first.id.to_string() + "'");
  // An empty update rewrites the stored "Canceled" as "cancelled".
  repo_.update_task(first.id, {});
  EXPECT_EQ(text("SELECT status FROM manufacturing_work_order_tasks WHERE id = '" +
                 first.id.to_string() + "'"),
            "cancelled");
  // Each of these calls fails with "Record not found" for an unknown id.
  for (auto fail : std::vector<std::function<void()>>{
           [&] { repo_.start_task(base::Uuid::new_v4()); },
           [&] { repo_.complete_task(base::Uuid::new_v4(), std::nullopt); },
           [&] { repo_.update_task(base::Uuid::new_v4(), {}); },
           [&] { repo_.consume_material(base::Uuid::new_v4(), dec("1")); }}) {
    EXPECT_EQ(text_of(error_of(fail)), "Record not found");
  }
  // The second delete of the same task raises no error; only the "pack" task remains.
  repo_.delete_task(first.id);
  repo_.delete_task(first.id);
  EXPECT_EQ(repo_.get_tasks(w.id).size(), 1u);
  // An unknown order has no materials rather than an error.
  EXPECT_TRUE(repo_.get_materials(base::Uuid::new_v4()).empty());
}

// Every row of every table outside the work order tables, as text.
std::string other_tables(SqliteDatabase& db) {
  // Dumps each matching table's rows with columns joined by "|" and NULL shown as "<null>", so two
  // dumps compare as one string.
  auto conn = get_pooled_connection(db);
  std::vector<std::string> tables;
  {
    auto st = conn->prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
        "'manufacturing_work_order%' ORDER BY name");
    while (st.step()) tables.emplace_back(st.column_text(0));
  }
  std::string out;
  for (const auto& t : tables) {
    // Table names come from sqlite_master and are quoted to allow any name.
    auto st = conn->prepare("SELECT * FROM \"" + t + "\"");
    out += t + ":";
    while (st.step()) {
      for (int i = 0; i < st.column_count(); ++i) {
        out += st.is_null(i) ? "<null>" : std::string(st.column_text(i));
        out += "|";
      }
      out += "\n";
    }
  }
  return out;
}

TEST_F(WorkOrderTest, BuildingMovesNoStockAndKeepsExactTotals) {
  // Stock of the material the order consumes, with a reservation held against it.
  InventoryRepository inventory(db_.pool_handle(), clock_);
  // An item with 20 in stock and a reservation of 4 gives rows that building must leave as they
  // are.
  core::CreateInventoryItem item;
  item.sku = "SKU-1";
  item.name = "Bolt";
  item.initial_quantity = dec("20");
  inventory.create_item(item);
  inventory.reserve({"SKU-1", dec("4"), "work_order", "wo-1", std::nullopt, std::nullopt});
  const auto before = other_tables(db_);
  const auto w = repo_.create(order("10"));
  repo_.start(w.id);
  const auto m = repo_.add_material(w.id, {std::nullopt, "SKU-1", "Bolt", dec("4")});
  EXPECT_EQ(m.consumed_quantity, dec("0"));
  // Consumption is a running sum that takes negative amounts and may pass the planned 4: 3 + 2.5 -
  // 1 = 4.5.
  repo_.consume_material(m.id, dec("3"));
  repo_.consume_material(m.id, dec("2.5"));
  EXPECT_EQ(repo_.consume_material(m.id, dec("-1")).consumed_quantity.to_string(), "4.5");
  repo_.complete(w.id, dec("4"));
  const auto done = repo_.complete(w.id, dec("7"));
  EXPECT_EQ(done.quantity_completed, dec("11"));
  EXPECT_EQ(done.materials.at(0).consumed_quantity.to_string(), "4.5");
  // Completing and consuming changed no row outside the work order tables, so no stock or
  // reservation moved.
  EXPECT_EQ(other_tables(db_), before);

  const std::string big = "79228162514264337593543950335";
  const auto full = repo_.add_material(w.id, {std::nullopt, "SKU-2", "Nut", dec("1")});
  // Consuming the very large amount and then 1 more overflows; the refused call leaves the stored
  // total unchanged.
  repo_.consume_material(full.id, dec(big.c_str()));
  EXPECT_EQ(error_text([&] { repo_.consume_material(full.id, dec("1")); }),
            "Validation error: Decimal overflow");
  EXPECT_EQ(repo_.get_materials(w.id).at(1).consumed_quantity.to_string(), big);
}

class WorkOrderBatchTest : public WorkOrderTest {};

TEST_F(WorkOrderBatchTest, AllOrNothingAndPerItem) {
  auto bad = order("1", {"t"});
  bad.bom_id = base::Uuid::new_v4();
  // create_many rolls back the good order too, with a "Validation error" prefix where single
  // create gives "Database error".
  EXPECT_EQ(text_of(error_of([&] { repo_.create_many({order("1", {"a"}), bad}); })),
            "Validation error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM manufacturing_work_orders"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM manufacturing_work_order_tasks"), 0);
  // create_batch keeps the good order and records the bad one at index 1, with no id and kind
  // kDatabase.
  const auto per_item = repo_.create_batch({order("1", {"a"}), bad});
  ASSERT_EQ(per_item.succeeded.size(), 1u);
  ASSERT_EQ(per_item.failed.size(), 1u);
  EXPECT_EQ(per_item.failed[0].index, 1u);
  EXPECT_FALSE(per_item.failed[0].id);
  EXPECT_EQ(per_item.failed[0].kind, BatchFailureKind::kDatabase);
  EXPECT_EQ(count("SELECT COUNT(*) FROM manufacturing_work_orders"), 1);

  const auto made = repo_.create_many({order("1", {"a", "b"}), order("2")});
  ASSERT_EQ(made.size(), 2u);
  // Tasks made in the same call share the order's creation time.
  EXPECT_EQ(made[0].tasks.at(1).created_at, made[0].created_at);
  const auto a = made[0].id, c = made[1].id, missing = base::Uuid::new_v4();
  core::UpdateWorkOrder urgent;
  urgent.priority = core::WorkOrderPriority::kUrgent;
  const auto result = repo_.update_batch({{a, urgent}, {missing, urgent}, {c, urgent}});
  EXPECT_EQ(result.succeeded.size(), 2u);
  EXPECT_EQ(result.failed.at(0), (core::BatchFailure{1, missing.to_string(),
                                                     BatchFailureKind::kNotFound,
                                                     "Record not found"}));
  core::UpdateWorkOrder low;
  low.priority = core::WorkOrderPriority::kLow;
  // update_many fails on the missing id without changing a's priority.
  EXPECT_EQ(text_of(error_of([&] { repo_.update_many({{a, low}, {missing, low}}); })),
            "Record not found");
  EXPECT_EQ(repo_.get(a)->priority, core::WorkOrderPriority::kUrgent);

  exec("UPDATE manufacturing_work_orders SET status = 'PLANNED' WHERE id = '" + a.to_string() +
       "'");
  // Unlike the BOM update_many, the upper-case stored status is left as it is, and the result
  // includes the order's tasks.
  const auto updated = repo_.update_many({{a, low}});
  EXPECT_EQ(updated.at(0).tasks.size(), 2u);
  EXPECT_EQ(text("SELECT status FROM manufacturing_work_orders WHERE id = '" + a.to_string() + "'"),
            "PLANNED");

  // delete_batch reports the unknown id as succeeded; delete_many cancels a and leaves c planned.
  EXPECT_EQ(repo_.delete_batch({missing}).succeeded, std::vector{missing});
  repo_.delete_many({a, missing});
  EXPECT_EQ(repo_.get(a)->status, WorkOrderStatus::kCancelled);
  EXPECT_EQ(repo_.get(c)->status, WorkOrderStatus::kPlanned);
  // Unknown and repeated ids are dropped, leaving c and a once each.
  const auto many = repo_.get_many({c, a, missing, a});
  EXPECT_EQ(many.size(), 2u);
  // More than 1000 ids are refused before any read.
  EXPECT_EQ(text_of(error_of([&] {
              repo_.get_many(std::vector<base::Uuid>(1001, a));
            })),
            "Validation error: Batch size 1001 exceeds maximum of 1000");
}

}  // namespace
}  // namespace veltrane::db

namespace veltrane::db {
namespace {

using namespace testing;

// How SQLite runs the page queries of the lists: from an index, never a whole-table scan
// followed by a sort.
class ManufacturingPlanTest : public StoreTest {};

// Each query has the shape of a list page query, with placeholder literals where values go.
TEST_F(ManufacturingPlanTest, PagesReadFromAnIndex) {
  auto conn = get_pooled_connection(db_);
  for (const char* sql :
       {"SELECT id FROM manufacturing_work_orders WHERE 1=1 ORDER BY created_at DESC, id DESC "
        "LIMIT 500 OFFSET 0",
        "SELECT id FROM manufacturing_work_orders WHERE 1=1 AND (created_at < 'x' OR "
        "(created_at = 'x' AND id < 'y')) ORDER BY created_at DESC, id DESC LIMIT 500 OFFSET 0",
        "SELECT id FROM manufacturing_boms WHERE 1=1 ORDER BY created_at DESC LIMIT 100 OFFSET 0",
        "SELECT * FROM production_batches WHERE 1=1 ORDER BY created_at DESC LIMIT 500",
        "SELECT * FROM warranties WHERE 1=1 ORDER BY created_at DESC LIMIT 500",
        "SELECT * FROM warranty_claims WHERE 1=1 ORDER BY created_at DESC LIMIT 500",
        "SELECT * FROM inspections WHERE 1=1 ORDER BY created_at DESC, id DESC LIMIT 500 OFFSET 0",
        "SELECT * FROM non_conformances WHERE 1=1 ORDER BY created_at DESC, id DESC LIMIT 500 "
        "OFFSET 0",
        "SELECT * FROM quality_holds WHERE 1=1 ORDER BY placed_at DESC LIMIT 100 OFFSET 0",
        "SELECT * FROM serial_numbers WHERE sku = 'x' AND status = 'available' ORDER BY "
        "created_at ASC LIMIT 5"}) {
    // Column 3 of each plan row is its detail text.
    auto st = conn->prepare(std::string("EXPLAIN QUERY PLAN ") + sql);
    std::string plan;
    while (st.step()) plan += std::string(st.column_text(3)) + "\n";
    // "TEMP B-TREE" would mean a separate sort step, and "USING" means an index is read.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
    EXPECT_NE(plan.find("USING"), std::string::npos) << sql << "\n" << plan;
  }
}

}  // namespace
}  // namespace veltrane::db
