/*
 * Plays queued answers in place of real dialogs, keeping no state of its own: every take rereads
 * the file, removes the front element and replaces the file with the rest, so the queue survives
 * between calls only on disk.
 */
#include "shell/facilities/test_dialog_answers.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace orvalix::shell {

std::optional<std::filesystem::path> test_dialog_answers_file() {
  const char* value = std::getenv(std::string(kDialogAnswersVariable).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

Json take_test_dialog_answer(const std::filesystem::path& file) {
  std::string text;
  if (std::ifstream in(file, std::ios::binary); in) {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw std::runtime_error("no test answer is queued for the dialog");
  }
  // With exceptions off, malformed text becomes a discarded value, which is no array and so fails
  // the next check like a wrong shape.
  Json answers = Json::parse(text, nullptr, false);
  if (!answers.is_array()) throw std::runtime_error("the test dialog answers are not a JSON array");
  if (answers.empty()) throw std::runtime_error("no test answer is queued for the dialog");
  Json next = answers.front();
  answers.erase(answers.begin());
  // Written to a sibling and renamed, so a test reading the queue never sees half a file.
  const std::filesystem::path staged = file.string() + ".next";
  {
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    out << answers.dump();
    if (!out) throw std::runtime_error("could not write the test dialog answers");
  }
  // The stream's scope has ended, so its buffer is flushed before the rename.
  std::filesystem::rename(staged, file);
  return next;
}

}  // namespace orvalix::shell
