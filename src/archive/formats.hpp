#pragma once
// The archive's small text formats: the digest list, sender and recipient
// records, the manifest, and the errors readers tell apart.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace orvalix::archive {

using OrderedJson = nlohmann::ordered_json;

inline constexpr std::string_view kFormatVersion = "1.0.0";
inline constexpr std::string_view kSchemaUrl = "https://orvalix.app/schemas/dovrell-v1.json";

// What kind of failure a reader text is: a missing or wrong passphrase
// (callers then ask for one) or a file that is not a readable archive.
enum class ErrorKind { passphrase, format };
struct ArchiveError : std::runtime_error {
  ArchiveError(ErrorKind k, const std::string& text) : std::runtime_error(text), kind(k) {}
  ErrorKind kind;
};
inline constexpr std::string_view kWrongPassphrase = "Incorrect encryption passphrase or corrupted archive";
inline constexpr std::string_view kPassphraseNeeded = "This archive is encrypted. Please provide the passphrase.";
[[noreturn]] void fail_format(const std::string& text);
// "Failed to decompress archive: {cause}"
[[noreturn]] void fail_decompress(std::string_view cause);

// "{64 hex}  {path}\n"
std::string digest_line(std::string_view hex, std::string_view path);
// Lines trimmed, empty ones skipped; the digest is the text before the first
// run of white space, the path all the rest (spaces kept); a line without
// both is skipped. A path listed twice keeps its first digest.
std::map<std::string, std::string> parse_digest_list(std::string_view text);
// One line of the list as {path, digest}; nullopt for a line that has none.
std::optional<std::pair<std::string_view, std::string_view>> parse_digest_line(std::string_view line);

// {name, address}: see the writer's input; name null unless the text is a
// non-empty display name followed by "<address>".
OrderedJson parse_address(std::string_view text);

// An entry's JSON text, refused before parsing when it nests deeper than
// values from outside may ("{entry} in archive is nested more than 128
// levels deep"); a malformed text fails with the parser's own text.
OrderedJson parse_entry_json(std::string_view text, std::string_view entry);

// Whether a manifest's formatVersion has our major number ("1").
bool version_supported(const nlohmann::json& manifest);
// Refuses as the reader does: a missing manifest, an unsupported version.
void check_manifest(const nlohmann::json& manifest);

// "dovrell_{ms}_{up to 7 base-36}", the tail from a random number.
std::string make_archive_id(std::int64_t unix_ms);
// YYYY-MM-DDTHH:MM:SS.sssZ
std::string iso_utc_ms(std::int64_t unix_ms);

// JSON text with two-space indentation, as every JSON entry is written.
std::string pretty(const OrderedJson& value);

}  // namespace orvalix::archive
