/*
 * Works out a folder's role in two passes: the server's attributes are compared with the known
 * ones, and if none matches, the lower-cased whole name is looked up in a table. Either pass
 * returns the table's own spelling of the role, and a folder that matches neither has none.
 */
#include "imap/special_use.hpp"

#include <array>
#include <cctype>
#include <utility>

#include <glib.h>

namespace orvalix::imap {
namespace {

// The inbox role is absent here and comes from the name table alone.
constexpr std::array<std::string_view, 7> kAttributes{"\\All",  "\\Archive", "\\Drafts", "\\Flagged",
                                                      "\\Junk", "\\Sent",    "\\Trash"};

// Keys must be lower case, as they are compared exactly with the lowered name: "[Gmail]/Spam"
// gives "\Junk", while "Work/Spam" matches nothing. The size must equal the number of entries; a
// larger one would add empty keys that match an empty name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kNames{{
    {"inbox", "\\Inbox"},
    {"sent", "\\Sent"},
    {"sent items", "\\Sent"},
    {"sent messages", "\\Sent"},
    {"[gmail]/sent mail", "\\Sent"},
    {"junk", "\\Junk"},
    {"spam", "\\Junk"},
    {"junk e-mail", "\\Junk"},
    {"[gmail]/spam", "\\Junk"},
    {"trash", "\\Trash"},
    {"bin", "\\Trash"},
    {"deleted", "\\Trash"},
    {"corbeille", "\\Trash"},
    {"deleted items", "\\Trash"},
    {"deleted messages", "\\Trash"},
    {"[gmail]/trash", "\\Trash"},
    {"draft", "\\Drafts"},
    {"drafts", "\\Drafts"},
    {"draftbox", "\\Drafts"},
    {"brouillons", "\\Drafts"},
    {"[gmail]/drafts", "\\Drafts"},
    {"archive", "\\Archive"},
    {"archives", "\\Archive"},
    {"[gmail]/all mail", "\\Archive"},
}};

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter because std::tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Unicode lower-casing (so a KELVIN SIGN in "JUNK" lower-cases to "k");
// a name that is not UTF-8 is lower-cased in ASCII only.
std::string lower(std::string_view name) {
  // g_utf8_strdown needs valid UTF-8. With an explicit length the check also fails on an embedded
  // NUL, which would cut the copied result short.
  if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    gchar* folded = g_utf8_strdown(name.data(), static_cast<gssize>(name.size()));
    std::string out(folded);
    g_free(folded);
    return out;
  }
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> detect_special_use(const std::vector<std::string>& attributes,
                                              std::string_view name) {
  // The server's order decides, not the table's: "\HasNoChildren", "\sent", "\All" gives "\Sent".
  for (const std::string& attribute : attributes) {
    for (std::string_view known : kAttributes) {
      // Attributes are case-insensitive on the wire; the role keeps our spelling.
      if (iequals_ascii(attribute, known)) return std::string(known);
    }
  }
  std::string lowered = lower(name);
  for (const auto& [key, role] : kNames) {
    if (lowered == key) return std::string(role);
  }
  return std::nullopt;
}

}  // namespace orvalix::imap
