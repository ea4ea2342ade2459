// The inventory browse engine's working state and steps, shared by its
// three source files: browse.cc (the cycle and the page mechanics),
// browse_keys.cc (the keys on the list) and browse_screen.cc (the window).
#ifndef HINV_INVENTORY_BROWSE_ENGINE_H_
#define HINV_INVENTORY_BROWSE_ENGINE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "household/dimensions.h"
#include "inventory/browse.h"
#include "reference/key_pager.h"
#include "reference/list_keys.h"
#include "runtime/screen/window.h"

namespace hinv::inv::internal {

constexpr int kPageRows = 16;
constexpr int kListRow = 6;
constexpr int kListCol = 3;
constexpr int kBarWidth = 47;
constexpr int kDescWidth = 35;
constexpr int kValueCol = 40;
constexpr int kLocatorRow = 5;
constexpr int kLocatorWidth = 35;
constexpr uint8_t kExpiryAttr = 0x8C;   // blinking light red on black
constexpr uint8_t kWarningAttr = 0x8F;  // blinking white on black
constexpr int64_t kMemoryShown = 9999999;
// "╡N damaged records excluded╞" in the list box's bottom border.
constexpr int kDamagedCol = 3;
constexpr int kDamagedWidth = 46;

struct PageEntry {
  std::string description;
  int64_t value = 0;
  uint8_t group = 0;
  uint32_t pointer = 0;
  bool damaged = false;  // a damaged record's row: pointer is its slot
};

class InventoryBrowse {
 public:
  explicit InventoryBrowse(const BrowseMember& m);
  void Run();

 private:
  bool grouped() const {
    return m_.group != household::Dimension::kDescription;
  }
  int order_key() const { return household::Info(m_.group).item_key; }
  uint8_t ItemGroup() const { return household::ItemId(m_.group); }
  void SetItemGroup(uint8_t value) { household::SetItemId(m_.group, value); }
  void SetKeyFields(const PageEntry& e);

  void MainCycle();
  void FirstStop();
  void SecondStop(int key);
  bool PickGroup();
  void TotalsPass();

  // Page mechanics.
  PageEntry MakeEntry() const;
  void FirstPage();
  void LastPage();
  void NextPage();
  void PreviousPage();
  void SamePage();
  void PageAtWanted();
  void ShowPage();
  void ShowRow(int row, const PageEntry& e);
  void ReadHighlighted();
  void ClampBar();

  // Keys on the list.
  ref::ListActions Actions();
  void ListKey(int key);
  void AddFirstItem();
  bool Locator(int key);
  void Search();
  void Insert();
  void Change();
  void Remove();
  bool RunForm(uint8_t mode);
  void Down();
  void Up();

  // Screen.
  void OpenWindow();
  void OpenWaitWindow();
  void DrawFrame();
  void Refresh();
  void LookUpRelated();
  void ShowTotals();
  void ShowDamaged();
  void ShowPanel();
  void ShowPolicyBlock();
  void ShowEvidenceLine();
  void ShowBorder();
  void ShowLocator();

  const BrowseMember& m_;
  std::unique_ptr<rt::Window> win_;
  std::unique_ptr<rt::Window> wait_;
  int stop1_ = 0;
  int stop2_ = 0;
  int list_ = 0;

  ref::KeyPager<PageEntry> pager_;
  uint8_t saved_mode_ = 0;
  uint8_t group_ = 0;
  int bar_ = 1;
  bool records_ = true;
  bool first_pass_done_ = false;
  std::string locator_;
  uint32_t wanted_ = 0;
  bool count_wanted_ = false;  // the next page build follows an add/change
  bool read_ok_ = false;
  int64_t total_ = 0;  // pence
  int64_t count_ = 0;
  int64_t old_value_ = 0;
  // The names the panel shows for the item's location, cover and owner.
  std::string location_;
  std::string cover_;
  std::string owner_;
};

}  // namespace hinv::inv::internal

#endif  // HINV_INVENTORY_BROWSE_ENGINE_H_
