#include "runtime/screen/frame_pacer.h"

#include <gtest/gtest.h>

namespace hinv::rt {
namespace {

int64_t fake_now = 0;
int64_t readings = 0;
int64_t FakeNow() {
  ++readings;
  return fake_now;
}

class FramePacerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_now = 0;
    readings = 0;
    FramePacer::SetClock(&FakeNow);
  }
  void TearDown() override { FramePacer::SetClock(nullptr); }
};

// Runs units of work of a fixed cost; returns the frames that were due.
int Work(FramePacer& pacer, int units, int64_t nanos_each) {
  int frames = 0;
  for (int i = 0; i < units; ++i) {
    fake_now += nanos_each;
    if (pacer.Tick()) ++frames;
  }
  return frames;
}

TEST_F(FramePacerTest, ReadsTheClockOncePerStrideAndKeepsTheFrameRate) {
  for (int64_t each : {int64_t{50}, int64_t{2'000}, int64_t{400'000}}) {
    SCOPED_TRACE(each);
    readings = 0;
    FramePacer pacer;
    // Ten seconds of work.
    const int units = static_cast<int>(10'000'000'000 / each);
    readings = 0;
    int frames = Work(pacer, units, each);
    // About 30 frames a second, none closer than a frame apart.
    EXPECT_LE(frames, int64_t{10'000'000'000} / FramePacer::kFrameNanos);
    EXPECT_GE(frames, 250);
    // A few readings per frame, not one per unit.
    EXPECT_LE(readings, 10 * frames + 40);
  }
}

TEST_F(FramePacerTest, ShortensTheStrideWhenTheWorkSlowsDown) {
  FramePacer pacer;
  Work(pacer, 1'000'000, 100);  // fast: a long stride
  const int64_t fast_stride = pacer.stride();
  ASSERT_GT(fast_stride, 1000);
  // Each unit now takes a frame: within two strides the clock is read at
  // every unit, and every unit is a frame.
  Work(pacer, static_cast<int>(2 * fast_stride), FramePacer::kFrameNanos);
  EXPECT_EQ(pacer.stride(), 1);
  EXPECT_EQ(Work(pacer, 10, FramePacer::kFrameNanos), 10);
}

TEST_F(FramePacerTest, AStoppedClockDoublesTheStrideUpToItsBound) {
  FramePacer pacer;
  EXPECT_EQ(Work(pacer, 10'000'000, 0), 0);
  EXPECT_EQ(pacer.stride(), FramePacer::kMaxStride);
}

}  // namespace
}  // namespace hinv::rt
