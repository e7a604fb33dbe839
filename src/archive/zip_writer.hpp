#pragma once
// A ZIP writer that never seeks back: each entry is deflated (level 6) and
// its CRC-32 taken on a worker thread before its local header is written, so
// the header carries the real CRC and sizes and the bytes can go through a
// cipher on their way to the file. Entries are written in the order they
// were added. ZIP64 records appear where a size, an offset or the entry
// count passes the classic limits. Names with non-ASCII characters carry the
// UTF-8 flag.
//
// Memory: at most a few entries are in flight (bounded by count and bytes);
// the central directory waits in the Spill until finish.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/spill.hpp"

namespace orvalix::archive {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view bytes) = 0;
};

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  void post(std::function<void()> job);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class ZipWriter {
 public:
  // `unix_time` stamps every entry (the time of writing).
  ZipWriter(Sink& out, Spill& spill, unsigned threads, std::int64_t unix_time);
  ~ZipWriter();

  void add(std::string name, std::string data);
  // An entry deflated elsewhere (copied from another archive): its bytes,
  // CRC-32 and size go out as given, in their turn.
  void add_deflated(std::string name, std::string deflated, std::uint32_t crc, std::uint64_t size);

  // An entry too large to hold whole (the message index): deflated on the
  // caller's thread into the spill, then written in its turn.
  class Streamed {
   public:
    void write(std::string_view bytes);
    void finish();
    ~Streamed();

   private:
    friend class ZipWriter;
    Streamed(ZipWriter& w, std::string name);
    void deflate_some(int flush);
    ZipWriter& writer_;
    std::string name_;
    void* z_;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t spill_at_ = 0;
    std::uint64_t spilled_ = 0;
    std::string in_;
    bool done_ = false;
  };
  Streamed add_streamed(std::string name);

  // Writes what is pending, the central directory and its end records.
  void finish();
  std::uint64_t bytes_written() const { return offset_; }
  std::uint64_t entry_count() const { return entries_; }

 private:
  struct Deflated {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string data;                // compressed bytes, or
    std::uint64_t spill_at = 0;      // where they wait in the spill
    std::uint64_t spill_size = 0;    // (when data is empty and this is not 0)
    bool in_spill = false;
  };
  void push(std::future<Deflated> item, std::size_t weight);
  void drain_one();
  void emit(Deflated d);
  void put(std::string_view bytes);

  Sink& out_;
  Spill& spill_;
  WorkerPool pool_;
  std::uint16_t dos_time_ = 0, dos_date_ = 0;
  std::deque<std::pair<std::future<Deflated>, std::size_t>> pending_;
  std::size_t pending_bytes_ = 0;
  std::size_t max_pending_;
  std::uint64_t offset_ = 0;
  std::uint64_t entries_ = 0;
  // Runs of central records in the spill (a streamed entry's bytes split them).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cd_runs_;
  bool finished_ = false;
};

// Deflate level 6, raw (no zlib header), as ZIP wants it.
std::string deflate_raw(std::string_view data);

}  // namespace orvalix::archive
