// The five reference browses: one BrowseDef each.
#include <string>

#include "data/files.h"
#include "household/references.h"
#include "reference/browse.h"
#include "reference/forms.h"
#include "reference/procedures.h"
#include "runtime/base/picture.h"

namespace hinv::ref {

using data::COV;
using data::INS;
using data::LOC;
using data::OWN;
using data::POL;

namespace {

// A glyph is a UTF-8 string of several bytes, so whole strings are repeated rather than a char.
std::string Repeat(const std::string& glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

// A separator line across a box of the given width.
std::string Separator(int width, const std::string& left,
                      const std::string& fill, const std::string& right) {
  // Width counts screen cells, not bytes, and each end takes one: 27 gives 1 + 25 + 1. Pass the
  // window's own width so the ends land on its side borders.
  return left + Repeat(fill, width - 2) + right;
}

rt::WindowDef ListWindow(int height, int width, bool shadow, const char* help) {
  rt::WindowDef def;
  def.height = height;
  def.width = width;
  def.attr = 0x1F;
  def.frame = rt::Frame::kDouble;
  def.shadow = shadow;
  def.help = help;
  return def;
}

// The positions depend on each other. Seven rows from row 5 fill rows 5 to 11, and row 12, the
// window's height, is the bottom border that carries the quit text. On row 2 the 14-character
// prompt ends at column 15, ENT: takes 17 to 20 and the mode word 21 to 26, so a longer word would
// run into the frame.
BrowseDef RoomDef() {
  return {
      .window = ListWindow(12, 27, true, "update_r"),
      .texts = {{1, 10, "╡Location╞"},
                {2, 17, "ENT"},
                {2, 20, ":"},
                {3, 1, Separator(27, "╠", "═", "╣")},
                {12, 10, "╡ESC Quit╞"}},
      .prompt_row = 2,
      .prompt_col = 2,
      .word_row = 2,
      .word_col = 21,
      .select_word = "select",
      .change_word = "change",
      .file = &data::LOCATION,
      .order_key = LOC.ROOM_KEY,
      .order_field = &LOC.ROOM,
      .rows = 7,
      .list_row = 5,
      .bar_col = 2,
      .bar_width = 25,
      .columns = {{2, 25, [] { return LOC.ROOM.get(); }}},
      .locator_row = 4,
      .locator_col = 2,
      .locator_width = 25,
      .form = RoomForm,
  };
}

// Ten rows from row 5 end at row 14, just above the border. The bar is 22 wide from column 2 but
// the name 20 wide from column 3, which leaves one bar cell at each end; the locator shares the
// name's column and width so typed text lines up with the rows.
BrowseDef OwnerDef() {
  return {
      .window = ListWindow(15, 24, true, "get_owne"),
      .texts = {{1, 10, "Owners"},
                {2, 17, "ESCape"},
                {3, 1, Separator(24, "╟", "─", "╢")},
                {15, 7, "ENTER:"}},
      .prompt_row = 2,
      .prompt_col = 2,
      .word_row = 15,
      .word_col = 13,
      .select_word = "SELECT",
      .change_word = "CHANGE",
      .file = &data::OWNERS,
      .order_key = OWN.OWNER_KEY,
      .order_field = &OWN.OWNER,
      .rows = 10,
      .list_row = 5,
      .bar_col = 2,
      .bar_width = 22,
      .columns = {{3, 20, [] { return OWN.OWNER.get(); }}},
      .locator_row = 4,
      .locator_col = 3,
      .locator_width = 20,
      .form = OwnerForm,
  };
}

// With no separator line, the locator sits on row 3 and the list on rows 4 to 7. The prompt fills
// columns 3 to 16, so the blank before ESCape is what keeps the two apart.
BrowseDef CoverDef() {
  return {
      .window = ListWindow(8, 24, true, "update_i"),
      .texts = {{1, 6, "Insurance cover"},
                {2, 17, " ESCape"},
                {8, 7, "ENTER:"}},
      .prompt_row = 2,
      .prompt_col = 3,
      .word_row = 8,
      .word_col = 13,
      .select_word = "select",
      .change_word = "change",
      .file = &data::COVER,
      .order_key = COV.INS_DESC_KEY,
      .order_field = &COV.INS_DESC,
      .rows = 4,
      .list_row = 4,
      .bar_col = 3,
      .bar_width = 20,
      .columns = {{3, 20, [] { return COV.INS_DESC.get(); }}},
      .locator_row = 3,
      .locator_col = 3,
      .locator_width = 20,
      .form = CoverForm,
  };
}

// The prompt row is left at 0, which switches the prompt off. The 19-character legend from column
// 10 ends at 28, so the word starts at 29.
BrowseDef InsurerDef() {
  return {
      .window = ListWindow(12, 42, true, "update_i"),
      .texts = {{1, 18, "Insurers"},
                {2, 10, "INS:add DELete ENT:"},
                {3, 1, Separator(42, "╟", "─", "╢")},
                {12, 18, "ESC:Quit"}},
      // The legend is fixed; only the word follows the mode, and only
      // look-up says "Select".
      .word_row = 2,
      .word_col = 29,
      .select_word = "Select",
      .change_word = "Change",
      .select_word_in_pick = false,
      .file = &data::INSURERS,
      .order_key = INS.INSURER,
      .order_field = &INS.NAME,
      .rows = 7,
      .list_row = 5,
      .bar_col = 2,
      .bar_width = 40,
      .columns = {{2, 40, [] { return INS.NAME.get(); }}},
      .locator_row = 4,
      .locator_col = 2,
      .locator_width = 40,
      .form = InsurerForm,
  };
}

// The cover description of the policy in the buffer; blank when its cover
// type does not exist or cannot be read (FindById clears the buffer then).
std::string PolicyCover() {
  (void)household::FindById(
      *household::Info(household::Dimension::kCover).reference, POL.COVER_TYPE);
  // The lookup's status can be dropped because the cover buffer shows either outcome. Drawing a
  // row therefore replaces the cover record that buffer held.
  return COV.INS_DESC.get();
}

// Neither the prompt nor the mode word gets a position, so this window does not show the mode. The
// junctions at columns 15 and 37 are listed after the rule because they replace two of its cells.
BrowseDef PolicyDef() {
  std::string rule = Separator(52, "╟", "─", "╢");
  return {
      .window = ListWindow(11, 52, false, "update_p"),
      .texts = {{1, 15, "╤"},
                {1, 37, "╤"},
                {1, 23, "Policies"},
                {2, 6, "Number"},
                {2, 15, "│"},
                {2, 20, "Type of cover"},
                {2, 37, "│"},
                {2, 42, "Extent"},
                {3, 1, rule},
                {3, 15, "┴"},
                {3, 37, "┴"}},
      .file = &data::POLICIES,
      .order_key = POL.POL_NUM_K,
      .order_field = &POL.POL_NUM,
      .rows = 6,
      .list_row = 5,
      .bar_col = 2,
      .bar_width = 50,
      .columns = {{3, 12, [] { return POL.POL_NUM.get(); }},
                  {17, 20, PolicyCover},
                  {39, 12,
                   [] {
                     return rt::Format(rt::Picture::Money(12, 7, false),
                                       POL.XTENT_VALUE);
                   }}},
      .locator_row = 4,
      .locator_col = 3,
      .locator_width = 12,
      .form = PolicyForm,
  };
}

}  // namespace

// Built on the first call and kept until the program ends, so the key numbers are read then and
// not during static initialisation. Both ways of running the browse share this object.
const BrowseDef& RoomDefRow() {
  static const BrowseDef def = RoomDef();
  return def;
}
void UPDATE_ROOM() { RunBrowseProcedure(RoomDefRow()); }
// Takes the mode as an argument, where UPDATE_ROOM reads it from G.ACTION. G.ACTION comes back
// unchanged, so a form can call this in the middle of its own add or change.
bool ChooseRoom(BrowseMode mode) { return RunBrowse(RoomDefRow(), mode); }
const BrowseDef& OwnerDefRow() {
  static const BrowseDef def = OwnerDef();
  return def;
}
void UPDATE_OWNER() { RunBrowseProcedure(OwnerDefRow()); }
bool ChooseOwner(BrowseMode mode) { return RunBrowse(OwnerDefRow(), mode); }
const BrowseDef& CoverDefRow() {
  static const BrowseDef def = CoverDef();
  return def;
}
void UPDATE_INS() { RunBrowseProcedure(CoverDefRow()); }
bool ChooseCover(BrowseMode mode) { return RunBrowse(CoverDefRow(), mode); }
const BrowseDef& InsurerDefRow() {
  static const BrowseDef def = InsurerDef();
  return def;
}
void UPDATE_INSUR() { RunBrowseProcedure(InsurerDefRow()); }
bool ChooseInsurer(BrowseMode mode) { return RunBrowse(InsurerDefRow(), mode); }
const BrowseDef& PolicyDefRow() {
  static const BrowseDef def = PolicyDef();
  return def;
}
void UPDATE_POL() { RunBrowseProcedure(PolicyDefRow()); }

}  // namespace hinv::ref
