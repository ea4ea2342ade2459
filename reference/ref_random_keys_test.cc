// Random keys on every reference browse in every mode, with the forms, the
// look-ups and the calendar they open: no crash, and the reject key and Esc
// always get the user out.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "reference/procedures.h"
#include "reference/test_fixture.h"
#include "runtime/screen/keyboard.h"

namespace hinv::ref {
namespace {

using testing::DumpScreen;
using testing::ReferenceTest;

class RandomKeysTest : public ReferenceTest {};

TEST_F(RandomKeysTest, EveryBrowseSurvivesAndCanBeLeft) {
  AddLocation("Kitchen", 1);
  AddLocation("Hall", 2);
  AddOwner("Ann", 1);
  AddCover("Contents", 3);
  AddInsurer("Acme", 1);
  AddPolicy({.number = "P1", .insurer = 1, .cover = 3, .sum_insured = 100});

  const int keys[] = {rt::kEnter,
                      rt::kEnter,
                      rt::kIns,
                      rt::kDel,
                      rt::kUp,
                      rt::kDown,
                      rt::kPgUp,
                      rt::kPgDn,
                      rt::kCtrlPgUp,
                      rt::kCtrlPgDn,
                      rt::kAcceptKey,
                      rt::kDateKey,
                      rt::kTimeKey,
                      rt::kDateTimeKey,
                      rt::kCalendarKey,
                      rt::kBackspace,
                      rt::kLeft,
                      rt::kRight,
                      rt::kHome,
                      rt::kEnd,
                      rt::kCtrlHome,
                      rt::kTab,
                      'a',
                      'K',
                      'z',
                      '1',
                      '5',
                      '.',
                      ' ',
                      '/'};
  void (*const browses[])() = {UPDATE_ROOM, UPDATE_OWNER, UPDATE_INS,
                               UPDATE_INSUR, UPDATE_POL};
  const uint8_t modes[] = {data::kMaintain, data::kLookUp, data::kPick};

  for (unsigned seed = 1; seed <= 1500; ++seed) {
    std::mt19937 rng(seed);
    std::vector<int> script;
    const int n = 50 + static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) {
      // Leaving keys now and then, so that the walk gets deep.
      const unsigned r = rng();
      if (r % 64 == 0) {
        script.push_back(r % 128 == 0 ? rt::kRejectKey : rt::kEsc);
      } else {
        script.push_back(keys[r % std::size(keys)]);
      }
    }
    while (rt::TakeWaitingKey() != 0) {
    }
    Keys(script);
    // Then reject, reject, Esc, ...: the reject key leaves forms and lists,
    // Esc the calendar.
    int tail = 0;
    term().OnExhausted([&] {
      if (++tail > 300) {
        ADD_FAILURE() << "seed " << seed << " does not end\n" << DumpScreen();
        term().OnExhausted(nullptr);
        return;
      }
      term().Push({tail % 3 ? int(rt::kRejectKey) : int(rt::kEsc)});
    });
    data::G.ACTION = modes[seed % 3];
    browses[seed % 5]();
    term().OnExhausted(nullptr);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace hinv::ref
