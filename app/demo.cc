// `hinv demo N [DIR]`: fills a folder with a believable household of N
// items, with its locations, owners, cover types, policies and insurers.
// The household is the same on every run for the same N and day.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/tool_support.h"
#include "app/tools.h"
#include "data/evidence.h"
#include "data/files.h"
#include "runtime/base/folders.h"
#include "runtime/base/values.h"

namespace hinv::app {
namespace {

using data::COV;
using data::INS;
using data::ITE;
using data::LOC;
using data::OWN;
using data::POL;

// A location's number is its place here counted from 1, so the order must match the Room enum
// below.
const char* const kLocations[] = {
    "Hall",           "Living room",   "Dining room",   "Kitchen",
    "Utility room",   "Conservatory",  "Study",         "Main bedroom",
    "Second bedroom", "Third bedroom", "Guest bedroom", "Bathroom",
    "En-suite",       "Landing",       "Loft",          "Garage",
    "Garden shed",    "Garden",        "Cellar",        "Car",
};
// The values are the ROOM_NO stored in the records: kKitchen is 4, the fourth name in kLocations.
// A new room goes in at the same place in both lists, and the loop in AddReferenceRecords needs
// the new count.
enum Room {
  kHall = 1,
  kLiving,
  kDining,
  kKitchen,
  kUtility,
  kConservatory,
  kStudy,
  kMainBed,
  kSecondBed,
  kThirdBed,
  kGuestBed,
  kBathroom,
  kEnSuite,
  kLanding,
  kLoft,
  kGarage,
  kShed,
  kGarden,
  kCellar,
  kCar,
};

// OWNER_ID is the place counted from 1. The first entry stands for the household as a whole; 2 to
// 6 are the persons that AddItems picks from for personal things.
const char* const kOwners[] = {
    "Whole household", "Richard Ashworth", "Claire Ashworth",
    "Oliver Ashworth", "Emily Ashworth",   "Margaret Ashworth",
};
constexpr int kHousehold = 1;

// As with the rooms, the place counted from 1 is the stored TYPE and must agree with the Cover
// enum.
const char* const kCovers[] = {
    "Household contents", "Electrical goods",
    "Computers & phones", "Jewellery & watches",
    "Art & antiques",     "Musical instruments",
    "Bicycles",           "Garden & outdoor",
    "Sports & leisure",   "Tools & workshop",
};
// These values also index cover_totals, which has 11 elements so that 10 is a valid index and 0
// stays unused.
enum Cover {
  kContents = 1,
  kElectrical,
  kComputers,
  kJewellery,
  kArt,
  kMusic,
  kBikes,
  kOutdoor,
  kSports,
  kTools,
};

// An insurer with up to seven address lines. Lines not given are null, and the first null ends the
// address, so there can be no gap in the middle.
struct Insurer {
  const char* name;
  const char* address[7];
  const char* contact;
  const char* phone;
  const char* policy_prefix;
};
const Insurer kInsurers[] = {
    {"Northgate Mutual Insurance",
     {"Northgate House", "14 Cathedral Road", "York", "YO1 7HT"},
     "Sandra Pickering",
     "01904 556120",
     "NGM-"},
    {"Albion Home Assurance",
     {"Albion Court", "220 Broad Street", "Birmingham", "West Midlands",
      "B15 1AY"},
     "Martin Okafor",
     "0121 496 0733",
     "AHA"},
    {"Severn Valley Insurance Co",
     {"Unit 3, Riverside Park", "Quay Lane", "Shrewsbury", "Shropshire",
      "SY3 8QF"},
     "Gwen Pryce",
     "01743 290418",
     "SVI/"},
    {"Castle & Crown Underwriters",
     {"Crown Chambers", "7 Castle Street", "Edinburgh", "EH2 3AH"},
     "Alasdair Munro",
     "0131 496 2275",
     "CCU"},
    {"Meridian General Insurance",
     {"Meridian Tower", "1 Harbour Exchange Square", "London", "E14 9GE"},
     "Priya Lal",
     "020 7946 0815",
     "MGI-"},
};

// One kind of item: where it is kept, its cover, its value range in pence,
// whether it carries a serial number, and whether one person owns it.
struct Kind {
  const char* description;  // UTF-8
  // Must not be empty: AddItems draws an index from 0 to size - 1. Each room listed is equally
  // likely.
  std::vector<int> rooms;
  int cover;
  // low must not exceed high, as Amount clamps between the two.
  int64_t low;
  int64_t high;
  bool serial;
  bool personal;
};

// Built once, on the first call. AddItems picks by index among all entries, so adding, removing or
// moving a kind changes the household that a given N produces.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      // clang-format off
      {"55in LED television", {kLiving}, kElectrical, 39900, 149900, true, false},
      {"32in television", {kSecondBed, kThirdBed, kKitchen}, kElectrical, 12900, 29900, true, false},
      {"Soundbar with subwoofer", {kLiving}, kElectrical, 14900, 69900, true, false},
      {"Blu-ray player", {kLiving}, kElectrical, 6900, 19900, true, false},
      {"Games console", {kLiving, kSecondBed, kThirdBed}, kElectrical, 24900, 47900, true, true},
      {"Hi-fi amplifier", {kLiving}, kElectrical, 19900, 119900, true, false},
      {"Pair of bookshelf speakers", {kLiving, kStudy}, kElectrical, 9900, 79900, true, false},
      {"Turntable", {kLiving}, kElectrical, 12900, 59900, true, false},
      {"DAB radio", {kKitchen, kMainBed, kBathroom}, kElectrical, 3900, 14900, true, false},
      {"Washing machine", {kUtility}, kElectrical, 29900, 79900, true, false},
      {"Tumble dryer", {kUtility}, kElectrical, 24900, 64900, true, false},
      {"Fridge freezer", {kKitchen}, kElectrical, 39900, 149900, true, false},
      {"Dishwasher", {kKitchen}, kElectrical, 29900, 69900, true, false},
      {"Microwave oven", {kKitchen}, kElectrical, 7900, 29900, true, false},
      {"Stand mixer", {kKitchen}, kElectrical, 19900, 54900, true, false},
      {"Bean-to-cup coffee machine", {kKitchen}, kElectrical, 24900, 89900, true, false},
      {"Kettle", {kKitchen}, kElectrical, 2500, 9900, false, false},
      {"Four-slice toaster", {kKitchen}, kElectrical, 2900, 8900, false, false},
      {"Chest freezer", {kGarage, kUtility}, kElectrical, 19900, 39900, true, false},
      {"Vacuum cleaner", {kUtility, kLanding}, kElectrical, 12900, 44900, true, false},
      {"Hair dryer", {kMainBed, kBathroom, kEnSuite}, kElectrical, 1900, 12900, false, true},
      {"Electric toothbrush", {kBathroom, kEnSuite}, kElectrical, 2900, 14900, false, true},
      {"Laptop computer", {kStudy, kSecondBed, kThirdBed}, kComputers, 44900, 189900, true, true},
      {"Desktop computer", {kStudy}, kComputers, 59900, 249900, true, false},
      {"27in monitor", {kStudy}, kComputers, 17900, 54900, true, false},
      {"Tablet computer", {kLiving, kMainBed}, kComputers, 22900, 99900, true, true},
      {"Smartphone", {kMainBed, kSecondBed, kThirdBed}, kComputers, 29900, 119900, true, true},
      {"Colour laser printer", {kStudy}, kComputers, 14900, 39900, true, false},
      {"Wireless router", {kHall, kStudy}, kComputers, 4900, 19900, true, false},
      {"E-book reader", {kMainBed, kGuestBed}, kComputers, 6900, 17900, true, true},
      {"Digital camera", {kStudy, kMainBed}, kComputers, 39900, 199900, true, true},
      {"Three-seater leather sofa", {kLiving}, kContents, 79900, 299900, false, false},
      {"Armchair", {kLiving, kConservatory}, kContents, 24900, 89900, false, false},
      {"Oak dining table", {kDining}, kContents, 49900, 179900, false, false},
      {"Set of six dining chairs", {kDining}, kContents, 29900, 119900, false, false},
      {"Welsh dresser", {kDining, kKitchen}, kContents, 39900, 149900, false, false},
      {"Double bed and mattress", {kMainBed, kGuestBed}, kContents, 49900, 199900, false, false},
      {"Single bed and mattress", {kSecondBed, kThirdBed}, kContents, 19900, 59900, false, false},
      {"Wardrobe", {kMainBed, kSecondBed, kThirdBed, kGuestBed}, kContents, 19900, 89900, false, false},
      {"Chest of drawers", {kMainBed, kSecondBed, kThirdBed, kLanding}, kContents, 12900, 49900, false, false},
      {"Bedside cabinet", {kMainBed, kGuestBed}, kContents, 4900, 17900, false, false},
      {"Bookcase", {kStudy, kLiving, kLanding}, kContents, 7900, 39900, false, false},
      {"Writing desk", {kStudy}, kContents, 14900, 69900, false, false},
      {"Office chair", {kStudy}, kContents, 9900, 39900, false, false},
      {"Persian rug", {kLiving, kHall, kDining}, kContents, 29900, 249900, false, false},
      {"Wool curtains", {kLiving, kDining, kMainBed}, kContents, 9900, 49900, false, false},
      {"Cut-glass decanter set", {kDining}, kContents, 7900, 39900, false, false},
      {"Bone china dinner service", {kDining, kKitchen}, kContents, 14900, 89900, false, false},
      {"Canteen of cutlery", {kDining}, kContents, 19900, 129900, false, false},
      {"Cast-iron casserole set", {kKitchen}, kContents, 9900, 34900, false, false},
      {"Set of kitchen knives", {kKitchen}, kContents, 6900, 39900, false, false},
      {"Crème brûlée torch", {kKitchen}, kContents, 1500, 4500, false, false},
      {"Winter coat", {kHall, kMainBed}, kContents, 9900, 49900, false, true},
      {"Leather handbag", {kMainBed}, kContents, 14900, 149900, false, true},
      {"Wedding dress", {kLoft, kMainBed}, kContents, 49900, 249900, false, true},
      {"Christmas decorations", {kLoft}, kContents, 4900, 29900, false, false},
      {"Suitcase set", {kLoft, kGuestBed}, kContents, 9900, 39900, false, false},
      {"Carpet cleaner", {kUtility}, kContents, 9900, 24900, true, false},
      {"Engagement ring", {kMainBed}, kJewellery, 149900, 899900, false, true},
      {"Gold wedding band", {kMainBed}, kJewellery, 39900, 149900, false, true},
      {"Diamond stud earrings", {kMainBed}, kJewellery, 49900, 399900, false, true},
      {"Pearl necklace", {kMainBed}, kJewellery, 29900, 249900, false, true},
      {"Silver charm bracelet", {kSecondBed, kMainBed}, kJewellery, 9900, 49900, false, true},
      {"Automatic wristwatch", {kMainBed}, kJewellery, 59900, 899900, true, true},
      {"Gold pocket watch", {kMainBed, kStudy}, kJewellery, 79900, 499900, true, true},
      {"Cufflinks", {kMainBed}, kJewellery, 4900, 39900, false, true},
      {"Oil painting, harbour view", {kLiving, kDining, kHall}, kArt, 79900, 1499900, false, false},
      {"Watercolour landscape", {kLiving, kLanding, kStudy}, kArt, 19900, 249900, false, false},
      {"Signed limited-edition print", {kHall, kStudy, kLanding}, kArt, 14900, 89900, false, false},
      {"Victorian mantel clock", {kLiving}, kArt, 29900, 249900, false, false},
      {"Georgian silver teapot", {kDining}, kArt, 49900, 399900, false, false},
      {"Grandfather clock", {kHall}, kArt, 149900, 899900, false, false},
      {"Mahogany bureau", {kStudy, kLiving}, kArt, 69900, 499900, false, false},
      {"Royal Doulton figurine", {kLiving, kDining}, kArt, 4900, 39900, false, false},
      {"Stamp collection", {kStudy, kLoft}, kArt, 29900, 1999900, false, true},
      {"Upright piano", {kLiving}, kMusic, 149900, 699900, true, false},
      {"Acoustic guitar", {kSecondBed, kLiving}, kMusic, 14900, 129900, true, true},
      {"Electric guitar and amplifier", {kThirdBed, kGarage}, kMusic, 39900, 249900, true, true},
      {"Violin and bow", {kSecondBed, kThirdBed}, kMusic, 29900, 399900, true, true},
      {"Digital keyboard", {kSecondBed, kStudy}, kMusic, 19900, 79900, true, true},
      {"Clarinet", {kThirdBed}, kMusic, 24900, 119900, true, true},
      {"Road bicycle", {kGarage, kShed}, kBikes, 69900, 399900, true, true},
      {"Mountain bike", {kGarage, kShed}, kBikes, 39900, 249900, true, true},
      {"Child's bicycle", {kGarage, kShed}, kBikes, 9900, 29900, true, true},
      {"Electric bicycle", {kGarage}, kBikes, 129900, 349900, true, true},
      {"Bicycle child seat", {kGarage}, kBikes, 4900, 14900, false, false},
      {"Petrol lawnmower", {kShed, kGarage}, kOutdoor, 24900, 79900, true, false},
      {"Hedge trimmer", {kShed}, kOutdoor, 7900, 24900, true, false},
      {"Rattan garden furniture set", {kGarden, kConservatory}, kOutdoor, 39900, 179900, false, false},
      {"Gas barbecue", {kGarden}, kOutdoor, 19900, 99900, true, false},
      {"Pressure washer", {kShed, kGarage}, kOutdoor, 9900, 34900, true, false},
      {"Garden bench", {kGarden}, kOutdoor, 9900, 39900, false, false},
      {"Stone bird bath", {kGarden}, kOutdoor, 4900, 19900, false, false},
      {"Golf clubs and bag", {kGarage, kCar}, kSports, 29900, 199900, false, true},
      {"Tennis racket", {kHall, kGarage}, kSports, 4900, 24900, false, true},
      {"Rowing machine", {kGarage, kLoft}, kSports, 19900, 119900, true, false},
      {"Camping tent", {kLoft, kGarage}, kSports, 9900, 59900, false, false},
      {"Fishing rods and tackle", {kGarage, kShed}, kSports, 9900, 79900, false, true},
      {"Skis and boots", {kLoft}, kSports, 19900, 89900, false, true},
      {"Roof box", {kGarage}, kSports, 19900, 49900, false, false},
      {"Satellite navigator", {kCar}, kElectrical, 9900, 29900, true, false},
      {"Child car seat", {kCar}, kContents, 9900, 34900, true, false},
      {"Cordless drill", {kGarage, kShed}, kTools, 6900, 24900, true, false},
      {"Mitre saw", {kGarage}, kTools, 14900, 49900, true, false},
      {"Socket set", {kGarage, kCar}, kTools, 4900, 19900, false, false},
      {"Workbench", {kGarage, kCellar}, kTools, 9900, 29900, false, false},
      {"Aluminium ladder", {kGarage}, kTools, 9900, 29900, false, false},
      {"Tile cutter", {kCellar, kGarage}, kTools, 4900, 19900, true, false},
      {"Wine rack and wine", {kCellar, kKitchen}, kContents, 19900, 299900, false, false},
      {"Dehumidifier", {kCellar, kUtility}, kElectrical, 12900, 29900, true, false},
      {"Conservatory blinds", {kConservatory}, kContents, 29900, 129900, false, false},
      {"Towel set", {kBathroom, kEnSuite}, kContents, 2900, 9900, false, false},
      {"Bathroom cabinet", {kBathroom, kEnSuite}, kContents, 4900, 19900, false, false},
      {"Coat stand", {kHall}, kContents, 2900, 14900, false, false},
      {"Hall mirror", {kHall, kLanding}, kContents, 4900, 29900, false, false},
      // clang-format on
  };
  return kinds;
}

// Fixed seed: the same household every time.
class Dice {
 public:
  // Both ends are included, and low must not exceed high. Every draw moves the one engine on, so
  // the order of calls is part of the result: an extra draw changes everything made after it.
  int Roll(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine_);
  }
  bool Chance(int percent) { return Roll(1, 100) <= percent; }
  // A value in [low, high], most of them near the low end.
  int64_t Amount(int64_t low, int64_t high) {
    // Multiplying two even draws pulls the result down. With both at 500 the value lies a quarter
    // of the way up: for 10000 to 50000 that is 20000, not 30000.
    const int64_t a = Roll(0, 1000);
    const int64_t b = Roll(0, 1000);
    // The division comes last to keep the fraction. The widest range in Kinds is under 2 million
    // pence, so the product stays near 2 million million, well inside 64 bits.
    int64_t v = low + (high - low) * a * b / 1000000;
    v = v / 100 * 100;  // whole pounds, most of them ending in 9
    // Moves the price to one ending in £9: 23400 becomes 23300, then 23000, then 23900, which is
    // £239. The max keeps a very small amount from going below zero.
    if (Chance(60)) v = std::max<int64_t>(v - 100, 0) / 1000 * 1000 + 900;
    // 23900 becomes 23899, or £238.99.
    if (Chance(15)) v -= 1;  // and some at £x.99
    // The rounding above can leave the range, so it is applied last: with a high of 4500, a value
    // of 4400 becomes 4900 and is brought back to 4500.
    return std::clamp(v, low, high);
  }

 private:
  // The seed is fixed, and RunDemo passes a single Dice through all the steps, so each run starts
  // the same sequence again.
  std::mt19937 engine_{19910724};
};

std::string SerialNumber(Dice& dice) {
  // 23 letters, without I, O and Q; the index drawn below runs from 0 to 22 and must follow any
  // change to the list.
  static const char kLetters[] = "ABCDEFGHJKLMNPRSTUVWXYZ";
  std::string s;
  const int letters = dice.Roll(1, 4);
  for (int i = 0; i < letters; ++i) s += kLetters[dice.Roll(0, 22)];
  // At least six digits and at most 12 characters in all: one letter leaves room for 6 to 11
  // digits, four letters for 6 to 8.
  const int digits = dice.Roll(6, 12 - letters);
  for (int i = 0; i < digits; ++i)
    s += static_cast<char>('0' + dice.Roll(0, 9));
  return s;
}

// Every write goes through here: false (with the reason printed) when the
// file service refused it.
bool Check(const rt::Status& s, const rt::DataFile& file) {
  if (s.ok()) return true;
  // Status texts are kept in cp437, so they are converted for the terminal.
  fprintf(stderr, "hinv demo: %s: %s\n", file.path().c_str(),
          rt::Cp437ToUtf8(s.text()).c_str());
  return false;
}

// Opens (or creates) the six files in the folder; closes them at the end
// and puts the previous folder back.
class Files {
 public:
  explicit Files(const std::string& dir) : folder_(dir) {}
  ~Files() {
    // The files are closed in the destructor's body because folder_ is destroyed after it: the
    // previous folder comes back only when no file is open any more.
    for (rt::DataFile* f : data::EveryFile()) f->Close();
  }
  bool Open() {
    for (rt::DataFile* f : data::EveryFile()) {
      // Each step replaces the status, and the next looks at the new one. A missing file is
      // created and keys that need it are rebuilt; anything else that failed ends the run. Files
      // opened before a failure are closed by the destructor.
      rt::Status s = f->Open();
      if (s.code() == rt::kFileNotFound) s = f->Create();
      if (s.code() == rt::kRebuildKeys) s = f->BuildKeys();
      if (!Check(s, *f)) return false;
    }
    return true;
  }
  bool Empty() const {
    for (rt::DataFile* f : data::EveryFile()) {
      // One record in any of the files is enough to refuse the folder.
      if (f->Records() != 0) return false;
    }
    return true;
  }

 private:
  FolderScope folder_;
};

bool AddReferenceRecords() {
  // The loop limits here are the lengths of the tables above, and the numbers stored are the index
  // plus one. These are the numbers that items and policies refer to.
  for (int i = 0; i < 5; ++i) {
    const Insurer& in = kInsurers[i];
    // Empties the record first, so that an insurer with a short address does not keep lines of the
    // one before.
    INS.Clear();
    INS.INSURER_ID = static_cast<uint8_t>(i + 1);
    INS.NAME = in.name;
    rt::StringField* lines[] = {&INS.ADDRESS1, &INS.ADDRESS2, &INS.ADDRESS3,
                                &INS.ADDRESS4, &INS.ADDRESS5, &INS.ADDRESS6,
                                &INS.ADDRESS7};
    // Seven is the number of address fields in the record as well as in the table.
    for (int l = 0; l < 7 && in.address[l] != nullptr; ++l) {
      *lines[l] = in.address[l];
    }
    INS.CONTACT_NAME = in.contact;
    INS.PHONE_NUMBER = in.phone;
    if (!Check(data::INSURERS.Add(), data::INSURERS)) return false;
  }
  for (int i = 0; i < 20; ++i) {
    LOC.Clear();
    LOC.ROOM = kLocations[i];
    LOC.ROOM_NO = static_cast<uint8_t>(i + 1);
    if (!Check(data::LOCATION.Add(), data::LOCATION)) return false;
  }
  for (int i = 0; i < 6; ++i) {
    OWN.Clear();
    OWN.OWNER = kOwners[i];
    OWN.OWNER_ID = static_cast<uint8_t>(i + 1);
    if (!Check(data::OWNERS.Add(), data::OWNERS)) return false;
  }
  for (int i = 0; i < 10; ++i) {
    COV.Clear();
    COV.TYPE = static_cast<uint8_t>(i + 1);
    COV.INS_DESC = rt::Cp(kCovers[i]);
    if (!Check(data::COVER.Add(), data::COVER)) return false;
  }
  return true;
}

// The items go in as one bulk load: appended in large writes, synced once
// and their keys built at the end, so a million items take seconds.
bool AddItems(long count, Dice& dice, int64_t* cover_totals) {
  // Begin and End must enclose all the Add calls below; the keys are not complete until
  // EndBulkLoad has succeeded.
  if (!Check(data::ITEM.BeginBulkLoad(), data::ITEM)) return false;
  const auto& kinds = Kinds();
  const int32_t today = rt::Today();
  // 20 times 365 plus 5 leap days makes 7305 days.
  const int32_t twenty_years_ago = today - 20 * 365 - 5;
  for (long n = 0; n < count; ++n) {
    const Kind& kind = kinds[dice.Roll(0, static_cast<int>(kinds.size()) - 1)];
    ITE.Clear();
    ITE.ITEM = rt::Cp(kind.description);
    ITE.ROOM_NO = static_cast<uint8_t>(
        kind.rooms[dice.Roll(0, static_cast<int>(kind.rooms.size()) - 1)]);
    ITE.COVER = static_cast<uint8_t>(kind.cover);
    // A personal thing always gets one of the five persons. Anything else belongs to the household
    // in 85 of 100 cases and otherwise to a person.
    ITE.OWNER = static_cast<uint8_t>(
        kind.personal ? dice.Roll(2, 6)
                      : (dice.Chance(85) ? kHousehold : dice.Roll(2, 6)));
    const int64_t value = dice.Amount(kind.low, kind.high);
    ITE.VALUE = value;
    // A kind without a serial number makes no draw here; of the others about one in ten is left
    // blank, as in a list with gaps.
    if (kind.serial && dice.Chance(90)) {
      ITE.SER_NO = SerialNumber(dice);
    }
    const int32_t acquired = dice.Roll(twenty_years_ago, today);
    ITE.DATE_ACQUIRD = acquired;
    // The last update falls within 400 days of the purchase. Capping it at today keeps the range
    // valid for things bought recently: bought 10 days ago, it can lie only in those 10 days.
    int32_t updated = dice.Roll(acquired, std::min(today, acquired + 400));
    // About three in a hundred have been disposed of. Their last update is the day of disposal,
    // and their value is left out of the cover totals, so the policies are sized on what is still
    // held.
    if (dice.Chance(3)) {
      const int32_t disposed = dice.Roll(acquired, today);
      ITE.DATE_DESPOSD = disposed;
      updated = disposed;
    } else {
      cover_totals[kind.cover] += value;
    }
    ITE.UPDATE_DATE = updated;
    // Times are in hundredths of a second, 360000 to the hour, so this lies from 8:00 up to just
    // before 23:00. Dividing and multiplying by 100 leaves whole seconds: 4765537 becomes 4765500,
    // which is 13:14:15.
    ITE.LAST_TIME = dice.Roll(8 * 360000, 23 * 360000 - 1) / 100 * 100;
    if (!Check(data::ITEM.Add(), data::ITEM)) return false;
    // A line for each 100000 items shows that a long load is still moving; smaller households
    // print none.
    if (count >= 100000 && (n + 1) % 100000 == 0) {
      fprintf(stderr, "hinv demo: %ld items\n", n + 1);
    }
  }
  if (count >= 100000) fprintf(stderr, "hinv demo: building the keys\n");
  return Check(data::ITEM.EndBulkLoad(), data::ITEM);
}

// One policy per cover type, its sum insured near the value of the items it
// covers (some a little short), one due to expire within the month.
bool AddPolicies(Dice& dice, const int64_t* cover_totals) {
  const int32_t today = rt::Today();
  for (int cover = 1; cover <= 10; ++cover) {
    const int insurer = dice.Roll(1, 5);
    POL.Clear();
    POL.INSURER_ID = static_cast<uint8_t>(insurer);
    // Cover 2 with the second insurer gives, for example, AHA123456B. The last letter runs from A
    // for cover 1 to J for cover 10, so two policies differ even if their digits agree.
    POL.POL_NUM = std::string(kInsurers[insurer - 1].policy_prefix) +
                  std::to_string(dice.Roll(100000, 999999)) +
                  static_cast<char>('A' + cover - 1);
    POL.COVER_TYPE = static_cast<uint8_t>(cover);
    // Between 85% and 150% of what the cover holds, so some covers come out underinsured. A total
    // of 1000000 at 90% gives 900000.
    int64_t extent = cover_totals[cover] * dice.Roll(85, 150) / 100;
    // Always goes up to the next step, even from an exact one: 900000 is 18 steps and becomes 19,
    // or 950000. A cover with no items still gets 50000, never a policy for nothing.
    extent = (extent / 50000 + 1) * 50000;  // a round £500 above
    // Very large households would pass nine digits of pence, so the sum stops at £9,999,999.99.
    POL.XTENT_VALUE = std::min<int64_t>(extent, 999999999);
    static const int64_t kExcesses[] = {5000, 10000, 15000, 25000};
    POL.XS = kExcesses[dice.Roll(0, 3)];
    // Cover 2 began 350 days ago and so has about two weeks left. The others began at most 330
    // days ago and have over a month, which puts their reminder date in the future while that of
    // cover 2 has passed.
    const int32_t start = today - (cover == 2 ? 350 : dice.Roll(20, 330));
    const rt::Ymd s = rt::DateOf(start);
    // The last day is the one before the anniversary: a start on 15/03/2025 ends on 14/03/2026. A
    // start on the first of a month passes day 0, which DayNumber must take as the last day of the
    // month before.
    const int32_t end = rt::DayNumber(s.day - 1, s.month, s.year + 1);
    POL.START_DATE = start;
    POL.END_DATE = end;
    POL.REM_DATE = end - 28;
    if (!Check(data::POLICIES.Add(), data::POLICIES)) return false;
  }
  return true;
}

bool ParseCount(const char* text, long* count) {
  char* end = nullptr;
  // strtol would accept leading blanks and a sign, and read an empty text as 0; asking for a digit
  // first rules these out.
  if (text[0] < '0' || text[0] > '9') return false;
  *count = std::strtol(text, &end, 10);
  // Text left after the digits, as in 12x, is refused. A number too large for a long comes back as
  // the largest long, which is over the limit too.
  return *end == '\0' && *count >= 0 && *count <= 10000000;
}

}  // namespace

int RunDemo(int argc, char** argv) {
  static const char kUsage[] =
      "usage: hinv demo N [DIR]   (N items, 0 to 10000000)\n"
      "Fills DIR (default: the current folder), which must hold no records,\n"
      "with a made-up household of N items, its locations, owners, insurance\n"
      "types, insurers and policies, to try HINV on.\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 ||
                    std::strcmp(argv[1], "-h") == 0)) {
    fputs(kUsage, stdout);
    return 0;
  }
  long count = 0;
  if (argc < 2 || argc > 3 || !ParseCount(argv[1], &count)) {
    fputs(kUsage, stderr);
    return 2;
  }
  const std::string dir = argc == 3 ? argv[2] : ".";
  // The folder has to exist before Files makes it the current data folder.
  const rt::Status made = rt::MakeFolders(dir);
  if (!made.ok()) {
    fprintf(stderr, "hinv demo: %s\n", made.text().c_str());
    return 1;
  }
  // Lives until RunDemo returns, so every return below closes the files and puts the previous
  // folder back.
  Files files(dir);
  if (!files.Open()) return 1;
  // Must come before the first Add: the numbers given out start at 1 and could clash with records
  // already there.
  if (!files.Empty()) {
    fprintf(stderr,
            "hinv demo: %s already holds records; give an empty folder\n",
            dir.c_str());
    return 1;
  }
  Dice dice;
  int64_t cover_totals[11] = {};
  // The order matters. The first step writes what the items refer to, AddItems fills cover_totals,
  // and AddPolicies sizes the policies from them. The first failure stops the rest, and Check has
  // already printed the reason.
  if (!AddReferenceRecords() || !AddItems(count, dice, cover_totals) ||
      !AddPolicies(dice, cover_totals)) {
    return 1;
  }
  printf(
      "Demo household in %s: %ld items, 20 locations, 6 owners, 10 cover "
      "types, 10 policies, 5 insurers.\n",
      dir.c_str(), count);
  return 0;
}

}  // namespace hinv::app
