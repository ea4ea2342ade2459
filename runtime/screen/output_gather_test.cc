// The gathering of a descriptor's output: what is written between Begin()
// and End() arrives as one write() (a SEQPACKET socket keeps each write a
// record of its own, so the records count the writes), whole and in order,
// and nothing of one update leaks into the next.
#include "runtime/screen/output_gather.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace hinv::rt {
namespace {

class Records {
 public:
  Records() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0);
    const int size = 1 << 20;
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fds_[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  ~Records() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int writer() const { return fds_[0]; }
  // The records written so far, one per write().
  std::vector<std::string> Take() {
    std::vector<std::string> got;
    std::vector<char> buf(1 << 20);
    for (;;) {
      const ssize_t n = recv(fds_[1], buf.data(), buf.size(), MSG_DONTWAIT);
      if (n <= 0) return got;
      got.emplace_back(buf.data(), static_cast<size_t>(n));
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

void Put(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
}

TEST(OutputGatherTest, AnUpdateArrivesAsOneWriteAndNothingLeaksIntoTheNext) {
  Records records;
  OutputGather gather(records.writer());
  ASSERT_TRUE(gather.ok());
  Put(records.writer(), "before");  // not gathering: straight through

  gather.Begin();
  std::string whole;
  for (int i = 0; i < 200; ++i) {
    const std::string piece =
        "\x1b[" + std::to_string(i) + ";1Hcell" + std::to_string(i);
    Put(records.writer(), piece);
    whole += piece;
  }
  EXPECT_EQ(gather.End(), whole.size());

  gather.Begin();  // a smaller update: no bytes of the one before
  Put(records.writer(), "ab");
  Put(records.writer(), "c");
  gather.End();

  gather.Begin();  // an update that writes nothing sends nothing
  EXPECT_EQ(gather.End(), 0u);
  Put(records.writer(), "after");

  EXPECT_EQ(records.Take(),
            (std::vector<std::string>{"before", whole, "abc", "after"}));
}

// An update larger than the descriptor takes at once reaches it whole, in
// as many writes as the kernel needs, even on a descriptor that does not
// block.
TEST(OutputGatherTest, ALargeUpdateReachesASlowReaderWhole) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
  std::string sent;
  for (int i = 0; sent.size() < 1000000; ++i) sent += std::to_string(i) + ",";
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  });
  {
    OutputGather gather(p[1]);
    ASSERT_TRUE(gather.ok());
    gather.Begin();
    for (size_t at = 0; at < sent.size(); at += 1000)
      Put(p[1], sent.substr(at, 1000));
    gather.End();
  }
  close(p[1]);
  reader.join();
  close(p[0]);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

volatile std::sig_atomic_t terminations = 0;
void CountTermination(int) { terminations = terminations + 1; }

// A termination request during an update is taken up once the descriptor is
// back, so its handler can restore the terminal; a handler of another signal
// puts the descriptor back itself, and what it writes then goes straight
// out.
TEST(OutputGatherTest, SignalsMeetTheRealDescriptor) {
  Records records;
  OutputGather gather(records.writer());
  ASSERT_TRUE(gather.ok());
  auto* old = std::signal(SIGTERM, CountTermination);
  terminations = 0;
  gather.Begin();
  Put(records.writer(), "update");
  std::raise(SIGTERM);
  EXPECT_EQ(terminations, 0);
  gather.End();
  EXPECT_EQ(terminations, 1);
  std::signal(SIGTERM, old);

  gather.Begin();
  Put(records.writer(), "half an update");
  gather.PutBackFromSignal();
  Put(records.writer(), "restore");
  EXPECT_EQ(gather.End(), 0u);
  EXPECT_EQ(records.Take(), (std::vector<std::string>{"update", "restore"}));
  sigset_t held;
  sigprocmask(SIG_SETMASK, nullptr, &held);
  EXPECT_FALSE(sigismember(&held, SIGTERM)) << "still held after End()";
}

}  // namespace
}  // namespace hinv::rt
