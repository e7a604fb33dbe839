#pragma once
// Writes one archive in bounded memory: entries stream out as they are
// added (deflated on workers, enciphered on the way when a passphrase is
// given), and what must wait for the end (central directory, digest list,
// message index) waits in an enciphered scratch file.
//
// The bytes go to a temporary file beside the target, created exclusively
// 0600; finish fsyncs it and renames it over the target, so a crash or a
// full disk leaves the old file (or nothing) there. Abort, a failure or
// destruction before finish removes the temporary file. An unfinished file
// never opens as an archive: it has no end records, and a container has no
// tag yet.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/container.hpp"
#include "archive/entry_names.hpp"
#include "archive/formats.hpp"
#include "archive/reader.hpp"
#include "archive/spill.hpp"
#include "archive/zip_writer.hpp"

namespace orvalix::archive {

struct AttachmentIn {
  std::string bytes;  // decoded content
};

struct AddedEntry {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
  bool written = true;  // false: an attachment whose content was already in the archive
};

struct AddedMessage {
  AddedEntry eml;
  std::vector<AddedEntry> attachments;  // one per attachment given, duplicates included
};

// What the manifest needs from the caller; the counts come from the writer.
struct ManifestFields {
  std::string account_id, email, provider, backup_type, app_version;
  std::optional<std::string> display_name, gmail_history_id;
  OrderedJson scope_report = OrderedJson::object();
};

struct FinishInput {
  ManifestFields manifest;
  OrderedJson folders = OrderedJson::array();
  std::string calendar_ics, contacts_vcf;  // written when not empty
};

struct WriteResult {
  std::string file_path;
  std::uint64_t size_bytes = 0;
  std::string sha256;
  OrderedJson manifest;
};

class ArchiveWriter {
 public:
  // `folder` is the target's folder (held by the caller for the writer's
  // life), `name` the target's name in it, shown as `shown_path`.
  ArchiveWriter(int folder, std::string name, std::string shown_path, std::string_view passphrase,
                unsigned threads, std::int64_t now_ms);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  bool encrypted() const { return key_ != nullptr; }

  // Any entry under a name the reader would accept; repeats get "~2".
  AddedEntry add_entry(std::string_view path, std::string bytes);
  AddedMessage add_message(std::string_view folder_path, std::string_view id, std::string raw,
                           std::vector<AttachmentIn> attachments);
  // A message copied from another archive: the entries as they lie there
  // (ArchiveReader::read_packed), re-deflated only when stored. Named,
  // listed and counted as add_message does.
  AddedMessage add_copied_message(std::string_view folder_path, std::string_view id, ArchiveReader::Packed eml,
                                  std::vector<ArchiveReader::Packed> attachments);
  // One record of "index/messages.json", in the order records are given;
  // keys are put in the format's order.
  void add_index_record(const nlohmann::json& record);

  WriteResult finish(FinishInput input);
  void abort();

  std::string temp_name() const { return temp_name_; }

 private:
  class FileSink;
  void write_whole(std::string_view path, std::string bytes);
  void put_packed(const std::string& path, ArchiveReader::Packed p);
  void remove_temp();

  int folder_;
  std::string name_, shown_, temp_name_;
  std::int64_t now_ms_;
  int fd_ = -1;
  std::unique_ptr<SecretKey> key_;
  ContainerHeader header_{};
  std::unique_ptr<FileSink> sink_;
  Spill zip_spill_, list_spill_, index_spill_;
  std::unique_ptr<ZipWriter> zip_;
  NameRegistry names_;
  std::set<std::array<unsigned char, 32>> attachment_digests_;
  std::uint64_t messages_ = 0, attachments_ = 0, raw_bytes_ = 0, attachment_bytes_ = 0, index_records_ = 0;
  bool done_ = false;
};

// Canonical key order of an index record and of a folder record.
OrderedJson order_index_record(const nlohmann::json& record);
OrderedJson order_folder_record(const nlohmann::json& record);

}  // namespace orvalix::archive
