#pragma once
// Test mode of the "dialog" facility: when ORVALIX_TEST_DIALOG_ANSWERS names a
// file, no dialog opens. The file holds a JSON array of answers; each dialog
// takes the first one and the rest is written back, so a test queues what the
// user would pick before the click that opens the dialog. An open or save
// dialog's answer is a path, an array of paths or null (cancelled); a message,
// ask or confirm dialog's answer is true or false. Picked paths join the
// file-system scope as a real pick does.
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvalix::shell {

using Json = nlohmann::json;

inline constexpr std::string_view kDialogAnswersVariable = "ORVALIX_TEST_DIALOG_ANSWERS";

// The file the variable names, if it is set and not empty.
std::optional<std::filesystem::path> test_dialog_answers_file();

// Takes the next answer from `file`. Throws with "no test answer is queued
// for the dialog" when the file is missing, empty or holds an empty array,
// and with "the test dialog answers are not a JSON array" on any other shape.
Json take_test_dialog_answer(const std::filesystem::path& file);

}  // namespace orvalix::shell
