#pragma once
// The SMTP envelope of a message, read from its own From, To, Cc and Bcc
// fields with GMime (the MIME parser the IMAP side uses for fetched mail).
#include <string>
#include <string_view>
#include <vector>

namespace orvalix::smtp {

struct Envelope {
  std::string sender;
  std::vector<std::string> recipients;  // To, Cc, Bcc in order, duplicates kept
};

// Throws net::Failure with "Failed to parse email for envelope extraction",
// "No From address found in email", "Invalid From address '{a}': {why}",
// "Invalid recipient address '{a}': {why}" or "No recipients found in email".
Envelope extract_envelope(std::string_view message);

}  // namespace orvalix::smtp
