/*
 * Assembles responses from bytes that may arrive cut at any point. Each call to next resumes from
 * the stored offsets, stepping over announced literals by count and searching only line segments
 * for a line end. For "BODY[] {5}", a line end, "hello)" and a line end, the first segment
 * announces 5 bytes and the segment ")" completes the response.
 */
#include "imap/framing.hpp"

namespace orvalix::imap {

std::optional<std::size_t> announced_literal(std::string_view segment, std::size_t max_literal) {
  if (segment.empty() || segment.back() != '}') return std::nullopt;
  std::size_t open = segment.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  // The closing brace is last and the opening one precedes it, so the length cannot go below zero;
  // "{}" yields no digits.
  std::string_view digits = segment.substr(open + 1, segment.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::size_t value = 0;
  for (char c : digits) {
    // Stop counting as soon as the cap is passed, so no digit string overflows.
    value = value * 10 + static_cast<std::size_t>(c - '0');
    if (value > max_literal) {
      throw FrameError("literal of " + std::string(digits) + " bytes exceeds the limit of " +
                       std::to_string(max_literal) + " bytes");
    }
  }
  return value;
}

void Framer::feed(std::string_view bytes) {
  // Drop what earlier responses used before growing, so the buffer holds at
  // most one response in progress plus what has arrived after it.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    // Both offsets are at or past start_, so shifting them cannot wrap.
    segment_ -= start_;
    scanned_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> Framer::next() {
  for (;;) {
    // The count survives between calls, and line ends inside the literal are never searched for.
    if (literal_left_ > 0) {
      std::size_t available = buffer_.size() - segment_;
      if (available < literal_left_) return std::nullopt;
      segment_ += literal_left_;
      scanned_ = segment_;
      literal_left_ = 0;
    }
    std::size_t eol = buffer_.find('\n', scanned_);
    if (eol == std::string::npos) {
      scanned_ = buffer_.size();
      if (buffer_.size() - segment_ > limits_.max_line) {
        throw FrameError("line longer than " + std::to_string(limits_.max_line) + " bytes");
      }
      return std::nullopt;
    }
    if (eol - segment_ > limits_.max_line) {
      throw FrameError("line longer than " + std::to_string(limits_.max_line) + " bytes");
    }
    std::size_t end = eol;
    // The lower bound keeps a carriage return that ends a literal from being taken as part of the
    // line end.
    if (end > segment_ && buffer_[end - 1] == '\r') --end;
    std::string_view segment(buffer_.data() + segment_, end - segment_);
    if (auto size = announced_literal(segment, limits_.max_literal)) {
      segment_ = eol + 1;
      scanned_ = segment_;
      literal_left_ = *size;
      continue;
    }
    std::string response = buffer_.substr(start_, end - start_);
    start_ = eol + 1;
    segment_ = start_;
    scanned_ = start_;
    return response;
  }
}

}  // namespace orvalix::imap
