// The queue a test fills with what the user would pick in the next dialogs.
#include "shell/facilities/test_dialog_answers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using orvalix::shell::Json;
using orvalix::shell::take_test_dialog_answer;

namespace {

// Gives each test a folder of its own. The answers file is not created, so a test begins without a
// queue until it calls write().
class DialogAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("orvalix-dialog-answers-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    file_ = dir_ / "answers.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The stream is a temporary that closes here, so the text is complete on disk before the next
  // call reads it.
  void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string read() {
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path dir_, file_;
};

// Taking an answer rewrites the file without its first element, so the queue's state lives in the
// file and not in memory. A queued null is an answer like the others, returned as JSON null,
// whereas an empty queue throws.
TEST_F(DialogAnswers, AnswersAreTakenInOrderAndTheRestIsKept) {
  write(R"(["/tmp/a.dovrell", null, ["/x", "/y"], true])");
  EXPECT_EQ(take_test_dialog_answer(file_), Json("/tmp/a.dovrell"));
  EXPECT_EQ(Json::parse(read()), Json::parse(R"([null, ["/x", "/y"], true])"));
  EXPECT_TRUE(take_test_dialog_answer(file_).is_null());
  EXPECT_EQ(take_test_dialog_answer(file_), Json::parse(R"(["/x", "/y"])"));
  EXPECT_EQ(take_test_dialog_answer(file_), Json(true));
  EXPECT_THROW(take_test_dialog_answer(file_), std::runtime_error);  // the queue is used up
}

TEST_F(DialogAnswers, AMissingEmptyOrMisshapenQueueIsAnError) {
  const struct {
    const char* text;  // nullptr: no file at all
    const char* error;
  } cases[] = {
      {nullptr, "no test answer is queued for the dialog"},
      {"", "no test answer is queued for the dialog"},
      {" \n", "no test answer is queued for the dialog"},
      {"[]", "no test answer is queued for the dialog"},
      {R"({"open": "/a"})", "the test dialog answers are not a JSON array"},
      {"[\"/a\"", "the test dialog answers are not a JSON array"},
  };
  for (const auto& c : cases) {
    // Clears what the round before left, so that a null text really means a missing file. Blank
    // text counts as an empty queue, but an array cut short is reported as misshapen.
    std::filesystem::remove(file_);
    if (c.text) write(c.text);
    try {
      take_test_dialog_answer(file_);
      ADD_FAILURE() << "no error for " << (c.text ? c.text : "(no file)");
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error) << (c.text ? c.text : "(no file)");
    }
  }
}

}  // namespace
