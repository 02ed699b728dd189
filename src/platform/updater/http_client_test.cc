/*
 * Tests the HTTP client against a local TestServer that serves files from a temporary www folder
 * over TLS signed by a test CA. Once per suite, SetUpTestSuite creates the folder, two certificate
 * sets, a 700000-byte pseudo-random archive and a small JSON file. These are shared through static
 * pointers until TearDownTestSuite deletes them. The options pass the CA through extra_ca_pem, so
 * the suite needs a build with TAMVO_UPDATER_TEST_TRUST. The tests expect redirect/ paths to reach
 * the same body, status/N paths to fail with HTTP N, and chunked/ paths to arrive with no
 * announced length.
 */
#include "platform/updater/http_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "platform/updater/test_util.h"

namespace tamvo::updater {
namespace {

using testing::TempDir;
using testing::TestServer;

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    std::filesystem::create_directories(dir_->path() + "/www");
    std::filesystem::create_directories(dir_->path() + "/tls");
    std::filesystem::create_directories(dir_->path() + "/other-tls");
    // The suite's CA and a server certificate for the local address.
    certs_ = new testing::TestCertificates(testing::make_certificates(dir_->path() + "/tls"));
    // A second CA and certificate named only elsewhere.test, so a server using it fails host
    // verification at 127.0.0.1.
    wrong_name_ = new testing::TestCertificates(
        testing::make_certificates(dir_->path() + "/other-tls", "DNS:elsewhere.test"));
    body_ = new std::string(700000, '\0');
    // A fixed seed gives the same body on every run. Random bytes make any decoded or altered
    // download show up as a mismatch.
    std::mt19937 rng(11);
    for (auto& c : *body_) c = static_cast<char>(rng());
    testing::write_file(dir_->path() + "/www/archive.bin", *body_);
    testing::write_file(dir_->path() + "/www/update.json", "{\"version\":\"0.7.0\"}");
    server_ = new TestServer(dir_->path() + "/www", certs_);
  }
  static void TearDownTestSuite() {
    // The server is deleted first, while the files and certificates it serves still exist.
    delete server_;
    delete body_;
    delete wrong_name_;
    delete certs_;
    delete dir_;
  }

  // Options that trust the suite's CA besides the system store.
  static HttpOptions trusting() {
    HttpOptions o;
    o.user_agent = "TamvoTest/1.0 (+updater)";
    o.extra_ca_pem = certs_->ca_pem();
    return o;
  }

  struct Download {
    // Starts as an error, so a run that never reaches http_download cannot pass.
    Expected<std::uint64_t> result = Error{"not run"};
    std::string content;
    std::vector<std::optional<std::uint64_t>> starts;
    std::vector<std::uint64_t> progress;
  };

  // Downloads into a fresh truncated file and keeps every started and progress call for the
  // checks. The file is read back even after a failure, so partial content can be compared. max
  // defaults to 1 << 30 bytes (1 GiB).
  static Download download(const std::string& url, const HttpOptions& o, std::uint64_t max = 1 << 30) {
    Download d;
    auto path = *dir_ / "download.tmp";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    d.result = http_download(url, o, fd, max,
                             {[&](auto len) { d.starts.push_back(len); }, [&](auto n) { d.progress.push_back(n); }});
    close(fd);
    d.content = testing::read_file(path);
    return d;
  }

  static TempDir* dir_;
  static testing::TestCertificates* certs_;
  static testing::TestCertificates* wrong_name_;
  static std::string* body_;
  static TestServer* server_;
};
TempDir* HttpClientTest::dir_ = nullptr;
testing::TestCertificates* HttpClientTest::certs_ = nullptr;
testing::TestCertificates* HttpClientTest::wrong_name_ = nullptr;
std::string* HttpClientTest::body_ = nullptr;
TestServer* HttpClientTest::server_ = nullptr;

TEST_F(HttpClientTest, FetchesTextWithTheUserAgentAndFollowsRedirects) {
  auto text = http_get_text(server_->url("update.json"), trusting(), 1 << 20);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "{\"version\":\"0.7.0\"}");
  auto redirected = http_get_text(server_->url("redirect/update.json"), trusting(), 1 << 20);
  ASSERT_TRUE(redirected) << redirected.error();
  EXPECT_EQ(*redirected, *text);
  auto log = testing::read_file(*dir_ / "www/requests.log");
  // The server logs each request as path, a tab and the user agent, so this line proves the header
  // was sent.
  EXPECT_NE(log.find("/update.json\tTamvoTest/1.0 (+updater)\n"), std::string::npos) << log;
}

TEST_F(HttpClientTest, FailuresAreClearErrors) {
  auto o = trusting();
  const std::string u404 = server_->url("status/404");
  const std::string u500 = server_->url("status/500");
  // Each request runs when the array is built. A redirect to plain http and a closed port 1 end in
  // curl's own wording, so only the message prefix is fixed.
  const std::pair<Expected<std::string>, std::string> cases[] = {
      {http_get_text(u404, o, 1 << 20), "cannot fetch " + u404 + ": the server answered HTTP 404"},
      {http_get_text(u500, o, 1 << 20), "cannot fetch " + u500 + ": the server answered HTTP 500"},
      {http_get_text(server_->url("archive.bin"), o, 1000),
       "cannot fetch " + server_->url("archive.bin") + ": the answer is larger than 1000 bytes"},
      {http_get_text(server_->url("to-http/update.json"), o, 1 << 20),
       "cannot fetch " + server_->url("to-http/update.json") + ": "},
      {http_get_text("http://127.0.0.1:1/update.json", o, 1 << 20), "cannot fetch http://127.0.0.1:1/update.json: "},
  };
  for (const auto& [got, error] : cases) {
    ASSERT_FALSE(got) << error;
    EXPECT_TRUE(got.error().starts_with(error)) << got.error();
  }
}

TEST_F(HttpClientTest, TlsIsVerified) {
  HttpOptions untrusting;
  // Default options trust only the system store, which lacks the test CA.
  auto refused = http_get_text(server_->url("update.json"), untrusting, 1 << 20);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();

  TestServer misnamed(*dir_ / "www", wrong_name_);
  auto o = trusting();
  o.extra_ca_pem = wrong_name_->ca_pem();
  auto mismatch = http_get_text(misnamed.url("update.json"), o, 1 << 20);
  ASSERT_FALSE(mismatch);
  EXPECT_NE(mismatch.error().find("127.0.0.1"), std::string::npos) << mismatch.error();

  // The test build's switches, as the settings give them.
  o.accept_invalid_hostnames = true;
  EXPECT_TRUE(http_get_text(misnamed.url("update.json"), o, 1 << 20));
  untrusting.accept_invalid_certs = true;
  EXPECT_TRUE(http_get_text(server_->url("update.json"), untrusting, 1 << 20));
}

TEST_F(HttpClientTest, PlainHttpOnlyWhenAllowed) {
  // No certificates, so this server answers over plain http.
  TestServer plain(*dir_ / "www", nullptr);
  auto o = trusting();
  auto refused = http_get_text(plain.url("update.json"), o, 1 << 20);
  ASSERT_FALSE(refused);
  // "Unsupported protocol" is curl's text for a scheme outside CURLOPT_PROTOCOLS_STR.
  EXPECT_NE(refused.error().find("Unsupported protocol"), std::string::npos) << refused.error();
  o.allow_plain_http = true;
  auto allowed = http_get_text(plain.url("update.json"), o, 1 << 20);
  ASSERT_TRUE(allowed) << allowed.error();
}

TEST_F(HttpClientTest, DownloadsStreamWithProgress) {
  // The same body is fetched directly, chunked and after a redirect. started must fire once each
  // time, with a length only when one was announced.
  for (const char* path : {"archive.bin", "chunked/archive.bin", "redirect/archive.bin"}) {
    SCOPED_TRACE(path);
    auto d = download(server_->url(path), trusting());
    ASSERT_TRUE(d.result) << d.result.error();
    EXPECT_EQ(*d.result, body_->size());
    EXPECT_TRUE(d.content == *body_);
    ASSERT_EQ(d.starts.size(), 1u);
    if (std::string(path).starts_with("chunked")) {
      EXPECT_FALSE(d.starts[0]);
    } else {
      EXPECT_EQ(d.starts[0], body_->size());
    }
    ASSERT_FALSE(d.progress.empty());
    // progress reports running totals, so the values never decrease and end at the full size.
    EXPECT_TRUE(std::is_sorted(d.progress.begin(), d.progress.end()));
    EXPECT_EQ(d.progress.back(), body_->size());
  }
}

TEST_F(HttpClientTest, DownloadFailures) {
  // A body cut short of its announced length gives curl's partial-file error.
  auto cut = download(server_->url("cut/archive.bin"), trusting());
  ASSERT_FALSE(cut.result);
  EXPECT_NE(cut.result.error().find("Transferred a partial file"), std::string::npos) << cut.result.error();

  // The 700000-byte archive against a 1000-byte limit is refused either from the announced length
  // or in write_file. Both paths give the same text.
  auto big = download(server_->url("archive.bin"), trusting(), 1000);
  ASSERT_FALSE(big.result);
  EXPECT_NE(big.result.error().find("the answer is larger than 1000 bytes"), std::string::npos) << big.result.error();

  auto missing = download(server_->url("missing.bin"), trusting());
  ASSERT_FALSE(missing.result);
  EXPECT_EQ(missing.result.error(), "cannot download " + server_->url("missing.bin") + ": the server answered HTTP 404");
  // FAILONERROR stops the transfer before the 404 page's body is written, so the file stays empty.
  EXPECT_EQ(missing.content, "");

  // Writing to a descriptor opened read-only fails with EBADF. write_file stores that errno and
  // transfer_error reports it. Empty events mean no callbacks are made.
  int read_only = open((*dir_ / "www/update.json").c_str(), O_RDONLY);
  auto unwritable = http_download(server_->url("archive.bin"), trusting(), read_only, 1 << 30, {});
  close(read_only);
  ASSERT_FALSE(unwritable);
  EXPECT_NE(unwritable.error().find("cannot store the answer: Bad file descriptor"), std::string::npos)
      << unwritable.error();
}

TEST_F(HttpClientTest, ServerThatIsDown) {
  // The URL is taken before stop, so the requests go to a port that nothing answers.
  TestServer gone(*dir_ / "www", certs_);
  std::string url = gone.url("update.json");
  gone.stop();
  auto got = http_get_text(url, trusting(), 1 << 20);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("cannot fetch " + url + ": Couldn't connect to server")) << got.error();
  auto d = download(url, trusting());
  ASSERT_FALSE(d.result);
  EXPECT_TRUE(d.result.error().starts_with("cannot download " + url + ": Couldn't connect to server"));
}

}  // namespace
}  // namespace tamvo::updater
