#pragma once
// One worker thread that runs its jobs one after another, in the order they
// were posted. The SQL bridge keeps one per connection (a handle's statements
// must run in send order on that connection); the file facility keeps one so
// file work never blocks the main thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvalix::shell {

class SerialQueue {
 public:
  using Job = std::function<void()>;

  SerialQueue();
  // Runs what is still queued, then joins the worker.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // False once the queue has been told to finish: the job was not taken.
  bool post(Job job);
  // No further jobs are taken; those already queued still run.
  void finish();
  // True when the worker has run its last job and returned.
  bool finished() const;

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool closing_ = false;
  bool done_ = false;
  std::thread worker_;  // last: started once the members above exist
};

}  // namespace orvalix::shell
