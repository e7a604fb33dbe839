/*
 * Feeds jobs through a locked deque to one worker thread, which leaves its loop only when finish
 * has been called and the deque is empty.
 */
#include "shell/facilities/serial_queue.hpp"

namespace orvalix::shell {

SerialQueue::SerialQueue() : worker_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
  finish();
  if (worker_.joinable()) worker_.join();
}

bool SerialQueue::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void SerialQueue::finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
}

bool SerialQueue::finished() const {
  std::lock_guard lock(mutex_);
  return done_;
}

void SerialQueue::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      if (jobs_.empty()) {
        done_ = true;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs outside the lock, so a job may post to this same queue and other threads can post
    // meanwhile.
    job();
  }
}

}  // namespace orvalix::shell
