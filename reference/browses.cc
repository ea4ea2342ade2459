// The five reference browses: one BrowseDef each.
#include <string>

#include "data/files.h"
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

std::string Repeat(const std::string& glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

// A separator line across a box of the given width.
std::string Separator(int width, const std::string& left,
                      const std::string& fill, const std::string& right) {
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

BrowseDef RoomDef() {
  BrowseDef d;
  d.window = ListWindow(12, 27, true, "update_r");
  d.texts = {{1, 10, "╡Location╞"},
             {2, 17, "ENT"},
             {2, 20, ":"},
             {3, 1, Separator(27, "╠", "═", "╣")},
             {12, 10, "╡ESC Quit╞"}};
  d.prompt_row = 2;
  d.prompt_col = 2;
  d.word_row = 2;
  d.word_col = 21;
  d.select_word = "select";
  d.change_word = "change";
  d.file = &data::LOCATION;
  d.order_key = LOC.ROOM_KEY;
  d.order_field = &LOC.ROOM;
  d.rows = 7;
  d.list_row = 5;
  d.bar_col = 2;
  d.bar_width = 25;
  d.columns = {{2, 25, [] { return LOC.ROOM.get(); }}};
  d.locator_row = 4;
  d.locator_col = 2;
  d.locator_width = 25;
  d.form = GET_ROOM;
  return d;
}

BrowseDef OwnerDef() {
  BrowseDef d;
  d.window = ListWindow(15, 24, true, "get_owne");
  d.texts = {{1, 10, "Owners"},
             {2, 17, "ESCape"},
             {3, 1, Separator(24, "╟", "─", "╢")},
             {15, 7, "ENTER:"}};
  d.prompt_row = 2;
  d.prompt_col = 2;
  d.word_row = 15;
  d.word_col = 13;
  d.select_word = "SELECT";
  d.change_word = "CHANGE";
  d.file = &data::OWNERS;
  d.order_key = OWN.OWNER_KEY;
  d.order_field = &OWN.OWNER;
  d.rows = 10;
  d.list_row = 5;
  d.bar_col = 2;
  d.bar_width = 22;
  d.columns = {{3, 20, [] { return OWN.OWNER.get(); }}};
  d.locator_row = 4;
  d.locator_col = 3;
  d.locator_width = 20;
  d.form = GET_OWNER;
  return d;
}

BrowseDef CoverDef() {
  BrowseDef d;
  d.window = ListWindow(8, 24, true, "update_i");
  d.texts = {{1, 6, "Insurance cover"}, {2, 17, " ESCape"}, {8, 7, "ENTER:"}};
  d.prompt_row = 2;
  d.prompt_col = 3;
  d.word_row = 8;
  d.word_col = 13;
  d.select_word = "select";
  d.change_word = "change";
  d.file = &data::COVER;
  d.order_key = COV.INS_DESC_KEY;
  d.order_field = &COV.INS_DESC;
  d.rows = 4;
  d.list_row = 4;
  d.bar_col = 3;
  d.bar_width = 20;
  d.columns = {{3, 20, [] { return COV.INS_DESC.get(); }}};
  d.locator_row = 3;
  d.locator_col = 3;
  d.locator_width = 20;
  d.form = GET_INS;
  return d;
}

BrowseDef InsurerDef() {
  BrowseDef d;
  d.window = ListWindow(12, 42, true, "update_i");
  d.texts = {{1, 18, "Insurers"},
             {2, 10, "INS:add DELete ENT:"},
             {3, 1, Separator(42, "╟", "─", "╢")},
             {12, 18, "ESC:Quit"}};
  // The legend is fixed; only the word follows the mode, and only look-up
  // says "Select".
  d.word_row = 2;
  d.word_col = 29;
  d.select_word = "Select";
  d.change_word = "Change";
  d.select_word_in_pick = false;
  d.file = &data::INSURERS;
  d.order_key = INS.INSURER;
  d.order_field = &INS.NAME;
  d.rows = 7;
  d.list_row = 5;
  d.bar_col = 2;
  d.bar_width = 40;
  d.columns = {{2, 40, [] { return INS.NAME.get(); }}};
  d.locator_row = 4;
  d.locator_col = 2;
  d.locator_width = 40;
  d.form = GET_INSURERS;
  return d;
}

// The cover description of the policy in the buffer; blank when its cover
// type does not exist.
std::string PolicyCover() {
  COV.TYPE = POL.COVER_TYPE;
  if (!data::COVER.Get(COV.INS_TYPE_KEY).ok()) COV.Clear();
  return COV.INS_DESC.get();
}

BrowseDef PolicyDef() {
  BrowseDef d;
  d.window = ListWindow(11, 52, false, "update_p");
  std::string rule = Separator(52, "╟", "─", "╢");
  d.texts = {{1, 15, "╤"},     {1, 37, "╤"},      {1, 23, "Policies"},
             {2, 6, "Number"}, {2, 15, "│"},      {2, 20, "Type of cover"},
             {2, 37, "│"},     {2, 42, "Extent"}, {3, 1, rule},
             {3, 15, "┴"},     {3, 37, "┴"}};
  d.file = &data::POLICIES;
  d.order_key = POL.POL_NUM_K;
  d.order_field = &POL.POL_NUM;
  d.rows = 6;
  d.list_row = 5;
  d.bar_col = 2;
  d.bar_width = 50;
  d.columns = {{3, 12, [] { return POL.POL_NUM.get(); }},
               {17, 20, PolicyCover},
               {39, 12, [] {
                  return rt::Format(rt::Picture::Money(12, 7, false),
                                    POL.XTENT_VALUE);
                }}};
  d.locator_row = 4;
  d.locator_col = 3;
  d.locator_width = 12;
  d.form = GET_POL;
  return d;
}

}  // namespace

void UPDATE_ROOM() {
  static const BrowseDef def = RoomDef();
  RunBrowse(def);
}
void UPDATE_OWNER() {
  static const BrowseDef def = OwnerDef();
  RunBrowse(def);
}
void UPDATE_INS() {
  static const BrowseDef def = CoverDef();
  RunBrowse(def);
}
void UPDATE_INSUR() {
  static const BrowseDef def = InsurerDef();
  RunBrowse(def);
}
void UPDATE_POL() {
  static const BrowseDef def = PolicyDef();
  RunBrowse(def);
}

}  // namespace hinv::ref
