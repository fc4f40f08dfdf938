#include "desktop/app/ingest_worker.h"

#include <vector>

#include "core/base/log.h"
#include "core/engine/batch_record.h"
#include "core/store/deferred_full_text.h"
#include "core/store/store_readers.h"

namespace vellumark::app {
namespace {

void log_failure(const Error& e) {
  logger("vellumark_app::worker")->warn("ingest failed: {}", to_string(e));
}

std::optional<EnrichJob> record_one(Engine& engine, Event event, Clock& clock) {
  auto outcome = record_in_own_savepoint(engine, std::move(event), clock.now_utc());
  if (!outcome) {
    log_failure(outcome.error());
    return std::nullopt;
  }
  if (const auto* stored = outcome->stored()) return stored->job;
  return std::nullopt;
}

// An event of a file the library describes.
bool names_a_file(const Event& e) {
  if (!e.file_path) return false;
  switch (e.source_type) {
    case SourceType::file:
    case SourceType::download:
    case SourceType::screenshot:
    case SourceType::document:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::size_t ingest_batch(Event first, Receiver<Event>& events, const SharedEngine& engine,
                         const Sender<EnrichJob>& jobs, Clock& clock,
                         const std::function<void()>& files_recorded) {
  std::vector<EnrichJob> ready;
  std::size_t taken = 1;
  // Whether the batch took an event of a file (recorded or not: a needless wake costs one
  // empty library pass).
  bool files = names_a_file(first);
  {
    auto e = engine->lock();
    Connection& conn = e->store().conn();
    std::optional<Transaction> tx;
    if (auto begun = Transaction::begin(conn)) tx.emplace(std::move(*begun));
    if (!tx) {
      // No transaction to be had: record this one on its own, the rest in later batches.
      if (auto job = record_one(*e, std::move(first), clock)) ready.push_back(*job);
    } else {
      // Copies of the events recorded so far in this transaction: should SQLite roll the
      // whole transaction back (disk full, I/O error), they are recorded again one by one.
      std::vector<Event> in_tx;
      std::vector<std::optional<EnrichJob>> in_tx_jobs;
      in_tx.reserve(kIngestBatchEvents);
      in_tx_jobs.reserve(kIngestBatchEvents);
      bool transaction_lost = false;
      // The batch's full-text entries are written as one segment at its end rather than one
      // per event. A store that cannot defer (one of a newer version) is written as it was.
      const bool deferring = defer_full_text(conn).has_value();
      const SteadyInstant started = clock.now_steady();
      std::optional<Event> next(std::move(first));
      while (next) {
        if (!transaction_lost) in_tx.push_back(*next);
        auto outcome = record_in_own_savepoint(*e, std::move(*next), clock.now_utc());
        if (!outcome) {
          log_failure(outcome.error());
          if (!transaction_lost) {
            in_tx.pop_back();
            if (reads_committed_state(conn)) {  // SQLite rolled the transaction back
              transaction_lost = true;
              tx.reset();
              in_tx_jobs.clear();
              for (auto& earlier : in_tx)
                if (auto job = record_one(*e, std::move(earlier), clock)) ready.push_back(*job);
              in_tx.clear();
            }
          }
        } else {
          std::optional<EnrichJob> job;
          if (const auto* stored = outcome->stored()) job = stored->job;
          if (transaction_lost) {
            if (job) ready.push_back(*job);
          } else {
            in_tx_jobs.push_back(job);
          }
        }
        next.reset();
        if (taken >= kIngestBatchEvents || clock.now_steady() - started >= kIngestBatchTime) break;
        next = events.try_recv();
        if (next) {
          ++taken;
          files = files || names_a_file(*next);
        }
      }
      if (!transaction_lost) {
        Result<void> committed;
        if (deferring) committed = write_deferred_full_text(conn);
        if (committed) committed = tx->commit();
        if (committed) {
          for (auto& job : in_tx_jobs)
            if (job) ready.push_back(*job);
        } else {
          log_failure(committed.error());
          tx.reset();  // rolls back what is still open before recording again
          for (auto& event : in_tx)
            if (auto job = record_one(*e, std::move(event), clock)) ready.push_back(*job);
        }
      }
    }
  }
  for (auto& job : ready) jobs.send(std::move(job));
  if (files && files_recorded) files_recorded();
  return taken;
}

void ingest_loop(Receiver<Event>& events, const SharedEngine& engine, const Sender<EnrichJob>& jobs,
                 Clock& clock, const std::function<void()>& files_recorded) {
  while (auto event = events.recv())
    ingest_batch(std::move(*event), events, engine, jobs, clock, files_recorded);
}

}  // namespace vellumark::app
