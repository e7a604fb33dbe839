/*
 * Turns named entries into a ZIP stream written strictly forward. Entries are deflated on worker
 * threads or arrive ready-made, wait as futures in one queue and leave from its front, so a slow
 * entry holds back the later ones and the order of adding is kept. Writing an entry sends its
 * header and bytes to the sink and leaves a compact central record in the spill; closing the
 * archive expands those records into the central directory. The running output offset supplies the
 * positions the directory needs, so output has to go through put.
 */
#include "archive/zip_writer.hpp"

#include <zlib.h>

#include <ctime>
#include <stdexcept>

#include "archive/codec.hpp"

namespace orvalix::archive {

namespace {

constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kMaxPendingBytes = 64u << 20;

void le16(std::string& s, std::uint16_t v) {
  s += char(v & 0xff);
  s += char(v >> 8);
}
void le32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xff);
}
void le64(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s += char((v >> (8 * i)) & 0xff);
}
std::uint64_t get64(std::string_view s, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | std::uint8_t(s[at + i]);
  return v;
}

bool non_ascii(std::string_view name) {
  for (unsigned char c : name) {
    if (c >= 0x80) return true;
  }
  return false;
}

// Frees the zlib state even when deflate_raw throws midway. Negative window bits ask for a raw
// stream; if the init fails, the constructor throws and the destructor does not run.
struct ZStream {
  z_stream z{};
  ZStream() {
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate failed");
  }
  ~ZStream() { deflateEnd(&z); }
};

}  // namespace

// zlib counts available bytes in 32 bits, so input is fed in pieces of at most 1 GiB: 2.5 GiB goes
// in as 1, 1 and 0.5, with Z_FINISH for the last. Empty input still gets one finishing pass, which
// produces the end block a deflated entry needs.
std::string deflate_raw(std::string_view data) {
  ZStream s;
  std::string out;
  out.resize(deflateBound(&s.z, uLong(std::min<std::size_t>(data.size(), 1u << 30))) + 64);
  std::size_t produced = 0;
  const auto* next = reinterpret_cast<const Bytef*>(data.data());
  std::size_t left = data.size();
  int rc = Z_OK;
  do {
    const uInt chunk = left > (1u << 30) ? (1u << 30) : uInt(left);
    s.z.next_in = const_cast<Bytef*>(next);
    s.z.avail_in = chunk;
    next += chunk;
    left -= chunk;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      if (out.size() - produced < 65536) out.resize(out.size() * 2 + 65536);
      s.z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      s.z.avail_out = uInt(std::min<std::size_t>(out.size() - produced, 1u << 30));
      const uInt before = s.z.avail_out;
      // While finishing, used-up input is not the end: zlib may still hold output, so the loop
      // runs until Z_STREAM_END.
      rc = deflate(&s.z, flush);
      if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      produced += before - s.z.avail_out;
    } while (s.z.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  } while (left > 0);
  out.resize(produced);
  return out;
}

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      while (true) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
          // Stopping drops no work: a worker leaves once the queue is empty, so jobs already
          // posted still run and fill their futures.
          if (jobs_.empty()) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        job();
      }
    });
  }
}

WorkerPool::~WorkerPool() {
  {
    // The flag changes under the mutex; otherwise a worker between its check and its sleep could
    // miss the wake-up, and join would hang.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

ZipWriter::ZipWriter(Sink& out, Spill& spill, unsigned threads, std::int64_t unix_time)
    : out_(out), spill_(spill), pool_(threads == 0 ? 1 : threads), max_pending_(2 * (threads == 0 ? 1 : threads) + 2) {
  const std::time_t t = std::time_t(unix_time);
  std::tm tm{};
  localtime_r(&t, &tm);
  const int year = tm.tm_year + 1900 < 1980 ? 1980 : tm.tm_year + 1900;
  // Seconds are stored halved: 13:45:31 gives 13<<11 | 45<<5 | 15 = 28079, which reads back as
  // 13:45:30.
  dos_time_ = std::uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  dos_date_ = std::uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

ZipWriter::~ZipWriter() {
  // Abandoned (abort or failure): let the workers finish what they hold.
  for (auto& p : pending_) p.first.wait();
}

void ZipWriter::add(std::string name, std::string data) {
  if (finished_) throw std::logic_error("archive already finished");
  const std::size_t weight = data.size();
  // std::function needs a copyable callable and packaged_task can only be moved, hence the shared
  // pointer. An exception in the job stays in the future and comes out in drain_one, on the
  // caller's thread.
  auto task = std::make_shared<std::packaged_task<Deflated()>>(
      [name = std::move(name), data = std::move(data)]() mutable {
        Deflated d;
        d.name = std::move(name);
        d.crc = crc32_of(data);
        d.size = data.size();
        d.data = deflate_raw(data);
        return d;
      });
  auto future = task->get_future();
  pool_.post([task] { (*task)(); });
  push(std::move(future), weight);
}

void ZipWriter::add_deflated(std::string name, std::string deflated, std::uint32_t crc, std::uint64_t size) {
  if (finished_) throw std::logic_error("archive already finished");
  Deflated d;
  d.name = std::move(name);
  d.crc = crc;
  d.size = size;
  d.data = std::move(deflated);
  const std::size_t weight = d.data.size();
  std::promise<Deflated> ready;
  ready.set_value(std::move(d));
  push(ready.get_future(), weight);
}

// Adding drives the writing: above either limit the caller blocks on the oldest entry. With 4
// threads the limit is 10, so an eleventh entry forces out the first; a single entry over 64 MiB
// empties the whole queue, itself included.
void ZipWriter::push(std::future<Deflated> item, std::size_t weight) {
  pending_.emplace_back(std::move(item), weight);
  pending_bytes_ += weight;
  while (!pending_.empty() && (pending_.size() > max_pending_ || pending_bytes_ > kMaxPendingBytes)) drain_one();
}

void ZipWriter::drain_one() {
  auto [future, weight] = std::move(pending_.front());
  // Leaves the queue before get(), which may rethrow a worker's exception: the destructor waits on
  // whatever is queued and must not meet a moved-from future.
  pending_.pop_front();
  pending_bytes_ -= weight;
  emit(future.get());
}

void ZipWriter::put(std::string_view bytes) {
  out_.write(bytes);
  offset_ += bytes.size();
}

void ZipWriter::emit(Deflated d) {
  const std::uint64_t csize = d.in_spill ? d.spill_size : d.data.size();
  // One large size moves both into the local header's ZIP64 extra field, which must carry the
  // pair. It adds 20 bytes: 4 of tag and length, 16 of sizes.
  const bool big = d.size >= kMax32 || csize >= kMax32;
  const std::uint16_t flags = non_ascii(d.name) ? 0x0800 : 0;
  const std::uint64_t local_at = offset_;
  std::string h;
  le32(h, 0x04034b50);
  le16(h, big ? 45 : 20);
  le16(h, flags);
  le16(h, 8);
  le16(h, dos_time_);
  le16(h, dos_date_);
  le32(h, d.crc);
  le32(h, big ? kMax32 : std::uint32_t(csize));
  le32(h, big ? kMax32 : std::uint32_t(d.size));
  le16(h, std::uint16_t(d.name.size()));
  le16(h, big ? 20 : 0);
  h += d.name;
  if (big) {
    le16(h, 1);
    le16(h, 16);
    le64(h, d.size);
    le64(h, csize);
  }
  put(h);
  if (d.in_spill) {
    constexpr std::size_t kChunk = 1u << 20;
    for (std::uint64_t done = 0; done < d.spill_size; done += kChunk)
      put(spill_.read(d.spill_at + done, std::size_t(std::min<std::uint64_t>(kChunk, d.spill_size - done))));
  } else {
    put(d.data);
  }
  // Central record, kept enciphered in the spill until finish.
  std::string rec;
  // finish decodes this layout by offset, so change both together: flags at 0, CRC 2, compressed
  // size 6, size 14, header position 22, name length 30, name 32.
  le16(rec, flags);
  le32(rec, d.crc);
  le64(rec, csize);
  le64(rec, d.size);
  le64(rec, local_at);
  le16(rec, std::uint16_t(d.name.size()));
  rec += d.name;
  const std::uint64_t at = spill_.append(rec);
  // Adjacent records share a run: one of 42 bytes at 0 gives (0, 42), and a next one at 42 extends
  // it. Other bytes in between start a new run.
  if (!cd_runs_.empty() && cd_runs_.back().first + cd_runs_.back().second == at)
    cd_runs_.back().second += rec.size();
  else
    cd_runs_.emplace_back(at, rec.size());
  ++entries_;
}

ZipWriter::Streamed ZipWriter::add_streamed(std::string name) {
  // Everything queued before comes first, and the spill then holds the
  // central records and this entry's bytes in separate runs.
  while (!pending_.empty()) drain_one();
  return Streamed(*this, std::move(name));
}

ZipWriter::Streamed::Streamed(ZipWriter& w, std::string name) : writer_(w), name_(std::move(name)) {
  auto* s = new z_stream{};
  if (deflateInit2(s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    delete s;
    throw std::runtime_error("deflate failed");
  }
  z_ = s;
}

ZipWriter::Streamed::~Streamed() {
  deflateEnd(static_cast<z_stream*>(z_));
  delete static_cast<z_stream*>(z_);
}

// Compresses all of in_ into the spill. emit later reads the pieces back as one run from
// spill_at_, so nothing else may be appended to the spill between the first and the last of them,
// which rules out adding other entries meanwhile.
void ZipWriter::Streamed::deflate_some(int flush) {
  auto* z = static_cast<z_stream*>(z_);
  z->next_in = reinterpret_cast<Bytef*>(in_.data());
  z->avail_in = uInt(in_.size());
  std::string out(256 * 1024, '\0');
  int rc;
  do {
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = uInt(out.size());
    rc = deflate(z, flush);
    if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    const std::size_t got = out.size() - z->avail_out;
    if (got > 0) {
      const std::uint64_t at = writer_.spill_.append(std::string_view(out.data(), got));
      if (spilled_ == 0) spill_at_ = at;
      spilled_ += got;
    }
  } while (z->avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  in_.clear();
}

void ZipWriter::Streamed::write(std::string_view bytes) {
  crc_ = crc32_of(bytes, crc_);
  size_ += bytes.size();
  in_.append(bytes);
  if (in_.size() >= (1u << 20)) deflate_some(Z_NO_FLUSH);
}

// Goes straight to emit, past the queue that add_streamed emptied. A call after a completed one
// does nothing.
void ZipWriter::Streamed::finish() {
  if (done_) return;
  deflate_some(Z_FINISH);
  done_ = true;
  Deflated d;
  d.name = std::move(name_);
  d.crc = crc_;
  d.size = size_;
  d.in_spill = true;
  d.spill_at = spill_at_;
  d.spill_size = spilled_;
  writer_.emit(std::move(d));
}

void ZipWriter::finish() {
  if (finished_) throw std::logic_error("archive already finished");
  while (!pending_.empty()) drain_one();
  finished_ = true;
  const std::uint64_t cd_at = offset_;
  std::string block;
  for (const auto& [run_at, run_size] : cd_runs_) {
  std::uint64_t pos = run_at;
  const std::uint64_t end = run_at + run_size;
  while (pos < end) {
    std::string fixed = spill_.read(pos, 32);
    const std::uint16_t flags = std::uint16_t(std::uint8_t(fixed[0]) | (std::uint8_t(fixed[1]) << 8));
    const std::uint32_t crc = std::uint32_t(std::uint8_t(fixed[2])) | (std::uint32_t(std::uint8_t(fixed[3])) << 8) |
                              (std::uint32_t(std::uint8_t(fixed[4])) << 16) |
                              (std::uint32_t(std::uint8_t(fixed[5])) << 24);
    const std::uint64_t csize = get64(fixed, 6), usize = get64(fixed, 14), local = get64(fixed, 22);
    const std::uint16_t name_len = std::uint16_t(std::uint8_t(fixed[30]) | (std::uint8_t(fixed[31]) << 8));
    const std::string name = spill_.read(pos + 32, name_len);
    pos += 32 + name_len;
    std::string extra;
    // Values too large for 32 bits go here in this fixed order, and their ordinary fields hold
    // 0xFFFFFFFF to point to them. A small entry starting at 5 GiB gets 8 bytes of extra data, 12
    // with tag and length.
    if (usize >= kMax32) le64(extra, usize);
    if (csize >= kMax32) le64(extra, csize);
    if (local >= kMax32) le64(extra, local);
    std::string h;
    le32(h, 0x02014b50);
    le16(h, (3 << 8) | 45);  // made on Unix
    le16(h, extra.empty() ? 20 : 45);
    le16(h, flags);
    le16(h, 8);
    le16(h, dos_time_);
    le16(h, dos_date_);
    le32(h, crc);
    le32(h, csize >= kMax32 ? kMax32 : std::uint32_t(csize));
    le32(h, usize >= kMax32 ? kMax32 : std::uint32_t(usize));
    le16(h, name_len);
    le16(h, std::uint16_t(extra.empty() ? 0 : extra.size() + 4));
    le16(h, 0);  // comment
    le16(h, 0);  // disk
    le16(h, 0);  // internal attributes
    le32(h, 0100644u << 16);  // a regular file, rw-r--r--
    le32(h, local >= kMax32 ? kMax32 : std::uint32_t(local));
    h += name;
    if (!extra.empty()) {
      le16(h, 1);
      le16(h, std::uint16_t(extra.size()));
      h += extra;
    }
    block += h;
    if (block.size() >= (1u << 20)) {
      put(block);
      block.clear();
    }
  }
  }
  put(block);
  const std::uint64_t cd_size = offset_ - cd_at;
  // The limits themselves are the markers for "look in ZIP64", so reaching one already counts as
  // too large.
  const bool zip64 = entries_ >= 0xFFFF || cd_size >= kMax32 || cd_at >= kMax32;
  std::string tail;
  if (zip64) {
    const std::uint64_t eocd64_at = offset_;
    le32(tail, 0x06064b50);
    // Length of the rest of this record, after the signature and this field: 2+2+4+4+8+8+8+8.
    le64(tail, 44);
    le16(tail, (3 << 8) | 45);
    le16(tail, 45);
    le32(tail, 0);
    le32(tail, 0);
    le64(tail, entries_);
    le64(tail, entries_);
    le64(tail, cd_size);
    le64(tail, cd_at);
    le32(tail, 0x07064b50);
    le32(tail, 0);
    le64(tail, eocd64_at);
    le32(tail, 1);
  }
  le32(tail, 0x06054b50);
  le16(tail, 0);
  le16(tail, 0);
  // Each field is capped on its own: 70,000 entries give 0xFFFF here, while a small directory
  // keeps its real size and offset below.
  const std::uint16_t count16 = entries_ >= 0xFFFF ? 0xFFFF : std::uint16_t(entries_);
  le16(tail, count16);
  le16(tail, count16);
  le32(tail, cd_size >= kMax32 ? kMax32 : std::uint32_t(cd_size));
  le32(tail, cd_at >= kMax32 ? kMax32 : std::uint32_t(cd_at));
  le16(tail, 0);
  put(tail);
}

}  // namespace orvalix::archive
