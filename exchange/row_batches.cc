#include "exchange/row_batches.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace hinv::exchange {

namespace {

int Threads(size_t batches) {
  const unsigned cores = std::thread::hardware_concurrency();
  return int(std::min<size_t>(
      {batches, cores == 0 ? 1 : cores, size_t(kReadThreads)}));
}

}  // namespace

bool HandOnInOrder(size_t count, const BatchReader& read,
                   const RowPreparer& prepare, const ItemSink& each,
                   Problems* problems, rt::Status* status) {
  // Alone, the reading is done here; else by workers that take batches in
  // order, at most `ahead` beyond the one being handed on, so that memory
  // holds a few batches, not the file.
  const int threads = Threads(count);
  const size_t ahead = size_t(threads) * 2;
  const Problems none = problems->Empty();
  std::vector<std::unique_ptr<ItemBatch>> done(count);
  std::vector<std::unique_ptr<ItemBatch>> spare;  // handed on, to use again
  std::mutex mu;
  std::condition_variable changed;
  size_t taken = 0, handed = 0;
  bool stop = false;
  // Reads batch b into a spare batch or a new one; called with mu held,
  // which it lets go of while it reads.
  auto read_one = [&](size_t b, std::unique_lock<std::mutex>& lock) {
    std::unique_ptr<ItemBatch> batch;
    if (!spare.empty()) {
      batch = std::move(spare.back());
      spare.pop_back();
    }
    lock.unlock();
    if (batch == nullptr) {
      batch = std::make_unique<ItemBatch>();
      batch->problems = none;
    }
    batch->used = 0;
    batch->problems.Clear();
    batch->broken = false;
    read(b, batch.get());
    for (size_t i = 0; i < batch->used; ++i)
      if (!batch->rows[i].bad) prepare(&batch->rows[i]);
    lock.lock();
    return batch;
  };
  auto work = [&] {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      changed.wait(lock, [&] {
        return stop || taken >= count || taken < handed + ahead;
      });
      if (stop || taken >= count) return;
      const size_t b = taken++;
      done[b] = read_one(b, lock);
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  if (threads > 1)
    for (int t = 0; t < threads; ++t) workers.emplace_back(work);
  bool readable = true;
  for (size_t b = 0; b < count && readable && status->ok(); ++b) {
    std::unique_ptr<ItemBatch> batch;
    {
      std::unique_lock<std::mutex> lock(mu);
      if (workers.empty()) {
        taken = b + 1;
        batch = read_one(b, lock);
      } else {
        // While the batch is still being read, this thread reads one
        // further on, when there is one to take.
        while (done[b] == nullptr) {
          if (taken < count && taken < handed + ahead) {
            const size_t k = taken++;
            done[k] = read_one(k, lock);
            changed.notify_all();
            continue;
          }
          changed.wait(lock, [&] {
            return done[b] != nullptr ||
                   (taken < count && taken < handed + ahead);
          });
        }
        batch = std::move(done[b]);
      }
    }
    problems->Append(batch->problems);
    for (size_t i = 0; i < batch->used && status->ok(); ++i)
      *status = each(batch->rows[i]);
    if (batch->broken) {
      problems->Clear();
      problems->Add(batch->broken_line, batch->broken_column,
                    batch->broken_why);
      readable = false;
    }
    std::lock_guard<std::mutex> lock(mu);
    spare.push_back(std::move(batch));
    handed = b + 1;
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    stop = true;
    changed.notify_all();
  }
  for (std::thread& t : workers) t.join();
  return readable;
}

}  // namespace hinv::exchange
