/*
 * Builds benchmark rows and search texts from numbers drawn out of a small generator. Each public
 * function seeds its own Rng from its argument and hands it by reference to the helpers, which
 * take their draws from it in turn. The order of the draws is therefore part of the data: adding,
 * removing or moving one changes the fields drawn after it.
 */
#include "bench/item_rows.h"

#include <cstdio>
#include <iterator>

namespace hinv::bench {

namespace {

// splitmix64: a fixed, portable sequence (the standard distributions are
// not the same on every library).
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 .. n-1. n must not be 0, as the remainder would be undefined.
  uint64_t Below(uint64_t n) { return Next() % n; }
  template <typename T, size_t N>
  const T& Pick(const T (&a)[N]) {
    return a[Below(N)];
  }
};

const char* const kBrands[] = {
    "Sony",   "Bosch",   "Dyson",    "Apple",  "Samsung", "Panasonic",
    "Miele",  "Canon",   "Nikon",    "Kenwood", "Philips", "Hotpoint",
    "Bose",   "Dell",    "Lenovo",   "Yamaha", "Roberts", "Sage",
    "Smeg",   "Le Creuset", "Denby", "Wedgwood", "Raleigh", "Brompton"};
const char* const kBranded[] = {
    "television",    "washing machine", "vacuum cleaner", "laptop",
    "tablet",        "camera",          "lens",           "food mixer",
    "radio",         "headphones",      "soundbar",       "dishwasher",
    "fridge freezer", "coffee machine", "kettle",         "toaster",
    "bicycle",       "printer",         "monitor",        "phone",
    "dinner service", "casserole dish", "tumble dryer",   "microwave"};
const char* const kMaterials[] = {"Oak",   "Pine",   "Walnut", "Mahogany",
                                  "Teak",  "Beech",  "Glass",  "Leather",
                                  "Brass", "Silver", "Pewter", "Cast iron"};
const char* const kFurniture[] = {
    "dining table", "chair",     "bookcase",     "wardrobe",  "chest of drawers",
    "bedside table", "desk",     "sideboard",    "coffee table", "mirror",
    "bed frame",    "dresser",   "candlesticks", "tea set",   "clock",
    "lamp",         "cabinet",   "footstool",    "rocking chair", "trunk"};
const char* const kOld[] = {"Victorian", "Edwardian", "Georgian", "Art Deco",
                            "1930s",     "1960s",     "Antique",  "Vintage"};
const char* const kThings[] = {
    "watercolour", "oil painting", "carriage clock", "writing bureau",
    "silver teapot", "pocket watch", "brooch",       "engagement ring",
    "necklace",     "cufflinks",    "vase",          "figurine",
    "rug",          "print",        "jewellery box", "decanter"};

// Blanks are stripped after the cut, since the cut itself can expose one: "tea set" at width 4
// becomes "tea " and then "tea".
std::string Cut(std::string s, size_t width) {
  if (s.size() > width) s.resize(width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Description(Rng& r) {
  char buf[96];
  // Two of the four cases share the branded form, so about half of the descriptions have it. Its
  // longest text, "Le Creuset washing machine A100", has 31 characters and fits both buf and the
  // width of 35.
  switch (r.Below(4)) {
    case 0:
    case 1:
      std::snprintf(buf, sizeof buf, "%s %s %c%u", r.Pick(kBrands),
                    r.Pick(kBranded), char('A' + r.Below(26)),
                    unsigned(100 + r.Below(900)));
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "%s %s", r.Pick(kMaterials),
                    r.Pick(kFurniture));
      break;
    default:
      std::snprintf(buf, sizeof buf, "%s %s", r.Pick(kOld), r.Pick(kThings));
      break;
  }
  return Cut(buf, 35);
}

// Log-uniform-ish values from £2 to about £40,000: many cheap things, a few
// dear ones.
int64_t Value(Rng& r) {
  int64_t pounds = 2;
  int steps = int(r.Below(15));
  // Each step multiplies by 1.7 in whole pounds and adds 1: 2, 4, 7, 12 and so on, for at most 14
  // steps.
  for (int i = 0; i < steps; ++i) pounds = pounds * 17 / 10 + 1;
  // Spreads the amount from itself to just under its double, which fills the gaps between the
  // steps: 12 becomes 12 .. 23.
  pounds += int64_t(r.Below(uint64_t(pounds)));
  int64_t pence = pounds * 100 + int64_t(r.Below(100));
  return pence > 9999999 ? 9999999 : pence;
}

std::string Serial(Rng& r) {
  if (r.Below(2)) return "";
  static const char kChars[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  // Two out of three non-empty serials start with SN. The prefix counts towards len, so the whole
  // text has 8 to 10 characters.
  std::string s = r.Below(3) ? "SN" : "";
  size_t len = 8 + r.Below(3);
  while (s.size() < len) s += kChars[r.Below(sizeof kChars - 1)];
  return Cut(s, 12);
}

// Day numbers counted from 31/12/1899 (a Sunday, day 0 mod 7): 1 Jan 1975
// is about 27,395, 1 Jan 2026 about 46,023.
constexpr int32_t kDay1975 = 27395;
constexpr int32_t kDay2026 = 46023;

ItemRow Make(Rng& r) {
  ItemRow row;
  row.room_no = uint8_t(1 + r.Below(kRooms));
  row.item = Description(r);
  row.value = Value(r);
  row.cover = uint8_t(1 + r.Below(kCovers));
  row.ser_no = Serial(r);
  // The latest day drawn is kDay2026 - 1, so the ranges computed from it below are never empty.
  row.date_acquird = kDay1975 + int32_t(r.Below(kDay2026 - kDay1975));
  // One row in twenty gets a disposal day, from the day of acquisition up to and including
  // kDay2026; 0 stands for none. The second draw happens just for those rows.
  row.date_desposd =
      r.Below(20) == 0
          ? row.date_acquird + int32_t(r.Below(kDay2026 - row.date_acquird + 1))
          : 0;
  row.owner = uint8_t(1 + r.Below(kOwners));
  row.update_date =
      row.date_acquird + int32_t(r.Below(kDay2026 - row.date_acquird + 1));
  row.last_time = int32_t(r.Below(8640000));
  return row;
}

}  // namespace

ItemRow MakeItem(uint64_t i) {
  Rng r(i);
  return Make(r);
}

ItemRow MakeChangedItem(uint64_t k) {
  // The shift binds tighter than ^, so k is mixed into the shifted constant. Its low 20 bits are
  // zero, so a small k gives a seed far above the small row numbers that MakeItem is seeded with.
  Rng r(k ^ 0x5DEECE66Dull << 20);
  return Make(r);
}

std::string LocatorText(uint64_t k) {
  Rng r(k + 0xABCDEFull);
  std::string text = Description(r);
  // Asks for one to four characters. Cut then drops a blank left at the end, so "Oak chair" at
  // length 4 gives "Oak"; the text is never empty, because no description starts with a blank.
  size_t len = 1 + r.Below(4);
  return Cut(text.substr(0, len < text.size() ? len : text.size()), 35);
}

}  // namespace hinv::bench
