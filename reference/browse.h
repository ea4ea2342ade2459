// The reference browse, built once: a scrolling list of one file's records
// in the order of a key, one row per record, with a locator, paging, and an
// update form for add (Ins), change (Enter, or the accept key) and delete
// (Del). Each of UPDATE_ROOM, UPDATE_OWNER, UPDATE_INS, UPDATE_INSUR and
// UPDATE_POL is one BrowseDef.
//
// A browse runs in a mode: look-up and pick return the record chosen with
// Enter (in the buffer and current); maintenance changes the highlighted
// record on Enter. Inside, G.ACTION holds the mode (4, 99, else 0) and the
// mode of each form call, as the forms read it.
#ifndef HINV_REFERENCE_BROWSE_H_
#define HINV_REFERENCE_BROWSE_H_

#include <functional>
#include <string>
#include <vector>

#include "reference/procedures.h"
#include "runtime/screen/window.h"
#include "runtime/storage/data_file.h"
#include "runtime/storage/record.h"

namespace hinv::ref {

// One column of a list row: its text (cp437) from the record in the buffer.
struct BrowseColumn {
  int col;
  int width;
  std::function<std::string()> text;
};

// Text drawn once when the window opens (UTF-8), at a window position.
struct BrowseText {
  int row;
  int col;
  std::string utf8;
};

struct BrowseDef {
  rt::WindowDef window;
  std::vector<BrowseText> texts;

  // Mode prompt ("Select from:" / "INS:add DELete", 14 characters); row 0 =
  // none.
  int prompt_row = 0;
  int prompt_col = 0;
  // Mode word (6 characters); row 0 = none.
  int word_row = 0;
  int word_col = 0;
  std::string select_word;
  std::string change_word;
  bool select_word_in_pick = true;  // else pick mode shows the change word

  rt::DataFile* file = nullptr;
  int order_key = 0;
  rt::StringField* order_field = nullptr;  // the locator's field

  int rows = 0;      // rows per page
  int list_row = 0;  // first list row
  int bar_col = 0;   // the bar and the list area
  int bar_width = 0;
  std::vector<BrowseColumn> columns;

  int locator_row = 0;
  int locator_col = 0;
  int locator_width = 0;

  // The update form: true when it wrote the file.
  bool (*form)() = nullptr;
};

// Runs a browse in a mode; true when a record was chosen (look-up and pick
// mode), which is then in the file's buffer and current. G.ACTION is as it
// was on entry.
bool RunBrowse(const BrowseDef& def, BrowseMode mode);
// The browse as a procedure of ACTION: the mode from G.ACTION, G.ACTION 0
// when a record was chosen, else unchanged.
void RunBrowseProcedure(const BrowseDef& def);

}  // namespace hinv::ref

#endif  // HINV_REFERENCE_BROWSE_H_
