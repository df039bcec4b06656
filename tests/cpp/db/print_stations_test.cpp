/*
 * Tests the print-station repository against a store whose clock is a fake. Pairing returns a
 * 64-digit hex token, and only the token's SHA-256 digest is stored. Jobs are claimed oldest
 * first, and every poll stamps the station's last_seen_at, whether or not a job comes back. A
 * revoked station refuses new jobs but still hands out the ones already queued. The last test
 * forks four processes that drain one station's queue together and checks that each job reaches
 * exactly one of them.
 */
#include "db/repos/print_stations.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "b2b_support.h"
#include "base/hash.h"
#include "form_match.h"

namespace veltrane::db {
namespace {

using namespace testing;

// Sets only the payload; payload kind and printer name keep their defaults unless a test changes
// them afterwards.
core::EnqueuePrintJob job(std::string payload) {
  core::EnqueuePrintJob in;
  in.payload = std::move(payload);
  return in;
}

class PrintStationTest : public StoreTest {
 protected:
  // Bound to the fixture's fake clock, so stamps such as picked_up_at and last_seen_at can be
  // compared with clock_.now() exactly.
  PrintStationRepository repo_{db_.pool_handle(), clock_};

  // With no argument the printer list is empty, and it is stored as '[]'; the count check in the
  // first test relies on this.
  core::PairStationResult pair(std::vector<std::string> printers = {}) {
    return repo_.pair({"Dock 1", std::move(printers)});
  }
};

TEST_F(PrintStationTest, PairingHandsOutATokenAndStoresOnlyItsDigest) {
  auto a = pair({"zebra-1", "laser"});
  auto b = pair();
  // Both tokens must be 64 lowercase hex digits with a '4' at offsets 12 and 44, which are 32
  // apart. The stored token_hash must equal sha256_hex of the token, so the table holds the digest
  // rather than the token itself.
  for (const auto* r : {&a, &b}) {
    EXPECT_TRUE(matches_form(r->token, "^[0-9a-f]{64}$")) << r->token;
    EXPECT_EQ(r->token[12], '4');
    EXPECT_EQ(r->token[44], '4');
    EXPECT_EQ(text("SELECT token_hash FROM print_stations WHERE id = '" +
                   r->station.id.to_string() + "'"),
              base::sha256_hex(r->token));
  }
  EXPECT_NE(a.token, b.token);
  EXPECT_EQ(a.station.printers, (std::vector<std::string>{"zebra-1", "laser"}));
  EXPECT_FALSE(b.station.revoked);
  // last_seen_at stays empty until the station's first poll.
  EXPECT_FALSE(b.station.last_seen_at);
  EXPECT_EQ(b.station.created_at, b.station.updated_at);
  // Only b was paired with no printers, so exactly one row holds '[]'.
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_stations WHERE printers = '[]'"), 1);
  EXPECT_EQ(repo_.list_stations().size(), 2u);
  // An unknown id gives an empty result rather than an error.
  EXPECT_FALSE(repo_.get_station(base::Uuid::new_v4()));
}

TEST_F(PrintStationTest, JobsAreClaimedOldestFirstAndEachPollStamps) {
  auto s = pair().station;
  std::vector<base::Uuid> queued;
  for (const char* payload : {"^XA1^XZ", "^XA2^XZ", "^XA3^XZ"}) {
    // The clock advances one second between enqueues, so creation time alone fixes the
    // oldest-first order the loop expects.
    queued.push_back(repo_.enqueue_job(s.id, job(payload)).id);
    clock_.advance_seconds(1);
  }
  for (const auto& expected : queued) {
    clock_.advance_seconds(7);
    // Each claim happens 7 s after the last one. The claimed job's picked_up_at must equal both
    // the station's last_seen_at and the clock, so claiming and stamping use the same instant.
    auto claimed = repo_.next_job(s.id);
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->id, expected);
    EXPECT_EQ(claimed->status, core::PrintJobStatus::kPickedUp);
    EXPECT_EQ(claimed->picked_up_at, repo_.get_station(s.id)->last_seen_at);
    EXPECT_EQ(claimed->picked_up_at, clock_.now());
  }
  clock_.advance_seconds(7);
  // A poll that finds nothing still moves last_seen_at and updated_at to the current time, which
  // makes the poll a heartbeat.
  EXPECT_FALSE(repo_.next_job(s.id));
  auto polled = repo_.get_station(s.id);
  EXPECT_EQ(polled->last_seen_at, clock_.now());
  EXPECT_EQ(polled->updated_at, clock_.now());
  // Polling an unknown station gives nothing instead of throwing, unlike enqueue_job and
  // revoke_station further down.
  EXPECT_FALSE(repo_.next_job(base::Uuid::new_v4()));
}

TEST_F(PrintStationTest, ARevokedStationTakesNoNewJobsButStillServesItsQueue) {
  auto s = pair().station;
  auto earlier = repo_.enqueue_job(s.id, job("^XA^XZ"));
  auto revoked = repo_.revoke_station(s.id);
  EXPECT_TRUE(revoked.revoked);
  // A second revoke of the same station does not throw.
  repo_.revoke_station(s.id);
  // The refused enqueue leaves no row, since the count stays at the one job queued before
  // revocation.
  EXPECT_EQ(error_text([&] { repo_.enqueue_job(s.id, job("more")); }),
            "Conflict: station is revoked");
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_jobs"), 1);
  // The job queued before revocation can still be claimed.
  auto served = repo_.next_job(s.id);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->id, earlier.id);
  EXPECT_EQ(error_text([&] { repo_.enqueue_job(base::Uuid::new_v4(), job("x")); }),
            "Record not found");
  EXPECT_EQ(error_text([&] { repo_.revoke_station(base::Uuid::new_v4()); }), "Record not found");
}

TEST_F(PrintStationTest, CompleteJobAndListJobs) {
  auto s = pair().station;
  auto queued = repo_.enqueue_job(s.id, job("a"));
  clock_.advance_seconds(1);
  // A PDF job whose printer name is absent from the station's empty printer list is still
  // accepted.
  core::EnqueuePrintJob pdf = job("b");
  pdf.payload_kind = core::PrintPayloadKind::kPdf;
  pdf.printer_name = "not-listed";
  auto second = repo_.enqueue_job(s.id, pdf);
  EXPECT_EQ(second.payload_kind, core::PrintPayloadKind::kPdf);
  // The job is completed without ever being claimed. Completing it again with false moves it from
  // Printed to Failed, and picked_up_at stays empty because next_job never ran.
  EXPECT_EQ(repo_.complete_job(queued.id, true).status, core::PrintJobStatus::kPrinted);
  auto failed = repo_.complete_job(queued.id, false);
  EXPECT_EQ(failed.status, core::PrintJobStatus::kFailed);
  EXPECT_FALSE(failed.picked_up_at);
  EXPECT_EQ(error_text([&] { repo_.complete_job(base::Uuid::new_v4(), true); }),
            "Record not found");
  // Jobs are listed newest first: the job enqueued one second later comes back at index 0.
  auto all = repo_.list_jobs(s.id, {});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, second.id);
  core::PrintJobFilter f;
  f.status = core::PrintJobStatus::kQueued;
  // Filtering on Queued leaves only the second job, because the first one is now Failed.
  ASSERT_EQ(repo_.list_jobs(s.id, f).size(), 1u);
  EXPECT_EQ(repo_.list_jobs(s.id, f)[0].id, second.id);

  // A stored 'PDF' in upper case still reads as kPdf. The unknown 'epl' makes the whole list call
  // fail, with a message that names the column and the bad value.
  exec("UPDATE print_jobs SET payload_kind = 'PDF' WHERE id = '" + queued.id.to_string() + "'");
  EXPECT_EQ(repo_.list_jobs(s.id, {})[1].payload_kind, core::PrintPayloadKind::kPdf);
  exec("UPDATE print_jobs SET payload_kind = 'epl' WHERE id = '" + queued.id.to_string() + "'");
  EXPECT_NE(error_text([&] { repo_.list_jobs(s.id, {}); })
                .find("Invalid veltrane_core::models::print_station::PrintPayloadKind for "
                      "print_job.payload_kind: 'epl' - Matching variant not found"),
            std::string::npos);
}

// Backed by a file on disk rather than a private connection, so forked children can open the same
// store.
class PrintQueueProcessTest : public FileStoreTest {};

// Several processes poll one station at once: every job is claimed by exactly one of them.
TEST_F(PrintQueueProcessTest, ConcurrentPollsClaimEveryJobExactlyOnce) {
  constexpr int kJobs = 60;
  constexpr int kWorkers = 4;
  PrintStationRepository repo(db_.pool_handle(), clock_);
  const auto station = repo.pair({"Dock", {}}).station.id;
  std::set<std::string> queued;
  for (int i = 0; i < kJobs; ++i) {
    queued.insert(repo.enqueue_job(station, job("job " + std::to_string(i))).id.to_string());
    // Spacing the jobs 1000 ns apart gives each one a distinct creation time.
    clock_.advance_nanos(1000);
  }

  std::vector<pid_t> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // Each child opens the store from path_ itself and polls through its own repository. It writes
    // each claimed id to its own claims file until next_job comes back empty. The child exits with
    // 1 if anything throws, and _exit skips the parent's exit handlers and static destructors
    // inherited through fork.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child opens the file on its own and never touches the parent's connections.
      int status = 0;
      try {
        auto own = SqliteDatabase::open({path_, 1});
        PrintStationRepository poller(own.pool_handle());
        std::ofstream out(dir_.path() + "/claims-" + std::to_string(w));
        while (auto claimed = poller.next_job(station)) out << claimed->id.to_string() << "\n";
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
    workers.push_back(pid);
  }

  // One 60-second deadline covers all workers. Each worker is checked with WNOHANG every 10 ms,
  // and on timeout every worker is killed and the test fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (pid_t pid : workers) {
    int status = -1;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        for (pid_t p : workers) kill(p, SIGKILL);
        FAIL() << "workers did not finish in time";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  // A multiset keeps duplicate claims. Its size equalling the number of jobs shows no job was
  // claimed twice, and set equality shows none was lost or invented.
  std::multiset<std::string> claimed;
  for (int w = 0; w < kWorkers; ++w) {
    std::ifstream in(dir_.path() + "/claims-" + std::to_string(w));
    for (std::string line; std::getline(in, line);) claimed.insert(line);
  }
  EXPECT_EQ(claimed.size(), queued.size());
  EXPECT_EQ(std::set<std::string>(claimed.begin(), claimed.end()), queued);
  core::PrintJobFilter left;
  left.status = core::PrintJobStatus::kQueued;
  // Afterwards no job is left in the Queued state.
  EXPECT_TRUE(repo.list_jobs(station, left).empty());
}

}  // namespace
}  // namespace veltrane::db
