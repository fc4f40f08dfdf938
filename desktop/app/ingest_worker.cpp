#include "desktop/app/ingest_worker.h"

#include <vector>

#include "core/base/log.h"

namespace vellumark::app {
namespace {

void log_failure(const Error& e) {
  logger("vellumark_app::worker")->warn("ingest failed: {}", to_string(e));
}

std::optional<EnrichJob> record_one(Engine& engine, Event event, Clock& clock) {
  auto outcome = engine.record(std::move(event), clock.now_utc());
  if (!outcome) {
    log_failure(outcome.error());
    return std::nullopt;
  }
  if (const auto* stored = outcome->stored()) return stored->job;
  return std::nullopt;
}

}  // namespace

std::size_t ingest_batch(Event first, Receiver<Event>& events, const SharedEngine& engine,
                         const Sender<EnrichJob>& jobs, Clock& clock) {
  std::vector<EnrichJob> ready;
  std::size_t taken = 1;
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
      bool transaction_lost = false;
      const SteadyInstant started = clock.now_steady();
      std::optional<Event> next(std::move(first));
      while (next) {
        if (!transaction_lost) in_tx.push_back(*next);
        auto outcome = e->record(std::move(*next), clock.now_utc());
        if (!outcome) {
          log_failure(outcome.error());
          if (!transaction_lost) {
            in_tx.pop_back();
            if (sqlite3_get_autocommit(conn.handle())) {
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
        if (next) ++taken;
      }
      if (!transaction_lost) {
        if (auto committed = tx->commit(); committed) {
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
  return taken;
}

void ingest_loop(Receiver<Event>& events, const SharedEngine& engine, const Sender<EnrichJob>& jobs,
                 Clock& clock) {
  while (auto event = events.recv()) ingest_batch(std::move(*event), events, engine, jobs, clock);
}

}  // namespace vellumark::app
