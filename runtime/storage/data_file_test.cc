/*
 * Exercises DataFile on files in a temporary directory: records are added, changed, deleted,
 * walked by key or in slot order, and read again after a close and reopen. A DataFile is tied to
 * one record object, which carries values both ways: a test fills its fields before Add, Change,
 * Get or SetAt, and a successful read overwrites them. Many checks therefore load the buffer again
 * before the next call. The later tests write bytes straight into the data or key file while it is
 * closed, then check which status the next Open or walk returns.
 */
#include "runtime/storage/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/files.h"
#include "runtime/storage/key_tree.h"
#include "tests/support/failing_read_env.h"
#include "tests/support/temp_dir.h"

namespace hinv::rt {
namespace {

using data::ItemRecord;
using data::OwnersRecord;

// Takes off trailing blanks only, so a name compares equal with or without padding to its field
// width. A string of nothing but blanks becomes empty, and the empty test keeps back() from being
// called on it.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Environment, directory and owner string are static settings of DataFile, shared by all its
// objects, so each test sets all three afresh. Some tests change the environment or the owner on
// their way, and nothing of that may reach the next one.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFile::SetEnv(nullptr);
    DataFile::SetDirectory(dir_.path());
    DataFile::SetOwner("Harbour Mill Trading!");
  }
  // Runs before the members are destroyed, so files a test left open are closed while their
  // directory object still exists.
  void TearDown() override { CloseAllFiles(); }

  std::string File(const std::string& name) { return dir_.File(name); }

  // Being a member of the base class, it outlives the DataFile members of the derived fixtures.
  testing::TempDir dir_;
};

// ---------------------------------------------------------------- owners

class OwnersTest : public DataFileTest {
 protected:
  // The base part comes first because Open looks in the directory it sets. The failing Open shows
  // that the directory starts empty and that Open makes no file itself. Create leaves the file
  // open, so the tests can add at once.
  void SetUp() override {
    DataFileTest::SetUp();
    ASSERT_EQ(file_.Open().code(), kFileNotFound);
    ASSERT_EQ(file_.Create().code(), 0) << ErrorText();
  }

  // Clears the whole record first, or fields left by the last read would go into the new one. The
  // status is handed back unchecked because some tests expect a refusal.
  Status AddOwner(const std::string& name, uint8_t id) {
    rec_.Clear();
    rec_.OWNER = name;
    rec_.OWNER_ID = id;
    return file_.Add();
  }

  // Names in the order of a key, read forward from its start.
  std::vector<std::string> Forward(int key) {
    // The loop stops at any failure, so the error code is checked after it: only
    // kRecordNotAvailable is the true end of the key, and a failed read would otherwise look like
    // a shorter list.
    std::vector<std::string> out;
    EXPECT_TRUE(file_.SetStart(key).ok());
    while (file_.Next().ok()) out.push_back(Trim(rec_.OWNER));
    EXPECT_EQ(ErrorCode(), kRecordNotAvailable);
    return out;
  }
  std::vector<std::string> Backward(int key) {
    std::vector<std::string> out;
    EXPECT_TRUE(file_.SetEnd(key).ok());
    while (file_.Previous().ok()) out.push_back(Trim(rec_.OWNER));
    return out;
  }

  // Declared before file_, which is given its address, and so destroyed after it.
  OwnersRecord rec_;
  DataFile file_{data::OwnersDef(), &rec_};
};

// Each refused add breaks one unique key and keeps the other: KITCHEN with 2 repeats the name,
// Garden with 1 repeats the identifier. Garden with 2 then succeeds, which shows that neither
// refusal left an entry behind in a key.
TEST_F(OwnersTest, UniqueKeyRefusesValuesEqualIgnoringCase) {
  ASSERT_TRUE(AddOwner("Kitchen", 1).ok());
  Status s = AddOwner("KITCHEN", 2);
  EXPECT_EQ(s.code(), kDuplicateKey);
  EXPECT_EQ(s.text(), "Creates Duplicate Key");
  EXPECT_EQ(ErrorCode(), kDuplicateKey);
  EXPECT_EQ(file_.Records(), 1u);
  // The other unique key is checked too, before anything is written.
  EXPECT_EQ(AddOwner("Garden", 1).code(), kDuplicateKey);
  EXPECT_EQ(file_.Records(), 1u);
  EXPECT_TRUE(AddOwner("Garden", 2).ok());
  // The successful add has cleared the text that the refusals set.
  EXPECT_EQ(ErrorText(), "");
  EXPECT_EQ(file_.Pointer(), 2u);  // refused adds used no slot
}

// The records go in with identifiers 3, 1, 2, 4, 5, an order that matches neither key, so a walk
// in slot order would fail both checks. Folding to upper case decides the last place: Z is 0x5A,
// below 0x5F, while a lower-case z (0x7A) would put "_under" before "Zed".
TEST_F(OwnersTest, KeyOrderFoldsLettersAndReadsBothWays) {
  for (auto [name, id] : {std::pair{"cherry", 3},
                          {"Apple", 1},
                          {"banana", 2},
                          {"_under", 4},
                          {"Zed", 5}})
    ASSERT_TRUE(AddOwner(name, uint8_t(id)).ok());
  // '_' (0x5F) sorts after the upper-case letters it is compared with.
  std::vector<std::string> want = {"Apple", "banana", "cherry", "Zed",
                                   "_under"};
  EXPECT_EQ(Forward(OwnersRecord::OWNER_KEY), want);
  std::vector<std::string> back(want.rbegin(), want.rend());
  EXPECT_EQ(Backward(OwnersRecord::OWNER_KEY), back);
  // By the identifier key: 1..5.
  std::vector<std::string> by_id = {"Apple", "banana", "cherry", "_under",
                                    "Zed"};
  EXPECT_EQ(Forward(OwnersRecord::OWNER_ID_KEY), by_id);
}

// SetAt needs no record with the value. "B" lies between Anne and Carl, so Next gives Carl and
// Previous gives Anne. A value that is present, such as "carl", is read first in both directions.
// "A" lies before all the records and "Zoe" after them, so one direction has nothing to read.
TEST_F(OwnersTest, SetAtFindsNeighboursOfAValue) {
  for (auto [name, id] : {std::pair{"Anne", 1}, {"Carl", 2}, {"Erik", 3}})
    ASSERT_TRUE(AddOwner(name, uint8_t(id)).ok());
  struct Case {
    const char* value;
    const char* next;  // "" = error 33
    const char* previous;
  };
  for (Case c : {Case{"carl", "Carl", "Carl"}, Case{"B", "Carl", "Anne"},
                 Case{"A", "Anne", ""}, Case{"Zoe", "", "Erik"}}) {
    rec_.Clear();
    rec_.OWNER = c.value;
    ASSERT_TRUE(file_.SetAt(OwnersRecord::OWNER_KEY).ok());
    Status n = file_.Next();
    EXPECT_EQ(n.ok() ? Trim(rec_.OWNER) : "", c.next) << c.value;
    if (!n.ok()) {
      EXPECT_EQ(n.code(), kRecordNotAvailable);
    }
    // The buffer is loaded again because Next may have replaced the value with the record it read.
    rec_.OWNER = c.value;
    ASSERT_TRUE(file_.SetAt(OwnersRecord::OWNER_KEY).ok());
    Status p = file_.Previous();
    EXPECT_EQ(p.ok() ? Trim(rec_.OWNER) : "", c.previous) << c.value;
  }
}

// A position lies between records, and a read steps over one of them. Reading off either end fails
// but leaves the position there, so a read the other way returns the outermost record once more.
TEST_F(OwnersTest, EndsAtBothSidesAndSkip) {
  for (int i = 1; i <= 5; ++i)
    ASSERT_TRUE(AddOwner("Owner " + std::to_string(i), uint8_t(i)).ok());
  const int key = OwnersRecord::OWNER_KEY;
  ASSERT_TRUE(file_.SetStart(key).ok());
  EXPECT_TRUE(file_.AtBeginning());
  EXPECT_FALSE(file_.AtEnd());
  EXPECT_EQ(file_.Previous().code(), kRecordNotAvailable);
  // Starts over, so that the Skip below counts from the first record: it passes Owner 1 and Owner
  // 2, and Next reads Owner 3.
  ASSERT_TRUE(file_.SetStart(key).ok());
  ASSERT_TRUE(file_.Skip(2).ok());
  ASSERT_TRUE(file_.Next().ok());
  EXPECT_EQ(Trim(rec_.OWNER), "Owner 3");
  ASSERT_TRUE(file_.Next().ok());
  ASSERT_TRUE(file_.Next().ok());
  EXPECT_EQ(Trim(rec_.OWNER), "Owner 5");
  EXPECT_TRUE(file_.AtEnd());
  EXPECT_EQ(file_.Next().code(), kRecordNotAvailable);
  // Past the end, Previous reads the last record again.
  ASSERT_TRUE(file_.Previous().ok());
  EXPECT_EQ(Trim(rec_.OWNER), "Owner 5");
  // From Owner 5, just read backwards, the skip passes 4, 3 and 2, which leaves Owner 1 for
  // Previous. One step further back is refused, and Next then reads Owner 1 again, the mirror of
  // what happens at the end.
  ASSERT_TRUE(file_.Skip(-3).ok());
  ASSERT_TRUE(file_.Previous().ok());
  EXPECT_EQ(Trim(rec_.OWNER), "Owner 1");
  EXPECT_EQ(file_.Skip(-1).code(), kRecordNotAvailable);
  ASSERT_TRUE(file_.Next().ok());
  EXPECT_EQ(Trim(rec_.OWNER), "Owner 1");
}

// A read that fails is never taken for an end of the file: the end tests
// say "not at the end", and the read that follows returns the failure, in
// key order both ways and in physical order.
TEST_F(OwnersTest, AFailedReadIsNotTheEnd) {
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(AddOwner("Owner " + std::to_string(i), uint8_t(i)).ok());
  testing::FailingReadEnv env;
  // The file is closed and opened again so that it is opened through the failing environment.
  ASSERT_TRUE(file_.Close().ok());
  DataFile::SetEnv(&env);
  ASSERT_TRUE(file_.Open().ok());
  const int key = OwnersRecord::OWNER_KEY;
  // One way to walk the file: how to take up the position, and whether the walk then goes forward
  // or backward.
  struct Case {
    const char* name;
    std::function<Status()> position;
    bool forward;
  } cases[] = {
      {"key order", [&] { return file_.SetStart(key); }, true},
      {"key order back", [&] { return file_.SetEnd(key); }, false},
      // A write empties the scan buffer the open filled: the scan reads
      // the file.
      {"physical",
       [&] {
         // Writes record 1 back unchanged, which is enough of a write for the purpose, before the
         // physical scan is set up.
         Status s = file_.GetAt(1);
         if (s.ok()) s = file_.Change();
         return s.ok() ? file_.SetPhysical() : s;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.position().ok());
    // Armed only after the position is taken, so the positioning succeeds and the end test is the
    // first call to meet the failure.
    env.FailRead("OWNERS.DAT", 1, 2);
    EXPECT_FALSE(c.forward ? file_.AtEnd() : file_.AtBeginning());
    const Status s = c.forward ? file_.Next() : file_.Previous();
    EXPECT_EQ(s.code(), kSystemError) << s.text();
    EXPECT_NE(s.text().find("Input/output error"), std::string::npos);
  }
  // The file has stayed open through all the failures. A full walk now returns every record, so a
  // failed read does no lasting harm to the open file.
  DataFile::SetEnv(nullptr);
  EXPECT_EQ(Forward(key),
            (std::vector<std::string>{"Owner 1", "Owner 2", "Owner 3"}));
}

// Get takes its key value from the record buffer and, when it finds the record, fills the whole
// buffer from it. It also sets the place for Next and Previous in that key: after identifier 2,
// Previous reads identifier 1.
TEST_F(OwnersTest, GetByKeyAndPointer) {
  ASSERT_TRUE(AddOwner("Anne", 1).ok());
  ASSERT_TRUE(AddOwner("Carl", 2).ok());
  rec_.Clear();
  rec_.OWNER_ID = 2;
  ASSERT_TRUE(file_.Get(OwnersRecord::OWNER_ID_KEY).ok());
  EXPECT_EQ(Trim(rec_.OWNER), "Carl");
  EXPECT_EQ(file_.Pointer(), 2u);
  // Neighbours of the record read, in the key it was read by.
  ASSERT_TRUE(file_.Previous().ok());
  EXPECT_EQ(Trim(rec_.OWNER), "Anne");
  rec_.OWNER = "anne";  // exact value under the key order's rule
  ASSERT_TRUE(file_.Get(OwnersRecord::OWNER_KEY).ok());
  EXPECT_EQ(rec_.OWNER_ID.get(), 1);
  rec_.OWNER = "Bob";
  Status miss = file_.Get(OwnersRecord::OWNER_KEY);
  EXPECT_EQ(miss.code(), kRecordNotFound);
  EXPECT_EQ(Trim(rec_.OWNER), "Bob");  // the buffer is left as it was
  ASSERT_TRUE(file_.GetAt(2).ok());
  EXPECT_EQ(Trim(rec_.OWNER), "Carl");
  // Slot 3 lies past the two records, and slots count from 1, so 0 names none. After the miss no
  // record is current, which Pointer reports as 0.
  EXPECT_EQ(file_.GetAt(3).code(), kRecordNotFound);
  EXPECT_EQ(file_.GetAt(0).code(), kRecordNotFound);
  EXPECT_EQ(file_.Pointer(), 0u);
}

// Change rewrites the current record in its own slot and moves its key entries. The reopen at the
// end shows that the new spelling "zoe" was stored, although the key order treats it as equal to
// "Zoe".
TEST_F(OwnersTest, ChangeMovesKeysAndChecksUniqueness) {
  ASSERT_TRUE(AddOwner("Anne", 1).ok());
  ASSERT_TRUE(AddOwner("Carl", 2).ok());
  ASSERT_TRUE(file_.GetAt(1).ok());
  rec_.OWNER = "Zoe";
  ASSERT_TRUE(file_.Change().ok());
  EXPECT_EQ(Forward(OwnersRecord::OWNER_KEY),
            (std::vector<std::string>{"Carl", "Zoe"}));
  // Read again because the walk in Forward has moved both the current record and the buffer.
  ASSERT_TRUE(file_.GetAt(1).ok());
  rec_.OWNER = "CARL";
  EXPECT_FALSE(file_.Duplicate(OwnersRecord::OWNER_ID_KEY));
  EXPECT_TRUE(file_.Duplicate(OwnersRecord::OWNER_KEY));
  // The refusal leaves record 1 current, so the next Change needs no new read.
  EXPECT_EQ(file_.Change().code(), kDuplicateKey);
  // Its own value is no duplicate of itself.
  rec_.OWNER = "zoe";
  EXPECT_FALSE(file_.Duplicate(OwnersRecord::OWNER_KEY));
  ASSERT_TRUE(file_.Change().ok());
  file_.Close();
  ASSERT_TRUE(file_.Open().ok());
  EXPECT_EQ(Forward(OwnersRecord::OWNER_KEY),
            (std::vector<std::string>{"Carl", "zoe"}));
}

// Slot numbers stay fixed while the file is in use: with slot 2 of four deleted, the next add goes
// to slot 5 and the count is 4. Only the reorganise closes the gap, moving O1, O3, O4 and O5 to
// slots 1 to 4, so the following add gets slot 5 again.
TEST_F(OwnersTest, DeleteNeverReusesASlotUntilReorganised) {
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(AddOwner("O" + std::to_string(i), uint8_t(i)).ok());
  ASSERT_TRUE(file_.GetAt(2).ok());
  ASSERT_TRUE(file_.Delete().ok());
  EXPECT_EQ(file_.Pointer(), 0u);
  // The delete left no current record, so a second one has nothing to work on.
  EXPECT_EQ(file_.Delete().code(), kRecordNotAvailable);
  EXPECT_EQ(file_.GetAt(2).code(), kRecordNotFound);
  ASSERT_TRUE(AddOwner("O5", 5).ok());
  EXPECT_EQ(file_.Pointer(), 5u);
  EXPECT_EQ(file_.Records(), 4u);
  EXPECT_EQ(Forward(OwnersRecord::OWNER_KEY),
            (std::vector<std::string>{"O1", "O3", "O4", "O5"}));
  // Physical order is slot order, deleted slots skipped.
  std::vector<uint32_t> slots;
  ASSERT_TRUE(file_.SetPhysical().ok());
  while (file_.Next().ok()) slots.push_back(file_.Pointer());
  EXPECT_EQ(slots, (std::vector<uint32_t>{1, 3, 4, 5}));

  ASSERT_TRUE(file_.Reorganise().ok()) << ErrorText();
  // The checks below hold whether Reorganise leaves the file open or closed.
  if (!file_.is_open()) {
    ASSERT_TRUE(file_.Open().ok());
  }
  EXPECT_EQ(file_.Records(), 4u);
  std::vector<std::string> phys;
  ASSERT_TRUE(file_.SetPhysical().ok());
  while (file_.Next().ok()) phys.push_back(Trim(rec_.OWNER));
  EXPECT_EQ(phys, (std::vector<std::string>{"O1", "O3", "O4", "O5"}));
  // The Next that met the end did not move the pointer, which still names the last record read.
  EXPECT_EQ(file_.Pointer(), 4u);
  EXPECT_EQ(Forward(OwnersRecord::OWNER_KEY), phys);
  ASSERT_TRUE(AddOwner("O6", 6).ok());
  EXPECT_EQ(file_.Pointer(), 5u);
}

// The names run from "Name 999" down to "Name 750", the reverse of key order. All have three
// digits, so text order is number order, and the identifiers 1 to 250 are distinct and fit their
// single byte.
TEST_F(OwnersTest, RecordsAndOrderSurviveReopen) {
  for (int i = 1; i <= 250; ++i)
    ASSERT_TRUE(AddOwner("Name " + std::to_string(1000 - i), uint8_t(i)).ok());
  EXPECT_TRUE(file_.Close().ok());
  ASSERT_TRUE(file_.Open().ok()) << ErrorText();
  EXPECT_EQ(file_.Records(), 250u);
  std::vector<std::string> got = Forward(OwnersRecord::OWNER_KEY);
  ASSERT_EQ(got.size(), 250u);
  EXPECT_EQ(got.front(), "Name 750");
  EXPECT_EQ(got.back(), "Name 999");
}

// The refusal concerns the file and not the object: the same DataFile and a second one for the
// same definition both get it. Once the first is closed, the second opens.
TEST_F(OwnersTest, SecondOpenInThisProgramIs51) {
  EXPECT_EQ(file_.Open().code(), kFileAlreadyOpen);
  EXPECT_EQ(ErrorText(), "File Already Open");
  OwnersRecord other_rec;
  DataFile other(data::OwnersDef(), &other_rec);
  EXPECT_EQ(other.Open().code(), kFileAlreadyOpen);
  file_.Close();
  EXPECT_TRUE(other.Open().ok());
}

TEST_F(OwnersTest, FileHeldByAnotherProgramIs45AndUnchanged) {
  ASSERT_TRUE(AddOwner("Anne", 1).ok());
  file_.Close();
  // A flock belongs to the open file description, so a lock taken through this separate descriptor
  // conflicts with the one DataFile wants, even within one process. LOCK_NB makes the test fail
  // rather than wait if the lock is already held.
  int fd = ::open(File("OWNERS.DAT").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  Status s = file_.Open();
  EXPECT_EQ(s.code(), kInvalidFile);
  EXPECT_EQ(s.text(), "Invalid Data File: in use by another program");
  EXPECT_FALSE(file_.is_open());
  ::close(fd);
  ASSERT_TRUE(file_.Open().ok());
  EXPECT_EQ(file_.Records(), 1u);
}

TEST_F(OwnersTest, OpenInAnotherProcessIs45) {
  ASSERT_TRUE(AddOwner("Anne", 1).ok());
  // Closed before the fork, or the child would inherit the descriptor and share its lock.
  file_.Close();
  // Two pipes fix the order without any sleeping: the child reports on the first that it holds the
  // file, and waits on the second until the parent has tried its own Open.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other program: opens the file and holds it until told.
    OwnersRecord rec;
    DataFile other(data::OwnersDef(), &rec);
    char c = other.Open().ok() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    // Closed by hand because _exit runs no destructors.
    other.Close();
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has tried to open the file. An 'n' means it could not, and the rest of
  // the test would prove nothing.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  Status s = file_.Open();
  EXPECT_EQ(s.code(), kInvalidFile);
  EXPECT_EQ(s.text(), "Invalid Data File: in use by another program");
  (void)!::write(done[1], &c, 1);
  // The parent waits for the child to end before it opens the file again, since until then the
  // lock may still be held.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(file_.Open().ok()) << ErrorText();
  EXPECT_EQ(file_.Records(), 1u);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// ------------------------------------------------------------------ items

class ItemsTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    ASSERT_TRUE(file_.Create().ok()) << ErrorText();
  }
  // Returns the slot of the new record, counted from 1 in a fresh file, by which the tests tell
  // records with equal values apart.
  uint32_t AddItem(const std::string& what, uint8_t room, uint8_t owner) {
    rec_.Clear();
    rec_.ITEM = what;
    rec_.ROOM_NO = room;
    rec_.OWNER = owner;
    EXPECT_TRUE(file_.Add().ok()) << ErrorText();
    return file_.Pointer();
  }
  // Lists slots and not names, because the order among equal descriptions would not show in the
  // names.
  std::vector<uint32_t> Order(int key) {
    std::vector<uint32_t> out;
    file_.SetStart(key);
    while (file_.Next().ok()) out.push_back(file_.Pointer());
    return out;
  }

  ItemRecord rec_;
  DataFile file_{data::ItemDef(), &rec_};
};

// The four items get slots 1 to 4. By description, Armchair comes first and the three chairs
// follow as added, whatever their case. By room, b is alone in room 1, and in room 2 Armchair
// precedes the chairs a and c.
TEST_F(ItemsTest, DuplicatesKeepAddingOrderInEveryKey) {
  uint32_t a = AddItem("Chair", 2, 1);
  uint32_t b = AddItem("chair", 1, 1);
  uint32_t c = AddItem("Chair", 2, 1);
  uint32_t d = AddItem("Armchair", 2, 2);
  EXPECT_EQ(Order(ItemRecord::ITEM_KEY), (std::vector<uint32_t>{d, a, b, c}));
  // Compound keys: the room first, then the description.
  EXPECT_EQ(Order(ItemRecord::RNO_KEY), (std::vector<uint32_t>{b, d, a, c}));
  EXPECT_EQ(Order(ItemRecord::OWNER_KEY), (std::vector<uint32_t>{a, b, c, d}));
  // This key admits equal values, so an existing "Chair" is no duplicate to refuse.
  EXPECT_FALSE(file_.Duplicate(ItemRecord::ITEM_KEY));
  // SetAt with a pointer orders equal values by record.
  rec_.Clear();
  rec_.ITEM = "CHAIR";
  ASSERT_TRUE(file_.SetAt(ItemRecord::ITEM_KEY, b).ok());
  ASSERT_TRUE(file_.Next().ok());
  EXPECT_EQ(file_.Pointer(), b);
  // Set anew, since the Next above has stepped over b. From the same place Previous reads b itself
  // first and then the equal entry before it, a.
  ASSERT_TRUE(file_.SetAt(ItemRecord::ITEM_KEY, b).ok());
  ASSERT_TRUE(file_.Previous().ok());
  EXPECT_EQ(file_.Pointer(), b);
  ASSERT_TRUE(file_.Previous().ok());
  EXPECT_EQ(file_.Pointer(), a);
  // Get takes the first of equal values.
  rec_.ITEM = "chair";
  ASSERT_TRUE(file_.Get(ItemRecord::ITEM_KEY).ok());
  EXPECT_EQ(file_.Pointer(), a);
  ASSERT_TRUE(file_.Next().ok());
  EXPECT_EQ(file_.Pointer(), b);
}

// Keys several times larger than the key-page cache, on real files: pages
// are read in place in the key file's mapping, changed, written back,
// evicted and read in place again. Every walk must see every change.
TEST_F(ItemsTest, KeysLargerThanTheirCacheReadBackEveryChange) {
  constexpr int kItems = 40000;
  // 7919 shares no factor with 100000, so the names of round 0 are all different: 0 gives "Item
  // 0", 1 gives "Item 7919". Round 1 shifts a name by 4729, so item 0 becomes "Item 4729", far
  // away in the key.
  auto name = [](int i, int round) {
    return "Item " + std::to_string((i * 7919 + round * 104729) % 100000);
  };
  std::vector<std::string> names(kItems);
  ASSERT_TRUE(file_.BeginBulkLoad().ok()) << ErrorText();
  for (int i = 0; i < kItems; ++i) {
    rec_.Clear();
    // The names array follows each write to the file and is what check compares the keys with.
    rec_.ITEM = names[i] = name(i, 0);
    rec_.ROOM_NO = uint8_t(1 + i % 20);
    rec_.OWNER = uint8_t(1 + i % 6);
    ASSERT_TRUE(file_.Add().ok()) << ErrorText();
  }
  ASSERT_TRUE(file_.EndBulkLoad().ok()) << ErrorText();
  auto check = [&](const char* when) {
    std::vector<std::string> want = names, got;
    // Plain string order matches key order here although the numbers vary in length: a shorter
    // name is a prefix that sorts first, and in the record its padding blank sorts before any
    // digit.
    std::sort(want.begin(), want.end());
    ASSERT_TRUE(file_.SetStart(ItemRecord::ITEM_KEY).ok());
    while (file_.Next().ok()) got.push_back(Trim(rec_.ITEM));
    EXPECT_TRUE(got == want) << when;
    // Room, then description: in order, every item once.
    std::pair<int, std::string> last{0, ""};
    size_t n = 0;
    ASSERT_TRUE(file_.SetStart(ItemRecord::RNO_KEY).ok());
    while (file_.Next().ok()) {
      std::pair<int, std::string> at{rec_.ROOM_NO, Trim(rec_.ITEM)};
      ASSERT_LE(last, at) << when;
      last = at;
      ++n;
    }
    EXPECT_EQ(n, names.size()) << when;
  };
  check("after the load");
  // Changes 413 records spread over the whole file. Item i sits in slot i + 1: for i = 97 that is
  // slot 98, whose room goes from 18 to 2, so its entries move in both keys that check walks.
  for (int i = 0; i < kItems; i += 97) {
    ASSERT_TRUE(file_.GetAt(uint32_t(i + 1)).ok()) << ErrorText();
    rec_.ITEM = names[i] = name(i, 1);
    rec_.ROOM_NO = uint8_t(1 + (i / 97) % 20);
    ASSERT_TRUE(file_.Change().ok()) << ErrorText();
  }
  check("after the changes");
  file_.Close();
  ASSERT_TRUE(file_.Open().ok()) << ErrorText();
  check("after a reopen");
}

// Two entries of one leaf swapped, the page's checksum made right again: a
// walk reading the leaf in place still stops at them, forward and back,
// also after walks over sound leaves of the same file.
TEST_F(ItemsTest, WalkInPlaceStopsAtEntriesOutOfOrderInALeaf) {
  // All names have six digits and differ, so the key has one right order and any two entries
  // swapped are out of it.
  constexpr int kItems = 3000;
  ASSERT_TRUE(file_.BeginBulkLoad().ok()) << ErrorText();
  for (int i = 0; i < kItems; ++i) {
    rec_.Clear();
    rec_.ITEM = "Item " + std::to_string(100000 + (i * 7919) % 100000);
    ASSERT_TRUE(file_.Add().ok()) << ErrorText();
  }
  ASSERT_TRUE(file_.EndBulkLoad().ok()) << ErrorText();
  ASSERT_EQ(Order(ItemRecord::ITEM_KEY).size(), size_t{kItems});
  // Closed before the key file is read as plain bytes, so that nothing is still waiting to be
  // written.
  file_.Close();

  std::string keys;
  {
    std::ifstream in(File("ITEM.KEY"), std::ios::binary);
    keys.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto page = [&](uint32_t pno) {
    return reinterpret_cast<uint8_t*>(keys.data()) + size_t{pno} * kKeyPageSize;
  };
  auto get32 = [](const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
           uint32_t(p[3]) << 24;
  };
  // The second leaf of ITEM_KEY (the first key): its entries 5 and 6.
  const int key = ItemRecord::ITEM_KEY - 1;
  // Page 0 holds 16 bytes for each key from byte 48: the root page, then the height of the tree.
  // Each level above the leaves is left through the child number at byte 16, so a height of 3
  // takes two steps down to the first leaf.
  uint32_t pno = get32(page(0) + 48 + 16 * key);
  for (uint32_t h = get32(page(0) + 52 + 16 * key); h > 1; --h)
    pno = get32(page(pno) + 16);
  // The leaf's own link leads on to the second leaf. Zero would mean there is none, as page 0 is
  // the header.
  pno = get32(page(pno) + 4);
  ASSERT_NE(pno, 0u);
  // The length of one entry, a two-byte little-endian number. Entries start at byte 16 of a leaf,
  // so entry 5, counted from 0, is at 16 + 5 * e.
  const size_t e = page(0)[60 + 16 * key] | page(0)[61 + 16 * key] << 8;
  uint8_t* a = page(pno) + 16 + 5 * e;
  std::vector<uint8_t> t(a, a + e);
  std::memcpy(a, a + e, e);
  std::memcpy(a + e, t.data(), e);
  // Must follow the swap: with the old checksum the page would be refused as a whole, and the
  // order of its entries would never be looked at.
  SealKeyPage(pno, page(pno));

  // The altered bytes are written out for each direction, so the backward walk starts from the
  // same file whatever the first open and close wrote to it.
  for (int dir : {1, -1}) {
    {
      std::ofstream out(File("ITEM.KEY"), std::ios::binary | std::ios::trunc);
      out.write(keys.data(), std::streamsize(keys.size()));
    }
    ASSERT_TRUE(file_.Open().ok()) << ErrorText();
    // Sound leaves of another key first: their leaves found in order.
    EXPECT_EQ(Order(ItemRecord::RNO_KEY).size(), size_t{kItems});
    ASSERT_TRUE((dir > 0 ? file_.SetStart(ItemRecord::ITEM_KEY)
                         : file_.SetEnd(ItemRecord::ITEM_KEY))
                    .ok());
    size_t n = 0;
    Status s;
    while ((s = dir > 0 ? file_.Next() : file_.Previous()).ok()) ++n;
    // The walk has to end with the damage status and short of all the items. The ordinary end of
    // the key would mean that the swapped entries went by unnoticed.
    EXPECT_EQ(s.code(), kKeysDamaged) << dir << ": " << s.text();
    EXPECT_LT(n, size_t{kItems}) << dir;
    file_.Close();
  }
}

// ---------------------------------------------------------- invalid files

TEST_F(DataFileTest, InvalidFilesAre45AndLeftUntouched) {
  OwnersRecord rec;
  // Make one sound file to damage in different ways.
  {
    // The inner block ends f before its file is read as bytes and then overwritten.
    DataFile f(data::OwnersDef(), &rec);
    ASSERT_TRUE(f.Create().ok());
    rec.Clear();
    rec.OWNER = "Anne";
    rec.OWNER_ID = 1;
    ASSERT_TRUE(f.Add().ok());
  }
  std::string path = File("OWNERS.DAT");
  std::string sound;
  {
    std::ifstream in(path, std::ios::binary);
    sound.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  std::string flipped = sound;
  flipped[200] ^= 0x01;  // inside the self-description
  // Each case gets as far as a different check of the header: no bytes at all, a wrong start, a
  // right start with too few bytes, and a full header whose checksum no longer fits the flipped
  // bit.
  std::vector<Case> cases = {
      {"zero-length", "", "file is empty"},
      {"garbage", std::string(5000, 'x'), "not a HINV data file"},
      {"truncated", sound.substr(0, 1000), "file is truncated"},
      {"damaged", flipped, "header is damaged"},
  };
  for (const Case& c : cases) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    DataFile f(data::OwnersDef(), &rec);
    Status s = f.Open();
    EXPECT_EQ(s.code(), kInvalidFile) << c.what;
    EXPECT_EQ(s.text(), std::string("Invalid Data File: ") + c.reason)
        << c.what;
    EXPECT_FALSE(f.is_open());
    // Create refuses an existing file even when it is not a valid one. The bytes are compared
    // after both refusals, so neither call may have written.
    EXPECT_EQ(f.Create().code(), kSystemError) << "never made over a file";
    std::ifstream in(path, std::ios::binary);
    std::string now(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(now, c.bytes) << c.what;
  }
  // Another layout: the OWNERS file opened as LOCATION (same slot size
  // would not matter; the description differs).
  {
    // The copied header is sound, so it passes the checks above and only the comparison of record
    // layouts can refuse it.
    std::ofstream out(File("LOCATION.DAT"), std::ios::binary);
    out << sound;
  }
  data::LocationRecord loc;
  DataFile wrong(data::LocationDef(), &loc);
  Status s = wrong.Open();
  EXPECT_EQ(s.code(), kInvalidFile);
  EXPECT_EQ(s.text(), "Invalid Data File: record layout differs from LOCATION");
}

TEST_F(DataFileTest, OwnerProtectedFileChecksTheOwnerString) {
  data::CoverRecord rec;
  {
    DataFile f(data::CoverDef(), &rec);
    ASSERT_TRUE(f.Create().ok());
  }
  // The owner string itself is never stored.
  {
    std::ifstream in(File("COVER.DAT"), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes.find("Harbour Mill"), std::string::npos);
  }
  DataFile::SetOwner("Someone Else");
  DataFile f(data::CoverDef(), &rec);
  Status s = f.Open();
  EXPECT_EQ(s.code(), kInvalidFile);
  EXPECT_EQ(s.text(), "Invalid Data File: owner string does not match");
  // The same object opens once the string is right: the owner is looked up at each Open, and a
  // refused Open leaves the object fit for another try.
  DataFile::SetOwner("Harbour Mill Trading!");
  EXPECT_TRUE(f.Open().ok());
}

TEST_F(DataFileTest, WideOwnerProtectedRecordsChangeAndReopen) {
  data::InsurersRecord rec;
  DataFile f(data::InsurersDef(), &rec);
  ASSERT_TRUE(f.Create().ok());
  rec.Clear();
  rec.INSURER_ID = 1;
  rec.NAME = "Harbour Mutual";
  rec.ADDRESS7 = "Last line";
  rec.PHONE_NUMBER = "01632 960000";
  ASSERT_TRUE(f.Add().ok());
  // The record just added is the current one, so it can be changed without being read first.
  rec.PHONE_NUMBER = "01632 960999";
  ASSERT_TRUE(f.Change().ok());
  ASSERT_TRUE(f.Close().ok());
  ASSERT_TRUE(f.Open().ok());
  // Cleared so that the values checked below can only come from the file. The name is given in
  // capitals for the lookup and comes back as it was stored.
  rec.Clear();
  rec.NAME = "HARBOUR MUTUAL";
  ASSERT_TRUE(f.Get(data::InsurersRecord::INSURER).ok());
  EXPECT_EQ(Trim(rec.PHONE_NUMBER), "01632 960999");
  EXPECT_EQ(Trim(rec.ADDRESS7), "Last line");
  EXPECT_EQ(Trim(rec.NAME), "Harbour Mutual");
}

// -------------------------------------------------------------------- keys

TEST_F(DataFileTest, StaleMissingOrDirtyKeysAre46UntilRebuilt) {
  OwnersRecord rec;
  DataFile f(data::OwnersDef(), &rec);
  ASSERT_TRUE(f.Create().ok());
  for (int i = 1; i <= 3; ++i) {
    rec.Clear();
    // Names fall while identifiers rise, so "Owner 1" is in slot 3. Reading it first shows that a
    // rebuilt key is in order, where slot order would give "Owner 3".
    rec.OWNER = "Owner " + std::to_string(4 - i);
    rec.OWNER_ID = uint8_t(i);
    ASSERT_TRUE(f.Add().ok());
  }
  ASSERT_TRUE(f.Close().ok());
  std::string key_path = File("OWNERS.KEY");
  std::string clean_keys;
  {
    std::ifstream in(key_path, std::ios::binary);
    clean_keys.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Expects the file closed and leaves it closed. Open reports the bad keys and still leaves the
  // file open, because BuildKeys needs it so, while calls that use the keys are refused. The last
  // Open shows that the rebuild was stored.
  auto expect_46_then_rebuild = [&](const char* what) {
    Status s = f.Open();
    EXPECT_EQ(s.code(), kRebuildKeys) << what;
    EXPECT_EQ(s.text(), "Key File Must Be Rebuilt") << what;
    EXPECT_TRUE(f.is_open()) << what;
    EXPECT_EQ(f.SetStart(1).code(), kRebuildKeys) << what;
    EXPECT_EQ(f.Add().code(), kRebuildKeys) << what;
    ASSERT_TRUE(f.BuildKeys().ok()) << what;
    EXPECT_EQ(f.Records(), 3u) << what;
    ASSERT_TRUE(f.SetStart(1).ok());
    ASSERT_TRUE(f.Next().ok());
    EXPECT_EQ(Trim(rec.OWNER), "Owner 1") << what;
    f.Close();
    ASSERT_TRUE(f.Open().ok()) << what;
    f.Close();
  };
  // Missing.
  ::unlink(key_path.c_str());
  expect_46_then_rebuild("missing");
  // Stale: the keys of an earlier state of the data file.
  {
    // The add and the delete bring the count back to three records, so the old keys list exactly
    // the live ones. They still have to be refused, because the data file has changed since they
    // were written.
    ASSERT_TRUE(f.Open().ok());
    rec.Clear();
    rec.OWNER = "Owner 9";
    rec.OWNER_ID = 9;
    ASSERT_TRUE(f.Add().ok());
    ASSERT_TRUE(f.Delete().ok());
    f.Close();
    std::ofstream out(key_path, std::ios::binary | std::ios::trunc);
    out << clean_keys;
  }
  expect_46_then_rebuild("stale");
  // Dirty: the program stopped without closing (simulated by the header
  // of a session in progress).
  {
    // Opened for reading and writing so that one byte is replaced in place and the rest of the key
    // file is kept.
    std::fstream io(key_path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(40);
    io.put('\0');
  }
  expect_46_then_rebuild("dirty");
}

}  // namespace
}  // namespace hinv::rt
