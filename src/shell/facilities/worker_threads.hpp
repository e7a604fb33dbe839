#pragma once
// One thread per job, so a slow request never holds up another. Finished
// threads are joined when the next job starts, and all of them when the owner
// goes; the owner must first make running jobs end (cancel them).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orvalix::shell {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  ~WorkerThreads() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_.empty(); });
    auto done = std::move(finished_);
    lock.unlock();
    for (auto& t : done) t.join();
  }

  void start(std::function<void()> job) {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(mutex_);
      done.swap(finished_);
      const auto id = next_id_++;
      // Stored under the lock, so the thread's last step always finds itself.
      running_.emplace(id, std::thread([this, id, job = std::move(job)] {
                         job();
                         std::lock_guard end(mutex_);
                         auto it = running_.find(id);
                         finished_.push_back(std::move(it->second));
                         running_.erase(it);
                         idle_.notify_all();
                       }));
    }
    // These have left their job and the lock; joining only waits for them to return.
    for (auto& t : done) t.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<std::uint64_t, std::thread> running_;
  std::vector<std::thread> finished_;
  std::uint64_t next_id_ = 1;
};

}  // namespace orvalix::shell
