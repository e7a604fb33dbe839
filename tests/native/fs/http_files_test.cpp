// Request bodies read from a file and response bodies saved to one, at the
// transfer layer, against a scripted peer: what goes on the wire, and what
// is left on disk when the exchange fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "shell/facilities/http_transfer.hpp"
#include "support/scripted_server.hpp"

namespace {

namespace stdfs = std::filesystem;
using orvalix::shell::BodyFile;
using orvalix::shell::HttpError;
using orvalix::shell::HttpRequest;
using orvalix::shell::perform_http;
using orvalix::shell::ResponseFile;
using orvalix::shell::UniqueFd;
namespace t = orvalix::test;

class HttpFiles : public testing::Test {
 protected:
  void SetUp() override {
    orvalix::shell::init_http_transfers();
    dir_ = stdfs::temp_directory_path() /
           ("orvalix-httpf-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  // The size is separate from the content so that a test can promise more bytes than the file
  // holds. The transfer gets the open descriptor and that number, not the path.
  std::shared_ptr<const BodyFile> body_file(const std::string& content, std::uint64_t claimed_size) {
    const auto path = dir_ / "body.bin";
    std::ofstream(path, std::ios::binary) << content;
    auto f = std::make_shared<BodyFile>();
    f->fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    f->size = claimed_size;
    return f;
  }
  std::shared_ptr<const ResponseFile> response_file(const std::string& name) {
    auto f = std::make_shared<ResponseFile>();
    // O_PATH gives a handle that stands for the folder without opening it for reading, which is
    // enough to work with files relative to it. The name is relative to this handle, while shown
    // is the full path that appears in error messages.
    f->folder = UniqueFd(::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    f->name = name;
    f->shown = (dir_ / name).string();
    return f;
  }
  HttpRequest request(const t::ScriptedServer& server, const std::string& method) {
    HttpRequest r;
    r.method = method;
    r.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/object";
    // Bounds the test: several scripts end by holding the connection open, so a transfer that
    // missed the end of the body would fail after ten seconds instead of hanging.
    r.total_timeout = std::chrono::milliseconds(10'000);
    return r;
  }
  // Entries of the folder apart from the body file.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(dir_))
      if (e.path().filename() != "body.bin") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string read(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  stdfs::path dir_;
  std::atomic<bool> cancelled_{false};
};

TEST_F(HttpFiles, ABodyFileIsSentWithItsLengthAndNotChunked) {
  // The reply waits for the last bytes of the body, so a 200 means that the end of the file has
  // arrived.
  t::ScriptedServer server({t::read_until("payload-end"), t::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), t::hold()});
  auto r = request(server, "PUT");
  // The size is the true one: 4 for "some", 1 for the space and 11 for "payload-end" make 16.
  r.body_file = body_file("some payload-end", 16);
  EXPECT_EQ(perform_http(r, cancelled_).status, 200);
  const std::string wire = server.received();
  EXPECT_NE(wire.find("PUT /object HTTP/1.1\r\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("Content-Length: 16\r\n"), std::string::npos) << wire;
  EXPECT_EQ(wire.find("Transfer-Encoding"), std::string::npos) << wire;
  // An Expect header would have the client wait for an interim reply, which this script does not
  // send.
  EXPECT_EQ(wire.find("Expect:"), std::string::npos) << wire;
  EXPECT_EQ(wire.substr(wire.size() - 16), "some payload-end");
}

TEST_F(HttpFiles, ABodyFileShorterThanItsSizeFailsTheRequest) {
  // The peer sends no reply and keeps the connection, so the error has to come from the client
  // noticing that the 5 bytes in the file ran out before the promised 50.
  t::ScriptedServer server({t::hold()});
  auto r = request(server, "PUT");
  r.body_file = body_file("short", 50);
  try {
    perform_http(r, cancelled_);
    FAIL() << "no error";
  } catch (const HttpError& e) {
    EXPECT_STREQ(e.what(), "error sending request: the body file ended before its 50 bytes");
  }
}

struct SaveCase {
  const char* name;
  const char* reply;
  bool closes;            // the peer closes after the reply
  const char* error;      // nullptr: success
  const char* saved;      // the file's content after, nullptr: no file
  const char* in_memory;  // the body kept in memory
};

class HttpSave : public HttpFiles, public testing::WithParamInterface<SaveCase> {};

TEST_P(HttpSave, LeavesTheTargetWholeOrAbsentAndNoPartialFile) {
  const SaveCase& c = GetParam();
  std::vector<t::Step> script = {t::read_until("\r\n\r\n"), t::send(c.reply)};
  // With the connection held open, the end of the body has to be found from its length or its last
  // chunk. Closing early is what cuts a body short.
  script.push_back(c.closes ? t::close_now() : t::hold());
  t::ScriptedServer server(script);
  auto r = request(server, "GET");
  r.response_file = response_file("target.dovrell");
  std::string error;
  orvalix::shell::HttpResponse res;
  try {
    res = perform_http(r, cancelled_);
  } catch (const HttpError& e) {
    error = e.what();
  }
  if (c.error == nullptr) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(std::string(res.body.begin(), res.body.end()), c.in_memory);
    // The flag tells an empty file from no file: the 200 without content leaves an empty target,
    // the 404 leaves none.
    EXPECT_EQ(res.saved, c.saved != nullptr);
  } else {
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  if (c.saved) {
    // Comparing the exact list also catches a temporary file left beside the target.
    EXPECT_EQ(entries(), std::vector<std::string>{"target.dovrell"});
    EXPECT_EQ(read(dir_ / "target.dovrell"), c.saved);
    EXPECT_EQ(res.saved_bytes, std::string(c.saved).size());
  } else {
    EXPECT_EQ(entries(), std::vector<std::string>{});
  }
}

// The body of the 404 goes to memory, so the caller can read the error text and no file is made
// from it. The chunks of 3 and 2 bytes are joined to "abcde", 5 saved bytes without the chunk
// sizes. In the last case 3 of 100 promised bytes arrive, and none of them may stay on disk.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpSave,
    testing::Values(
        SaveCase{"whole", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, nullptr, "hello", ""},
        SaveCase{"empty", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, nullptr, "", ""},
        SaveCase{"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", false, nullptr, "abcde", ""},
        SaveCase{"error kept in memory", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNoSuchKey", false, nullptr, nullptr, "NoSuchKey"},
        SaveCase{"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", true, "error sending request: ", nullptr, ""}),
    [](const testing::TestParamInfo<SaveCase>& info) {
      std::string n = info.param.name;
      // GoogleTest takes letters, digits and underscores in these names, so "cut short" becomes
      // "cut_short". The cast keeps isalnum defined for negative char values.
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(HttpFiles, AFileThatAppearsDuringTheDownloadIsKept) {
  t::ScriptedServer server({t::read_until("\r\n\r\n"), t::send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nremote"), t::hold()});
  auto r = request(server, "GET");
  r.response_file = response_file("taken.dovrell");
  // Written by someone else after the name was checked free.
  std::ofstream(dir_ / "taken.dovrell") << "the user's";
  try {
    perform_http(r, cancelled_);
    FAIL() << "no error";
  } catch (const HttpError& e) {
    // "File exists" is the system's text for EEXIST, so the finished download has to be put in
    // place by a step that refuses to replace a file of that name.
    EXPECT_EQ(std::string(e.what()), "failed to save " + (dir_ / "taken.dovrell").string() + ": File exists");
  }
  EXPECT_EQ(read(dir_ / "taken.dovrell"), "the user's");
  EXPECT_EQ(entries(), std::vector<std::string>{"taken.dovrell"});
}

}  // namespace
