#include <arpa/inet.h>
#include <pwd.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <asio/error.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/day_document/day_document.h"
#include "core/tcp_server/inventory_connection.h"
#include "core/tcp_server/inventory_protocol.h"
#include "core/tcp_server/peer_filter.h"
#include "core/tcp_server/peer_owner.h"
#include "core/tcp_server/connection_cut_off.h"
#include "core/tcp_server/tcp_server.h"
#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "foundation/user_hooks.h"
#include "tests/support/loopback_client.h"
#include "tests/support/temp_folder.h"
#include "tests/tcp_server/failing_allocation.h"

// Every accept of this binary, the server's included, goes through these wrappers (the
// link wraps `accept` and `accept4`, see CMakeLists.txt): they count the calls that found
// no free descriptor, so that a test can wait until the server has met that lack instead
// of guessing a time.
std::atomic<int> AcceptsWithoutADescriptor{0};

extern "C" int __real_accept(int fd, sockaddr* address, socklen_t* length);
extern "C" int __real_accept4(int fd, sockaddr* address, socklen_t* length, int flags);

namespace {
int CountLackOfDescriptors(int accepted) {
  if (accepted < 0 && (errno == EMFILE || errno == ENFILE)) ++AcceptsWithoutADescriptor;
  return accepted;
}
}  // namespace

extern "C" int __wrap_accept(int fd, sockaddr* address, socklen_t* length) {
  return CountLackOfDescriptors(__real_accept(fd, address, length));
}

extern "C" int __wrap_accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
  return CountLackOfDescriptors(__real_accept4(fd, address, length, flags));
}

namespace tallyvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

// The owner's main thread, reduced to a queue the test drains itself.
class FakeOwner {
 public:
  TInventoryServerHooks Hooks(bool serviceStyle) {
    TInventoryServerHooks hooks;
    hooks.PostToMainThread = [this](std::function<void()> call) {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.push_back(std::move(call));
    };
    hooks.RefreshRequest = [this] {
      mainThreadOnly_ = mainThreadOnly_ && std::this_thread::get_id() == mainThread_;
      ++refreshes;
    };
    if (serviceStyle) {
      hooks.ConnectionLog = [this](const std::string& text, int level) {
        std::lock_guard<std::mutex> guard(lock_);
        logLines_.emplace_back(text, level);
      };
    } else {
      hooks.StatusText = [this](const std::string& text) {
        mainThreadOnly_ = mainThreadOnly_ && std::this_thread::get_id() == mainThread_;
        statusTexts.push_back(text);
      };
    }
    return hooks;
  }

  void RunPending() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> guard(lock_);
      calls.swap(queue_);
    }
    for (auto& call : calls) call();
  }

  std::vector<std::pair<std::string, int>> LogLines() {
    std::lock_guard<std::mutex> guard(lock_);
    return logLines_;
  }

  // Calls waiting for the main thread.
  std::size_t Queued() {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.size();
  }

  bool MainThreadOnly() const { return mainThreadOnly_; }

  std::vector<std::string> statusTexts;
  int refreshes = 0;

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::pair<std::string, int>> logLines_;
  std::thread::id mainThread_ = std::this_thread::get_id();
  bool mainThreadOnly_ = true;
};

using Client = test_support::TLoopbackClient;

// A written log line whose text is exactly `text` (an error line: "<time> [ERROR] text").
std::function<bool(const std::string&)> Names(const std::string& text) {
  return [text](const std::string& line) {
    const std::string tail = text + "\r";
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
           line.find("] " + text) != std::string::npos;
  };
}
using test_support::Exchange;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

class TcpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCoreGlobals();
    fs::create_directories(root_ / "log");
    fs::create_directories(root_ / "report");
    SharedSettings.SetAppPath(root_.string());
    SharedSettings.SetLogDir((root_ / "log").string() + "/");
    Paths.ReportDir = (root_ / "report").string() + "/";
    SharedSettings.SetBackupFilePath(Paths.ReportDir);
    SharedSettings.SetBackupFilePrefix("TalVane_");
    SharedSettings.SetHostIP("10.1.2.3");
  }
  void TearDown() override {
    server_.reset();
    Hooks() = UserHooks{};
    ResetCoreGlobals();
  }

  // A server on 127.0.0.1, or with `bindAddress` null on the address it takes unless told
  // (every address, dual-stack).
  TInventoryTcpServer& Start(bool serviceStyle, int timeout = 5000, const char* bindAddress = "127.0.0.1") {
    server_ = std::make_unique<TInventoryTcpServer>(owner_.Hooks(serviceStyle));
    if (bindAddress) server_->SetBindAddress(bindAddress);
    server_->SetDefaultPort(0);
    server_->SetTerminateWaitTime(timeout);
    server_->Activate();
    port_ = server_->BoundPort();
    return *server_;
  }

  fs::path TodayDocument() const { return root_ / "report" / ("TalVane_" + FormatDate(Now()) + ".xml"); }
  std::string LogText() const { return ReadFile(root_ / "log" / ("system_" + FormatDate(Now()) + ".log")); }

  // Polls `condition` until it holds; false when it still does not after `limit`, which is
  // generous so that a slow (sanitizer) build does not fail where nothing is wrong.
  static bool WaitFor(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // True when the log's lines of `text`, those written and those told of by the limiter's
  // count lines, are `expected` in all. `named`: the lines written are counted by this
  // text (a refusal's line that names its peer), their count lines by `text` (its kind).
  bool LinesAccountFor(const std::string& text, int expected, int& written, int& suppressed,
                       const std::function<bool(const std::string&)>& named = {}) const {
    const std::regex summary(std::regex_replace(text, std::regex(R"([.])"), R"(\.)") +
                             R"( \((\d+) similar lines suppressed\)\r?$)");
    written = 0;
    suppressed = 0;
    std::istringstream log(LogText());
    for (std::string line; std::getline(log, line);) {
      std::smatch match;
      if (std::regex_search(line, match, summary)) {
        suppressed += std::stoi(match[1]);
      } else if (named ? named(line) : line.find(text) != std::string::npos) {
        ++written;
      }
    }
    return written + suppressed == expected;
  }

  // Waits until the server has finished with every connection.
  void WaitIdle() {
    EXPECT_TRUE(WaitFor([&] { return server_->ConnectionCount() == 0; }))
        << server_->ConnectionCount() << " connections still running";
  }

  tallyvane::test_support::TempFolder folder_;
  const fs::path root_ = folder_.Path();
  FakeOwner owner_;
  std::unique_ptr<TInventoryTcpServer> server_;
  int port_ = 0;
};

// A document sent in one turn shares its record's first segment, a larger one follows the
// record in a segment of its own: either way the client gets the record, then the whole
// document, each byte as it is in the file.
TEST_F(TcpServerTest, FetchSendsTheRecordThenTheWholeDocument) {
  // Each fetch looks at the path, so that the second document is served at once.
  SetServedDocumentCheckInterval(std::chrono::milliseconds(0));
  struct TRestore {
    ~TRestore() { SetServedDocumentCheckInterval(std::chrono::seconds(1)); }
  } restore;
  Start(/*serviceStyle=*/false);
  for (const std::size_t size : {std::size_t{300000}, std::size_t{3 * 1024 * 1024}}) {
    std::string document = "<?xml version=\"1.0\"?>\n<config>";
    while (document.size() < size) document += "<Item no=\"1\">\xc3\xa9\x01\x00</Item>";
    document += "</config>\n";
    const fs::path next = root_ / "report" / "next.tmp";
    {
      std::ofstream(next, std::ios::binary) << document;
    }
    fs::rename(next, TodayDocument());
    const std::string answer = Exchange(port_, "XML TALVANEINF\n");
    ASSERT_EQ(answer.size(), AnswerRecordSize + document.size()) << size;
    EXPECT_EQ(answer.substr(0, AnswerRecordSize), BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS")) << size;
    EXPECT_TRUE(answer.compare(AnswerRecordSize, document.size(), document) == 0) << size;
  }
  WaitIdle();
  owner_.RunPending();
  EXPECT_THAT(owner_.statusTexts, ElementsAre(MsgSendingData, MsgSentData, MsgSendingData, MsgSentData));
  EXPECT_TRUE(owner_.MainThreadOnly());
}

TEST_F(TcpServerTest, LowerCaseLineWithCarriageReturnIsServedAlike) {
  {
    std::ofstream(TodayDocument(), std::ios::binary) << "<config/>";
  }
  Start(false);
  const std::string upper = Exchange(port_, "XML TALVANEINF\n");
  const std::string lower = Exchange(port_, "xml talvaneinf\r\n");
  EXPECT_EQ(upper.size(), AnswerRecordSize + 9);
  EXPECT_EQ(lower, upper);
}

TEST_F(TcpServerTest, FetchWithoutDocumentSendsOnlyTheRecord) {
  Start(/*serviceStyle=*/true);
  const std::string answer = Exchange(port_, "XML TALVANEINF\n");
  EXPECT_EQ(answer, BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS"));
  WaitIdle();
  EXPECT_THAT(owner_.LogLines(), ElementsAre(Pair(MsgSendingData, 2), Pair(MsgSendFailed, 5)));
}

TEST_F(TcpServerTest, DocumentThatIsNoFileIsNotSent) {
  fs::create_directories(TodayDocument());
  Start(/*serviceStyle=*/true);
  EXPECT_EQ(Exchange(port_, "XML TALVANEINF\n"), BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS"));
  WaitIdle();
  EXPECT_THAT(owner_.LogLines(), ElementsAre(Pair(MsgSendingData, 2), Pair(MsgSendFailed, 5)));
}

// Only a plain file is today's document: a symbolic link (here to a file the server must
// never hand out) or a FIFO (which would hold the open) counts as no document.
TEST_F(TcpServerTest, DocumentThatIsALinkOrAFifoIsNotSent) {
  const fs::path secret = root_ / "secret.txt";
  {
    std::ofstream(secret, std::ios::binary) << "<config>SECRET</config>";
  }
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"symbolic link", [&] { fs::create_symlink(secret, TodayDocument()); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(TodayDocument().c_str(), 0644), 0); }},
  };
  Start(/*serviceStyle=*/true);
  for (const auto& [name, make] : cases) {
    fs::remove(TodayDocument());
    make();
    EXPECT_EQ(Exchange(port_, "XML TALVANEINF\n"), BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS")) << name;
  }
  WaitIdle();
  EXPECT_THAT(owner_.LogLines(), ElementsAre(Pair(MsgSendingData, 2), Pair(MsgSendFailed, 5),
                                             Pair(MsgSendingData, 2), Pair(MsgSendFailed, 5)));
}

TEST_F(TcpServerTest, RecordCarriesAnEmptyAddressWhenNoneWasFound) {
  SharedSettings.SetHostIP("");
  Start(true);
  const std::string answer = Exchange(port_, "REF TALVANEINF\n");
  ASSERT_EQ(answer.size(), AnswerRecordSize);
  EXPECT_EQ(answer[101], 0);
  EXPECT_EQ(answer.substr(101, 101), std::string(101, '\0'));
}

TEST_F(TcpServerTest, RefreshSendsTheRecordAndAsksTheMainThread) {
  Start(/*serviceStyle=*/false);
  const std::string answer = Exchange(port_, "ref TALVANEINF\n");
  EXPECT_EQ(answer, BuildAnswerRecord("REF", "10.1.2.3", "SUCCESS"));
  WaitIdle();
  EXPECT_EQ(owner_.refreshes, 0);  // nothing runs until the main thread takes its queue
  owner_.RunPending();
  EXPECT_EQ(owner_.refreshes, 1);
  EXPECT_THAT(owner_.statusTexts, ElementsAre(MsgReceivingRef, MsgRefreshed));
  EXPECT_TRUE(owner_.MainThreadOnly());
}

TEST_F(TcpServerTest, RefreshIsLoggedAtLevelTwoInTheServiceStyle) {
  Start(/*serviceStyle=*/true);
  Exchange(port_, "REF TALVANEINF\n");
  WaitIdle();
  owner_.RunPending();
  EXPECT_EQ(owner_.refreshes, 1);
  EXPECT_THAT(owner_.LogLines(), ElementsAre(Pair(MsgReceivingRef, 2), Pair(MsgRefreshed, 2)));
}

TEST_F(TcpServerTest, UnknownRequestsGetNothing) {
  {
    std::ofstream(TodayDocument(), std::ios::binary) << "<config/>";
  }
  Start(false);
  for (const std::string request :
       {"XML TALVANEINF \n", "XML TALVANEINFO\n", "GET / HTTP/1.0\r\n", "\n", "REF  TALVANEINF\n"}) {
    EXPECT_EQ(Exchange(port_, request), "") << request;
  }
  WaitIdle();
  owner_.RunPending();
  EXPECT_TRUE(owner_.statusTexts.empty());
  EXPECT_EQ(owner_.refreshes, 0);
  EXPECT_THAT(LogText(), Not(HasSubstr("ERR01503")));
}

TEST_F(TcpServerTest, BytesAfterTheLineDoNotCutOffTheDocument) {
  const std::string document(2 * 1024 * 1024, 'd');
  {
    std::ofstream(TodayDocument(), std::ios::binary) << document;
  }
  Start(false);
  Client client(port_);
  client.Send("XML TALVANEINF\r\nsomething more the server never reads\n");
  // The server has read the line and begins its answer, the extra bytes still unread.
  ASSERT_TRUE(WaitFor([&] { return owner_.Queued() > 0; }));
  const std::string answer = client.ReceiveAll();
  EXPECT_EQ(answer.size(), AnswerRecordSize + document.size());
}

TEST_F(TcpServerTest, OverlongLineIsARequestError) {
  Start(/*serviceStyle=*/false);
  const std::string answer = Exchange(port_, std::string(MaxRequestLineLength + 1, 'X'));
  EXPECT_EQ(answer, "");
  WaitIdle();
  owner_.RunPending();
  EXPECT_THAT(owner_.statusTexts, ElementsAre(ErrTcpServerSend));
  EXPECT_THAT(LogText(), HasSubstr("[ERROR] ERR01503 : TCP Server sends file error. : "));
}

// A connection whose log line cannot be written (the install folder is gone) must not
// show the box on its own thread: the box and the end request reach the main thread
// through the process's post hook.
TEST_F(TcpServerTest, ALogFailureOnAConnectionIsPostedToTheMainThread) {
  std::mutex lock;
  std::vector<std::function<void()>> posted;
  std::vector<std::thread::id> hookThreads;
  std::vector<std::string> boxTexts;
  int ends = 0;
  Hooks().ShowMessageBox = [&](MessageBoxKind, const std::string& text) {
    hookThreads.push_back(std::this_thread::get_id());
    boxTexts.push_back(text);
  };
  Hooks().RequestProgramEnd = [&] {
    hookThreads.push_back(std::this_thread::get_id());
    ++ends;
  };
  Hooks().PostToMainThread = [&](std::function<void()> call) {
    std::lock_guard<std::mutex> guard(lock);
    posted.push_back(std::move(call));
  };
  SharedSettings.SetAppPath((root_ / "gone" / "app").string());
  Start(/*serviceStyle=*/false);
  EXPECT_EQ(Exchange(port_, std::string(MaxRequestLineLength + 1, 'X')), "");
  WaitIdle();
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard<std::mutex> guard(lock);
    calls.swap(posted);
  }
  EXPECT_TRUE(hookThreads.empty());
  for (auto& call : calls) call();
  EXPECT_THAT(boxTexts, ElementsAre(ErrLogFolderNotFound));
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(hookThreads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
  owner_.RunPending();
  EXPECT_THAT(owner_.statusTexts, ElementsAre(ErrTcpServerSend));
  EXPECT_TRUE(owner_.MainThreadOnly());
}

TEST_F(TcpServerTest, LongestAcceptedLineIsReadAndIgnored) {
  Start(false);
  EXPECT_EQ(Exchange(port_, std::string(MaxRequestLineLength, 'X') + "\r\n"), "");
  WaitIdle();
  owner_.RunPending();
  EXPECT_TRUE(owner_.statusTexts.empty());
}

// The client ends its stream before its line ends. (It keeps its socket until the line
// is logged: a socket closed before the server looked at its owner has no owner any
// more, and would be refused unread.)
TEST_F(TcpServerTest, ClientClosingBeforeItsLineIsLogged) {
  Start(/*serviceStyle=*/true);
  Client client(port_);
  client.Send("XML TALV");
  client.EndSending();
  EXPECT_TRUE(WaitFor([&] { return LogText().find("ERR01503") != std::string::npos; }));
  EXPECT_THAT(LogText(), HasSubstr("ERR01503 : TCP Server sends file error. : Connection closed gracefully."));
  EXPECT_TRUE(owner_.LogLines().empty());  // the service's own log lines carry no ERR01503
}

// The time-out of 1500 ms is below the cut-off's floor: the idle client keeps its
// connection for 5 seconds, not less.
TEST_F(TcpServerTest, IdleClientIsClosedAfterTheTimeoutWhileOthersAreServed) {
  auto& server = Start(/*serviceStyle=*/true, /*timeout=*/1500);
  const auto start = std::chrono::steady_clock::now();
  Client idle(port_);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
  }
  // Served while the idle client still holds its connection.
  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4900)) {
    EXPECT_GE(server.ConnectionCount(), 1u);
  }
  EXPECT_EQ(idle.ReceiveAll(), "");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(4950));
  EXPECT_LT(waited, std::chrono::milliseconds(14000));
  WaitIdle();
  EXPECT_THAT(LogText(), HasSubstr("ERR01503 : TCP Server sends file error. : No request line within 5000 ms."));
  EXPECT_THAT(LogText(), Not(HasSubstr("1500 ms")));
}

// The cut-off follows the terminate wait time held between the server's bounds, here
// 100 and 400 ms in place of the programs' 5 and 60 seconds: a huge time-out is held at
// the maximum (an idle client does not keep its connection for weeks), a tiny one at the
// minimum, one between them is used as it is. The line names the cut-off used.
TEST_F(TcpServerTest, TheCutOffIsTheTimeoutHeldBetweenTheServersBounds) {
  struct Case {
    int timeout;
    int cutOff;
  };
  const Case cases[] = {{2147483647, 400}, {1, 100}, {250, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    Start(/*serviceStyle=*/true, c.timeout).SetConnectionCutOffBounds(100, 400);
    const auto start = std::chrono::steady_clock::now();
    Client idle(port_);
    bool reset = false;
    EXPECT_EQ(idle.ReceiveAll(reset), "");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(c.cutOff));
    EXPECT_LT(waited, std::chrono::milliseconds(c.cutOff) + std::chrono::seconds(10));
    const std::string line = "No request line within " + std::to_string(c.cutOff) + " ms.";
    EXPECT_TRUE(WaitFor([&] { return LogText().find(line) != std::string::npos; })) << LogText();
    WaitIdle();
  }
}

// The clients come from two addresses: one address holds at most half the places.
TEST_F(TcpServerTest, ClientsBeyondTheLimitWaitUntilAConnectionEnds) {
  auto& server = Start(true, 10000);
  server.SetMaxConnections(2);
  auto first = std::make_unique<Client>(port_);
  Client second(port_, 0, "127.0.0.2");
  ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() >= 2; }));
  // Connected and its line sent, but left in the listen backlog while two are served.
  Client third(port_);
  third.Send("REF TALVANEINF\n");
  EXPECT_FALSE(WaitFor([&] { return server.ConnectionCount() > 2; }, std::chrono::milliseconds(300)));
  EXPECT_EQ(owner_.LogLines().size(), 0u);
  first->Send("REF TALVANEINF\n");
  EXPECT_EQ(first->ReceiveAll().size(), AnswerRecordSize);
  first.reset();  // the server waits for the client's close before it lets go
  EXPECT_EQ(third.ReceiveAll(), BuildAnswerRecord("REF", "10.1.2.3", "SUCCESS"));
  // A higher limit takes effect at once (the third client still waits for its close).
  server.SetMaxConnections(3);
  Client fourth(port_, 0, "127.0.0.3");
  fourth.Send("REF TALVANEINF\n");
  EXPECT_EQ(fourth.ReceiveAll().size(), AnswerRecordSize);
}

TEST_F(TcpServerTest, DeactivateClosesWaitingConnectionsAndFreesThePort) {
  auto& server = Start(true, 10000);
  EXPECT_TRUE(server.Active());
  server.Activate();  // an active server keeps listening unchanged
  EXPECT_EQ(server.BoundPort(), port_);
  Client idle(port_);
  ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  server.Deactivate();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(server.ConnectionCount(), 0u);
  EXPECT_EQ(idle.ReceiveAll(), "");
  EXPECT_THROW(Client refused(port_), std::runtime_error);

  server.SetDefaultPort(port_);
  server.Activate();  // the same port again, at once
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
}

TEST_F(TcpServerTest, PortInUseFailsToActivate) {
  Start(true);
  TInventoryTcpServer second(TInventoryServerHooks{});
  second.SetBindAddress("127.0.0.1");
  second.SetDefaultPort(port_);
  try {
    second.Activate();
    FAIL() << "a second listener on the same port";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("in use"));
  }
  EXPECT_FALSE(second.Active());
}

TEST_F(TcpServerTest, ManyConcurrentFetchesAllGetTheWholeDocument) {
  std::string document;
  for (int i = 0; i < 20000; ++i) document += "<p>" + std::to_string(i) + "</p>";
  {
    std::ofstream(TodayDocument(), std::ios::binary) << document;
  }
  Start(true);
  std::atomic<int> complete{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 24; ++i) {
    clients.emplace_back([&] {
      if (Exchange(port_, "XML TALVANEINF\n") == BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS") + document) {
        ++complete;
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_EQ(complete.load(), 24);
}

// A client that asks for a large document and never reads it: once nothing could be sent
// for the time-out, the transfer is cut with a reset, so the client cannot take the part
// it holds for the whole document.
TEST_F(TcpServerTest, ClientThatStopsReadingIsCutWithAReset) {
  const std::string document(16 * 1024 * 1024, 'n');
  {
    std::ofstream(TodayDocument(), std::ios::binary) << document;
  }
  Start(/*serviceStyle=*/true, /*timeout=*/1000);  // below the floor: cut after 5000 ms
  Client client(port_, /*receiveBuffer=*/4096);
  client.Send("XML TALVANEINF\n");
  ASSERT_TRUE(WaitFor([&] { return LogText().find("No progress sending within 5000 ms.") != std::string::npos; }))
      << LogText();
  WaitIdle();
  bool reset = false;
  const std::string received = client.ReceiveAll(reset);
  EXPECT_TRUE(reset);
  EXPECT_LT(received.size(), AnswerRecordSize + document.size());
  EXPECT_THAT(owner_.LogLines(), ElementsAre(Pair(MsgSendingData, 2), Pair(MsgSendFailed, 5)));
}

// An answer wholly handed to the system but not taken by the client keeps its connection
// (and its place under the connection limit) until nothing moved for the time-out: the
// next client waits meanwhile. The cut is a reset, logged as a failure.
TEST_F(TcpServerTest, AnAnswerTheClientDoesNotTakeKeepsItsPlaceUntilItIsCut) {
  const std::string document(8 * 1024, 'k');
  {
    std::ofstream(TodayDocument(), std::ios::binary) << document;
  }
  // The cut-off's floor, 5 s: the smallest wait a connection can be given.
  auto& server = Start(/*serviceStyle=*/true, /*timeout=*/MinConnectionCutOff);
  server.SetMaxConnections(1);
  Client stalled(port_, /*receiveBuffer=*/1);
  stalled.Send("XML TALVANEINF\n");
  ASSERT_TRUE(WaitFor([&] { return !owner_.LogLines().empty(); }));
  Client next(port_);
  next.Send("REF TALVANEINF\n");
  // The place is taken: the refresh waits in the backlog.
  EXPECT_FALSE(WaitFor([&] { return owner_.LogLines().size() > 1; }, std::chrono::milliseconds(700)));
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_EQ(next.ReceiveAll(), BuildAnswerRecord("REF", "10.1.2.3", "SUCCESS"));
  EXPECT_THAT(LogText(), HasSubstr("ERR01503 : TCP Server sends file error. : No progress sending within " +
                                    std::to_string(MinConnectionCutOff) + " ms."));
  bool reset = false;
  EXPECT_LT(stalled.ReceiveAll(reset).size(), AnswerRecordSize + document.size());
  EXPECT_TRUE(reset);
  WaitIdle();
  EXPECT_THAT(owner_.LogLines(), ElementsAre(Pair(MsgSendingData, 2), Pair(MsgSendFailed, 5), Pair(MsgReceivingRef, 2),
                                             Pair(MsgRefreshed, 2)));
}

// The service's lines go through the repeated-line limiter too: one fetch at a time
// writes both of its lines, a flood a few of each and a count at the same level.
TEST_F(TcpServerTest, TheServicesLinesOfAFloodAreCountedAtTheirLevel) {
  Start(/*serviceStyle=*/true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Exchange(port_, "XML TALVANEINF\n").size(), AnswerRecordSize);
  WaitIdle();
  EXPECT_EQ(owner_.LogLines().size(), 6u);
  for (int i = 0; i < 60; ++i) Exchange(port_, "XML TALVANEINF\n");
  const auto total = [&](const std::string& text, int level) {
    std::size_t count = 0;
    for (const auto& [line, lineLevel] : owner_.LogLines()) {
      if (lineLevel != level) continue;
      if (line == text) ++count;
      if (line.rfind(text + " (", 0) == 0) count += std::stoul(line.substr(text.size() + 2));
    }
    return count;
  };
  EXPECT_TRUE(WaitFor([&] { return total(MsgSendingData, 2) == 63 && total(MsgSendFailed, 5) == 63; }))
      << owner_.LogLines().size();
  EXPECT_LT(owner_.LogLines().size(), 60u);
}

TEST_F(TcpServerTest, StopDuringATransferResetsTheClient) {
  const std::string document(16 * 1024 * 1024, 's');
  {
    std::ofstream(TodayDocument(), std::ios::binary) << document;
  }
  auto& server = Start(/*serviceStyle=*/true, /*timeout=*/10000);
  Client client(port_, /*receiveBuffer=*/4096);
  client.Send("XML TALVANEINF\n");
  ASSERT_TRUE(WaitFor([&] { return !owner_.LogLines().empty(); }));
  server.Deactivate();
  bool reset = false;
  const std::string received = client.ReceiveAll(reset);
  EXPECT_TRUE(reset);
  EXPECT_LT(received.size(), AnswerRecordSize + document.size());
  EXPECT_THAT(owner_.LogLines(), ElementsAre(Pair(MsgSendingData, 2), Pair(MsgSendFailed, 5)));
}

// A client that goes away in the middle of a transfer (here with a reset) must not take
// the program down with it (sendfile on a broken connection raises SIGPIPE).
TEST_F(TcpServerTest, ClientGoneDuringATransferLeavesTheServerServing) {
  const std::string document(16 * 1024 * 1024, 'g');
  {
    std::ofstream(TodayDocument(), std::ios::binary) << document;
  }
  Start(/*serviceStyle=*/true, /*timeout=*/10000);
  for (int i = 0; i < 3; ++i) {
    auto client = std::make_unique<Client>(port_, /*receiveBuffer=*/4096);
    client->Send("XML TALVANEINF\n");
    ASSERT_TRUE(WaitFor([&] { return owner_.LogLines().size() >= static_cast<std::size_t>(2 * i + 1); }));
    client->Reset();
    ASSERT_TRUE(WaitFor([&] { return owner_.LogLines().size() >= static_cast<std::size_t>(2 * i + 2); }));
  }
  WaitIdle();
  EXPECT_EQ(owner_.LogLines().back(), std::make_pair(std::string(MsgSendFailed), 5));
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
}

// The process runs out of descriptors: the server waits and accepts again once there are
// some, and says in the log why clients waited.
TEST_F(TcpServerTest, AcceptingWaitsOutALackOfDescriptors) {
  Start(/*serviceStyle=*/true);
  // One exchange first: the sanitizers check some calls the first time they see them,
  // and that check itself needs a descriptor.
  ASSERT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
  WaitIdle();  // its descriptor closed too
  // Made before the limit is lowered: connecting needs no further descriptor.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // A new descriptor takes the lowest free number, which must not be below the limit.
  const int lowestFree = ::dup(client);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int failedAccepts = AcceptsWithoutADescriptor.load();
  const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const bool sent = connected && ::send(client, "REF TALVANEINF\n", 15, MSG_NOSIGNAL) == 15;
  const bool refusedMeanwhile = ::dup(client) < 0 && errno == EMFILE;
  // The server tries, fails and backs off while nothing can be opened: the limit stays
  // low until it has failed at least once (waiting opens no descriptor).
  const bool serverFailed = connected && WaitFor([&] { return AcceptsWithoutADescriptor.load() > failedAccepts; });
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(connected && sent);
  EXPECT_TRUE(refusedMeanwhile);
  ASSERT_TRUE(serverFailed) << "the server did not try to accept while no descriptor was free";
  timeval limit{15, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  char buffer[1024];
  for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(client);
  EXPECT_EQ(answer, BuildAnswerRecord("REF", "10.1.2.3", "SUCCESS"));
  // The line is written once accepting works again, on the server's own thread: it may
  // come after the answer, so it is waited for.
  const std::string paused = "ERR01503 : TCP Server sends file error. : Accepting paused: Too many open files";
  EXPECT_TRUE(WaitFor([&] { return LogText().find(paused) != std::string::npos; })) << LogText();
}

// A save replaces today's document by a rename: every fetch gets one version whole.
TEST_F(TcpServerTest, FetchesWhileSavesReplaceTheDocumentGetOneWholeVersion) {
  const std::string versions[] = {std::string(300 * 1024, 'a'), std::string(700 * 1024, 'b')};
  const auto save = [&](const std::string& content) {
    const fs::path next = root_ / "report" / "next.tmp";
    {
      std::ofstream(next, std::ios::binary) << content;
    }
    fs::rename(next, TodayDocument());
  };
  save(versions[0]);
  Start(/*serviceStyle=*/false);
  std::atomic<bool> stop{false};
  std::thread saver([&] {
    for (int i = 1; !stop.load(); ++i) save(versions[i % 2]);
  });
  const std::string record = BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS");
  std::atomic<int> fetched{0};
  std::atomic<int> whole{0};
  std::atomic<int> seenSecond{0};
  // A document replaced from outside is noticed within a second or so: each fetcher goes
  // on past its 25 fetches until some fetch has seen the other version (or a deadline).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<std::thread> fetchers;
  for (int f = 0; f < 4; ++f) {
    fetchers.emplace_back([&] {
      for (int i = 0; i < 25 || (seenSecond.load() == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
        const std::string answer = Exchange(port_, "XML TALVANEINF\n");
        ++fetched;
        if (answer == record + versions[0] || answer == record + versions[1]) ++whole;
        if (answer == record + versions[1]) ++seenSecond;
      }
    });
  }
  for (auto& fetcher : fetchers) fetcher.join();
  stop = true;
  saver.join();
  EXPECT_GE(fetched.load(), 100);
  EXPECT_EQ(whole.load(), fetched.load());
  EXPECT_GT(seenSecond.load(), 0);  // the saves did happen while fetching
}

// A crowd of clients that each end their stream before their line: a few lines each
// second and a count of the rest, and every failure accounted for. (The clients keep their
// sockets until then: one closed before the server looked at its owner would be refused
// unread.)
TEST_F(TcpServerTest, RepeatedErrorLinesAreCountedRatherThanEachWritten) {
  Start(/*serviceStyle=*/false);
  const int clients = 100;
  std::vector<std::unique_ptr<Client>> crowd;
  for (int i = 0; i < clients; ++i) {
    crowd.push_back(std::make_unique<Client>(port_));
    crowd.back()->Send("XML");
    crowd.back()->EndSending();
  }
  const std::string text = "ERR01503 : TCP Server sends file error. : Connection closed gracefully.";
  int written = 0;
  int suppressed = 0;
  EXPECT_TRUE(WaitFor([&] { return LinesAccountFor(text, clients, written, suppressed); }))
      << written << " written, " << suppressed << " suppressed\n" << LogText();
  crowd.clear();
  EXPECT_GT(suppressed, 0);
  EXPECT_LT(written, clients);
  // The status bar shows the lines written, not one text per failing client.
  WaitIdle();
  owner_.RunPending();
  EXPECT_EQ(owner_.statusTexts, std::vector<std::string>(static_cast<std::size_t>(written), ErrTcpServerSend));
}

// A peer the filter does not name gets not a byte: its connection is reset as soon as it
// is accepted, its request is never read, and a flood of such peers writes a few lines a
// second and a count. Peers the filter names are served as before.
TEST_F(TcpServerTest, APeerOutsideTheAllowedServersIsClosedWithoutAnAnswer) {
  auto& server = Start(/*serviceStyle=*/true);
  server.SetPeerFilter(PeerFilterFromSetting("inventory.example, 192.0.2.0/24, 2001:db8::1"));
  EXPECT_THAT(LogText(), HasSubstr("[WARMING] AllowedServers: \"inventory.example\" is neither an address nor a "
                                   "CIDR range; it lets no peer in.\r\n"));
  const int clients = 100;
  for (int i = 0; i < clients; ++i) {
    std::optional<Client> connected;
    try {
      connected.emplace(port_);
    } catch (const std::runtime_error& e) {
      // On a busy machine the server's reset can reach the client before its connect()
      // returns: refused all the same.
      EXPECT_THAT(e.what(), HasSubstr(std::strerror(ECONNRESET))) << i;
      continue;
    }
    Client& client = *connected;
    // Half of them ask for a refresh. The others only listen, so that the reset reaches
    // their read (a send that meets it would take the error away).
    if (i % 2 == 0) client.Send("REF TALVANEINF\n");
    bool reset = false;
    EXPECT_EQ(client.ReceiveAll(reset), "") << i;
    if (i % 2 == 1) {
      EXPECT_TRUE(reset) << i;
    }
  }
  int written = 0;
  int suppressed = 0;
  EXPECT_TRUE(WaitFor([&] {
    return LinesAccountFor(PeerRefusedText, clients, written, suppressed, Names("A connection from outside "
                                                                               "AllowedServers was refused: 127.0.0.1."));
  })) << written << " written, " << suppressed << " suppressed\n" << LogText();
  EXPECT_GT(suppressed, 0);
  WaitIdle();
  owner_.RunPending();
  EXPECT_EQ(owner_.refreshes, 0);
  EXPECT_TRUE(owner_.LogLines().empty());  // no request was read

  // The loopback named: served from the next connection on.
  server.SetPeerFilter(PeerFilterFromSetting("192.0.2.1, 127.0.0.0/8"));
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n"), BuildAnswerRecord("REF", "10.1.2.3", "SUCCESS"));
  server.SetPeerFilter(PeerFilterFromSetting(""));
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n").size(), AnswerRecordSize);
}

// ---- Loopback peers by their owner

// Sends `request` to 127.0.0.1:port from `source` over a socket that belongs to `owner`
// (the kernel gives a socket the file-system uid of the thread that makes it, which
// setfsuid changes for this thread alone) and returns every byte until the server closes;
// "" too when the server's reset reached the connect.
std::string AskAs(uid_t owner, int port, const std::string& request, const std::string& source = "127.0.0.1") {
  ::setfsuid(owner);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::setfsuid(::geteuid());
  if (fd < 0) throw std::runtime_error(std::strerror(errno));
  const timeval limit{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &address.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("bind " + source + ": " + std::strerror(errno));
  }
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  std::string received;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    if (errno == EAGAIN) ADD_FAILURE() << "the server stayed silent";
  } else {
    EXPECT_EQ(errno, ECONNRESET) << std::strerror(errno);
  }
  ::close(fd);
  return received;
}

// A loopback peer whose socket belongs to another account gets not a byte, for a fetch
// or a refresh, whatever AllowedServers says (an empty list included), and its request is
// never read; a flood of them from many addresses writes a few lines, each naming its
// peer and owner, and a count. Root is served all the while, and the other account is
// once the day-document folder is given to its group.
TEST_F(TcpServerTest, ALoopbackPeerOfAnotherAccountIsServedOnlyInTheFoldersGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: no socket of another account can be made";
  const passwd* nobody = ::getpwuid(65534);
  if (!nobody) GTEST_SKIP() << "no account of uid 65534";
  const gid_t nobodyGroup = nobody->pw_gid;
  ASSERT_EQ(::chown((root_ / "report").c_str(), static_cast<uid_t>(-1), 0), 0);
  auto& server = Start(/*serviceStyle=*/true);
  const std::string fetch = BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS");
  const std::string refresh = BuildAnswerRecord("REF", "10.1.2.3", "SUCCESS");
  int clients = 0;
  for (const char* list : {"127.0.0.0/8, ::1", ""}) {
    SCOPED_TRACE(list);
    server.SetPeerFilter(PeerFilterFromSetting(list));
    for (int i = 0; i < 30; ++i, ++clients) {
      const std::string source = "127.0.0." + std::to_string(2 + i);
      EXPECT_EQ(AskAs(65534, port_, i % 2 ? "XML TALVANEINF\n" : "REF TALVANEINF\n", source), "") << source;
    }
    EXPECT_EQ(AskAs(0, port_, "XML TALVANEINF\n"), fetch);
  }
  int written = 0;
  int suppressed = 0;
  const std::regex named(R"(\] A connection from a local account was refused: 127\.0\.0\.(\d+), uid 65534\.\r$)");
  EXPECT_TRUE(WaitFor([&] {
    return LinesAccountFor(LocalPeerRefusedText, clients, written, suppressed,
                           [&](const std::string& line) { return std::regex_search(line, named); });
  })) << written << " written, " << suppressed << " suppressed\n" << LogText();
  EXPECT_GT(suppressed, 0);
  WaitIdle();
  owner_.RunPending();
  EXPECT_EQ(owner_.refreshes, 0);
  // The root fetches' lines alone: no refused request was read.
  for (const auto& [text, level] : owner_.LogLines()) EXPECT_THAT(text, Not(HasSubstr("Ref"))) << text;

  // The folder given to the group of the account: served once the rule looks again.
  ASSERT_EQ(::chown((root_ / "report").c_str(), static_cast<uid_t>(-1), nobodyGroup), 0);
  EXPECT_TRUE(WaitFor([&] { return AskAs(65534, port_, "REF TALVANEINF\n") == refresh; }));
  EXPECT_EQ(AskAs(65534, port_, "XML TALVANEINF\n"), fetch);
  owner_.RunPending();
  EXPECT_GE(owner_.refreshes, 1);
}

// ---- IPv4 and IPv6 on one socket

// True when this machine's loopback has its IPv6 address.
bool HasIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// The answer a peer of `address` gets to a fetch: the record alone (there is no document
// today), or "" when the server refuses it (also when its reset reached the client before
// its connect() returned, as on a busy machine).
std::string FetchFrom(const std::string& address, int port) {
  Client client(address, port);
  if (!client.Connected()) {
    EXPECT_EQ(client.Error(), ECONNRESET) << address << ": " << std::strerror(client.Error());
    return "";
  }
  client.Send("XML TALVANEINF\n");
  bool reset = false;
  return client.ReceiveAll(reset);
}

// The default server listens on every address of both families at one port: a peer of
// ::1 and one of 127.0.0.1 are both served, no IPv4-only line is written, and the port is
// the server's on both families.
TEST_F(TcpServerTest, TheDefaultServerServesIpv6AndIpv4PeersOnOnePort) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine's loopback has no IPv6 address (::1)";
  Start(/*serviceStyle=*/true, 5000, /*bindAddress=*/nullptr);
  for (const char* address : {"::1", "127.0.0.1"}) {
    SCOPED_TRACE(address);
    Client client(address, port_);
    ASSERT_TRUE(client.Connected()) << std::strerror(client.Error());
    client.Send("XML TALVANEINF\n");
    bool reset = false;
    EXPECT_EQ(client.ReceiveAll(reset), BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS"));
    EXPECT_FALSE(reset);
  }
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n"), BuildAnswerRecord("REF", "10.1.2.3", "SUCCESS"));
  EXPECT_THAT(LogText(), Not(HasSubstr("IPv4 only")));
  for (const char* other : {"127.0.0.1", "0.0.0.0", "::1", "::"}) {
    TInventoryTcpServer second(TInventoryServerHooks{});
    second.SetBindAddress(other);
    second.SetDefaultPort(port_);
    EXPECT_THROW(second.Activate(), std::runtime_error) << other;
  }
}

// On the dual-stack socket an IPv4 peer arrives as ::ffff:127.0.0.1. It is matched as the
// IPv4 address it is (IPv4 entries and mapped ranges of /96 or longer let it in), never by
// an IPv6 range; the IPv6 peer ::1 only by IPv6 entries.
TEST_F(TcpServerTest, TheDualStackServerMatchesAMappedPeerAsItsIpv4Address) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine's loopback has no IPv6 address (::1)";
  struct Case {
    const char* list;
    bool ipv4;  // 127.0.0.1, arriving mapped
    bool ipv6;  // ::1
  };
  const Case cases[] = {
      {"127.0.0.1, ::1", true, true},  // the default
      {"127.0.0.1", true, false},
      {"127.0.0.0/8", true, false},
      {"0.0.0.0/0", true, false},
      {"::1", false, true},
      {"::ffff:127.0.0.1", true, false},
      {"::ffff:0:0/96", true, false},
      {"::ffff:127.0.0.0/104", true, false},
      {"::ffff:10.0.0.0/104", false, false},
      {"::ffff:0:0/97", true, false},         // 0.0.0.0/1 holds 127.0.0.1
      {"::ffff:128.0.0.0/97", false, false},  // 128.0.0.0/1 does not
      {"::ffff:0:0/95", false, false},        // an IPv6 range: no IPv4 peer
      {"::/0", false, true},
      {"::127.0.0.1", false, false},  // IPv4-compatible, not mapped: another address
  };
  auto& server = Start(/*serviceStyle=*/true, 5000, /*bindAddress=*/nullptr);
  const std::string record = BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    server.SetPeerFilter(TPeerFilter::Parse(c.list));
    EXPECT_EQ(FetchFrom("127.0.0.1", port_), c.ipv4 ? record : "");
    EXPECT_EQ(FetchFrom("::1", port_), c.ipv6 ? record : "");
  }
}

// AllowedServers naming 127.0.0.1 alone: a peer of ::1 gets not a byte, whether it asks or
// only listens, and its connection ends (with a reset for one that only listens); its
// request is never read. The IPv4 peer is served on the same socket.
TEST_F(TcpServerTest, ARefusedIpv6PeerGetsNothingAndItsConnectionCloses) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine's loopback has no IPv6 address (::1)";
  auto& server = Start(/*serviceStyle=*/true, 5000, /*bindAddress=*/nullptr);
  server.SetPeerFilter(PeerFilterFromSetting("127.0.0.1"));
  const int clients = 10;
  for (int i = 0; i < clients; ++i) {
    Client client("::1", port_);
    if (!client.Connected()) {
      EXPECT_EQ(client.Error(), ECONNRESET) << i << ": " << std::strerror(client.Error());
      continue;
    }
    if (i % 2 == 0) client.Send("REF TALVANEINF\n");
    bool reset = false;
    EXPECT_EQ(client.ReceiveAll(reset), "") << i;
    if (i % 2 == 1) {
      EXPECT_TRUE(reset) << i;
    }
  }
  int written = 0;
  int suppressed = 0;
  EXPECT_TRUE(WaitFor([&] {
    return LinesAccountFor(PeerRefusedText, clients, written, suppressed,
                           Names("A connection from outside AllowedServers was refused: ::1."));
  })) << written << " written, " << suppressed << " suppressed\n" << LogText();
  WaitIdle();
  owner_.RunPending();
  EXPECT_EQ(owner_.refreshes, 0);
  EXPECT_TRUE(owner_.LogLines().empty());  // no request was read
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n"), BuildAnswerRecord("REF", "10.1.2.3", "SUCCESS"));
  owner_.RunPending();
  EXPECT_EQ(owner_.refreshes, 1);
}

// An IPv6 range wide enough to span the mapped block reads as if it let IPv4 peers in; it
// does not, and the log says so at once. Ranges that do not span it are not named.
TEST_F(TcpServerTest, AnIpv6RangeSpanningTheMappedBlockIsNamedInTheLog) {
  PeerFilterFromSetting("::/0, 2001:db8::/32, ::ffff:0:0/95, ::ffff:0:0/96, ::1, ::/64");
  const std::string log = LogText();
  for (const char* wide : {"::/0", "::ffff:0:0/95", "::/64"}) {
    EXPECT_THAT(log, HasSubstr(std::string("[WARMING] AllowedServers: \"") + wide +
                               "\" is an IPv6 range; it lets no IPv4 peer in (name those by their IPv4 addresses "
                               "or ranges).\r\n"));
  }
  for (const char* other : {"\"2001:db8::/32\"", "\"::ffff:0:0/96\"", "\"::1\""}) {
    EXPECT_THAT(log, Not(HasSubstr(other)));
  }
}

// Runs `body` on a thread of its own on which, as on every thread it starts, this machine
// has no IPv6: an IPv6 socket cannot be made (EAFNOSUPPORT), as on a kernel without IPv6.
// "" when it ran, else why the system did not allow it; what `body` threw in `thrown`.
std::string RunWithoutIpv6(const std::function<void()>& body, std::string& thrown) {
  std::string failure;
  std::thread thread([&] {
    constexpr std::uint32_t argument = offsetof(seccomp_data, args[0])
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                                       + 4  // the low half of the 64-bit argument
#endif
        ;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      failure = std::string("cannot take IPv6 away from a thread (seccomp): ") + std::strerror(errno);
      return;
    }
    try {
      body();
    } catch (const std::exception& e) {
      thrown = e.what();
    }
  });
  thread.join();
  return failure;
}

// Without IPv6 the default server listens on every IPv4 address instead, and says so; an
// address set by the owner is used as given, without that fallback.
TEST_F(TcpServerTest, WithoutIpv6TheDefaultServerListensOnIpv4AndSaysSo) {
  bool noIpv6Socket = false;
  bool explicitFailed = false;
  std::string explicitFailure;
  std::string thrown;
  const std::string failure = RunWithoutIpv6([&] {
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    noIpv6Socket = probe < 0 && errno == EAFNOSUPPORT;
    if (probe >= 0) ::close(probe);
    Start(/*serviceStyle=*/true, 5000, /*bindAddress=*/nullptr);
    TInventoryTcpServer explicitServer(TInventoryServerHooks{});
    explicitServer.SetBindAddress("::");
    explicitServer.SetDefaultPort(0);
    try {
      explicitServer.Activate();
    } catch (const std::runtime_error& e) {
      explicitFailed = true;
      explicitFailure = e.what();
    }
  }, thrown);
  if (!failure.empty()) GTEST_SKIP() << failure;
  ASSERT_EQ(thrown, "");
  ASSERT_TRUE(noIpv6Socket);
  EXPECT_TRUE(explicitFailed);
  EXPECT_THAT(explicitFailure, HasSubstr(std::strerror(EAFNOSUPPORT)));

  ASSERT_TRUE(server_->Active());
  EXPECT_GT(port_, 0);
  EXPECT_THAT(LogText(), HasSubstr("[INFO] The inventory server listens on IPv4 only: this machine has no IPv6 (" +
                                   std::string(std::strerror(EAFNOSUPPORT)) + ").\r\n"));
  EXPECT_EQ(Exchange(port_, "XML TALVANEINF\n"), BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS"));
  if (HasIpv6Loopback()) {
    // Nothing of the server's listens on IPv6.
    Client client("::1", port_);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.Error(), ECONNREFUSED) << std::strerror(client.Error());
  }
  // Every IPv4 address, not the loopback alone: a bind of another IPv4 address of the
  // port meets the server's.
  TInventoryTcpServer second(TInventoryServerHooks{});
  second.SetBindAddress("127.0.0.2");
  second.SetDefaultPort(port_);
  EXPECT_THROW(second.Activate(), std::runtime_error);
  server_->Deactivate();
}

// A crowd of clients from one address that ask for the document and then take it at a
// crawl (here: not at all, with the smallest receive buffer) holds at most half the
// places: the rest of the crowd is closed with a reset and a line naming the address,
// and a client from another address fetches the whole document while the crowd still
// holds its connections.
TEST_F(TcpServerTest, SlowReadersFromOneAddressCannotHoldEveryPlace) {
  const std::string document(256 * 1024, 'c');
  {
    std::ofstream(TodayDocument(), std::ios::binary) << document;
  }
  // The crowd's connections would last the longest cut-off, a minute.
  auto& server = Start(/*serviceStyle=*/true, /*timeout=*/MaxConnectionCutOff);
  constexpr std::size_t Places = 8;
  server.SetMaxConnections(Places);
  std::vector<std::unique_ptr<Client>> crowd;
  for (std::size_t i = 0; i < Places; ++i) {
    crowd.push_back(std::make_unique<Client>(port_, /*receiveBuffer=*/1, "127.0.0.2"));
    crowd.back()->Send("XML TALVANEINF\n");
  }
  const std::string refused =
      "A connection from 127.0.0.2 was refused: that address holds its share of the connections already.";
  const auto named = [&](const std::string& line) { return line.find(refused) != std::string::npos; };
  int written = 0;
  int suppressed = 0;
  ASSERT_TRUE(WaitFor([&] { return LinesAccountFor(PeerShareRefusedText, Places / 2, written, suppressed, named); }))
      << written << " written, " << suppressed << " suppressed\n"
      << LogText();
  EXPECT_EQ(server.ConnectionCount(), Places / 2);
  // Those refused were reset before a byte of answer; those held have their answer's start.
  std::size_t reset = 0;
  std::size_t answered = 0;
  for (const auto& client : crowd) {
    char byte = 0;
    ASSERT_TRUE(WaitFor([&] {
      const ssize_t n = ::recv(client->Fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
      if (n < 0 && errno == ECONNRESET) ++reset;
      if (n > 0) ++answered;
      return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }));
  }
  EXPECT_EQ(reset, Places / 2);
  EXPECT_EQ(answered, Places / 2);

  EXPECT_EQ(Exchange(port_, "XML TALVANEINF\n"), BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS") + document);
  // The crowd's held connections were not what let the fetch in.
  EXPECT_GE(server.ConnectionCount(), Places / 2);
}

// An answer the client takes slower than the rate over the window is cut with a reset;
// one taken at a steady pace well above it comes whole, though it lasts several windows.
// Here the window is 500 ms and the rate 64 KB/s in place of 30 s and 1 KB/s.
TEST_F(TcpServerTest, AnAnswerTakenBelowTheRateIsCutAndOneAtAPaceIsNot) {
  std::string document;
  while (document.size() < 1024 * 1024) document += "<Item>" + std::to_string(document.size()) + "</Item>";
  {
    std::ofstream(TodayDocument(), std::ios::binary) << document;
  }
  auto& server = Start(/*serviceStyle=*/true);
  server.SetSlowAnswerRule(std::chrono::milliseconds(500), 64 * 1024);
  struct TReader {
    const char* name;
    int receiveBuffer;
    std::size_t chunk;                // bytes read at a time,
    std::chrono::milliseconds pause;  // then a pause
    bool cut;
    std::string received;
    bool reset = false;
  };
  TReader readers[] = {
      {"10 KB/s", 2048, 512, std::chrono::milliseconds(50), true, {}, false},
      {"640 KB/s", 16 * 1024, 32 * 1024, std::chrono::milliseconds(50), false, {}, false},
  };
  std::vector<std::thread> threads;
  for (TReader& reader : readers) {
    threads.emplace_back([&reader, port = port_] {
      Client client(port, reader.receiveBuffer);
      client.Send("XML TALVANEINF\n");
      std::vector<char> buffer(reader.chunk);
      // At 10 KB/s the whole answer would take some 100 s: the slow reader gives up
      // long before.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::recv(client.Fd(), buffer.data(), buffer.size(), 0);
        if (n == 0) return;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          reader.reset = errno == ECONNRESET;
          return;
        }
        reader.received.append(buffer.data(), static_cast<std::size_t>(n));
        std::this_thread::sleep_for(reader.pause);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string whole = BuildAnswerRecord("XML", "10.1.2.3", "SUCCESS") + document;
  for (const TReader& reader : readers) {
    EXPECT_EQ(reader.reset, reader.cut) << reader.name;
    EXPECT_EQ(reader.received == whole, !reader.cut) << reader.name << ": " << reader.received.size() << " bytes";
  }
  EXPECT_THAT(LogText(), HasSubstr("ERR01503 : TCP Server sends file error. : The client took less than 65536 bytes "
                                   "a second over 500 ms."));
  WaitIdle();
}

// Out of memory while a connection is answered: the connection ends with a reset and a
// fixed line (written while every allocation of the server's threads still fails, so
// the line and the close must need none), and the next client is served.
TEST_F(TcpServerTest, OutOfMemoryOnAConnectionEndsItAndTheServerGoesOn) {
  WriteLog("The log is open.", LogLevelInfo);
  server_ = std::make_unique<TInventoryTcpServer>(owner_.Hooks(/*serviceStyle=*/true));
  server_->SetBindAddress("127.0.0.1");
  server_->SetDefaultPort(0);
  server_->SetThreadStarter(test_support::StartMarkedThread);
  std::atomic<int> answers{0};
  // The first answer finds memory gone, and it stays gone until the test gives it back.
  server_->SetAnswerHookForTesting([&answers] {
    if (answers++ > 0) return;
    test_support::FailMarkedThreads(true);
    throw std::bad_alloc();
  });
  server_->Activate();
  port_ = server_->BoundPort();
  struct TGiveBack {
    ~TGiveBack() { test_support::FailMarkedThreads(false); }
  } giveBack;
  Client failed(port_);
  failed.Send("XML TALVANEINF\n");
  bool reset = false;
  EXPECT_EQ(failed.ReceiveAll(reset), "");
  EXPECT_TRUE(reset);
  EXPECT_TRUE(WaitFor([&] { return LogText().find(ConnectionOutOfMemoryText) != std::string::npos; })) << LogText();
  WaitIdle();  // its place given back
  test_support::FailMarkedThreads(false);
  EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n"), BuildAnswerRecord("REF", "10.1.2.3", "SUCCESS"));
  WaitIdle();
  EXPECT_EQ(answers.load(), 2);
}

// Out of memory on every thread of the server while clients arrive: each is closed, a
// fixed line says why, no place is lost, and once memory is back the server accepts and
// serves again as before.
TEST_F(TcpServerTest, OutOfMemoryWhileAcceptingLeavesTheServerServing) {
  WriteLog("The log is open.", LogLevelInfo);
  server_ = std::make_unique<TInventoryTcpServer>(owner_.Hooks(/*serviceStyle=*/true));
  server_->SetBindAddress("127.0.0.1");
  server_->SetDefaultPort(0);
  server_->SetThreadStarter(test_support::StartMarkedThread);
  server_->Activate();
  port_ = server_->BoundPort();
  struct TGiveBack {
    ~TGiveBack() { test_support::FailMarkedThreads(false); }
  } giveBack;
  const int refusedBefore = test_support::RefusedAllocations();
  test_support::FailMarkedThreads(true);
  for (int i = 0; i < 6; ++i) {
    Client client(port_);
    client.Send("REF TALVANEINF\n");
    bool reset = false;
    EXPECT_EQ(client.ReceiveAll(reset), "") << i;
  }
  EXPECT_GT(test_support::RefusedAllocations(), refusedBefore);
  EXPECT_TRUE(WaitFor([&] {
    const std::string log = LogText();
    return log.find(ConnectionOutOfMemoryText) != std::string::npos ||
           log.find(LoopOutOfMemoryText) != std::string::npos;
  })) << LogText();
  WaitIdle();
  test_support::FailMarkedThreads(false);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Exchange(port_, "REF TALVANEINF\n"), BuildAnswerRecord("REF", "10.1.2.3", "SUCCESS")) << i;
  }
  WaitIdle();
}

std::size_t ThreadsOfThisProcess() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A port no one listens on now.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// True when this process can listen on `port` of 127.0.0.1 itself: nothing holds it.
bool PortIsFree(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free =
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return free;
}

// The system refuses the k-th loop's thread (a limit on tasks): the activation fails,
// the threads already made end, the port is let go, and the server is inactive, so that
// a stop returns at once and a later activation (the retry) starts it whole.
TEST_F(TcpServerTest, AStartWhoseThreadIsRefusedLeavesNothingRunning) {
  std::atomic<std::size_t> made{0};
  std::atomic<std::size_t> refuseAt{~std::size_t{0}};
  const TThreadStarter starter = [&](std::function<void()> body) {
    if (made.load() == refuseAt.load()) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    ++made;
    return std::thread(std::move(body));
  };
  const int port = FreeLoopbackPort();
  server_ = std::make_unique<TInventoryTcpServer>(owner_.Hooks(/*serviceStyle=*/true));
  server_->SetBindAddress("127.0.0.1");
  server_->SetDefaultPort(port);
  server_->SetTerminateWaitTime(20000);
  server_->SetThreadStarter(starter);
  // How many loops a start makes.
  server_->Activate();
  const std::size_t loops = made.load();
  ASSERT_GE(loops, 2u);
  server_->Deactivate();

  const std::size_t threadsBefore = ThreadsOfThisProcess();
  for (const std::size_t k : {std::size_t{0}, std::size_t{1}, loops - 1}) {
    SCOPED_TRACE(k);
    made = 0;
    refuseAt = k;
    try {
      server_->Activate();
      ADD_FAILURE() << "the start went on without its thread";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::strerror(EAGAIN)));
    }
    EXPECT_FALSE(server_->Active());
    EXPECT_EQ(server_->BoundPort(), 0);
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
    EXPECT_TRUE(PortIsFree(port));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(server_->Deactivate());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  // The retry finds the threads it needs.
  refuseAt = ~std::size_t{0};
  server_->Activate();
  EXPECT_TRUE(server_->Active());
  EXPECT_EQ(server_->BoundPort(), port);
  EXPECT_EQ(Exchange(port, "REF TALVANEINF\n"), BuildAnswerRecord("REF", "10.1.2.3", "SUCCESS"));
  WaitIdle();
}

// Only a missing IPv6 turns the dual-stack listener into an IPv4 one; whatever else fails
// (the port in use, no permission) fails the activation, as it would on IPv4.
TEST(ListensOnIpv4Instead, OnlyWhenTheMachineHasNoIpv6) {
  const std::pair<int, bool> cases[] = {
      {EAFNOSUPPORT, true}, {EADDRNOTAVAIL, true}, {EADDRINUSE, false},      {EACCES, false},
      {EPERM, false},       {EINVAL, false},       {EPROTONOSUPPORT, false}, {0, false},
  };
  for (const auto& [error, fallsBack] : cases) {
    SCOPED_TRACE(std::strerror(error));
    // Asio throws the system's numbers in a category of its own.
    EXPECT_EQ(ListensOnIpv4Instead(std::error_code(error, asio::error::get_system_category())), fallsBack);
    EXPECT_EQ(ListensOnIpv4Instead(std::error_code(error, std::system_category())), fallsBack);
    EXPECT_EQ(ListensOnIpv4Instead(std::error_code(error, std::generic_category())), fallsBack);
  }
  EXPECT_TRUE(ListensOnIpv4Instead(asio::error::address_family_not_supported));
  EXPECT_FALSE(ListensOnIpv4Instead(asio::error::address_in_use));
  // The same number in another category is something else.
  EXPECT_FALSE(ListensOnIpv4Instead(std::error_code(EAFNOSUPPORT, std::future_category())));
  EXPECT_FALSE(ListensOnIpv4Instead(std::error_code(EAFNOSUPPORT, asio::error::get_misc_category())));
}

}  // namespace
}  // namespace tallyvane
