// The four inventory browses: one table row each.
#include "data/files.h"
#include "data/globals.h"
#include "inventory/browse.h"
#include "inventory/procedures.h"
#include "reference/procedures.h"

namespace hinv::inv {

namespace {

using P = PanelValue;

const TotalsLayout& GroupedTotals() {
  static const TotalsLayout t{{{"Totals:     Value", 2},
                               {"# Items  /  Total  =", 29},
                               {"%       Average value", 53}},
                              50,
                              9,
                              27,
                              38,
                              61};
  return t;
}

}  // namespace

const BrowseMember& MainItemsMember() {
  static const BrowseMember m{
      "Item Inventory",
      "SHOW_ITE",
      0x31,  // blue on cyan
      0x1F,  // bar: bright white on blue, visible on cyan
      rt::Frame::kDouble,
      0x3A,  // panel box light green on cyan
      0x3E,  // panel texts, labels and values, yellow on cyan
      0x3E,
      true,
      false,
      household::Dimension::kDescription,
      nullptr,
      nullptr,
      {{{"Totals:            Value                 # Items         Average "
         "value",
         2}},
       0,
       16,
       41,
       0,
       59},
      {
          {P::kLocation, "Location", 5, 62, 6, 53, 25},
          {P::kAcquired, "Date item Acquired", 8, 52, 8, 72, 8},
          {P::kLabel, ":", 8, 70, 0, 0, 0},
          {P::kDisposed, "Date item Disposed:", 9, 52, 9, 72, 8},
          {P::kCover, "Type of Insurance cover", 11, 55, 12, 55, 20},
          {P::kSerial, "Serial number:", 14, 53, 14, 68, 12},
          {P::kOwner, "Item Owner", 16, 61, 17, 55, 20},
          {P::kLabel, "Record last updated", 19, 57, 0, 0, 0},
          {P::kUpdateDate, "on ", 20, 61, 20, 64, 8},
          {P::kUpdateTime, "at", 21, 61, 21, 64, 8},
      }};
  return m;
}

const BrowseMember& ItemsInRnoMember() {
  static const BrowseMember m{
      "Location Inventory",
      "SHOW_ITE",
      0x02,  // green on black
      0x30,
      rt::Frame::kDouble,
      0x0E,  // yellow panel
      0x0E,
      0x0F,  // values bright white
      true,
      false,
      household::Dimension::kLocation,
      &ref::UPDATE_ROOM,
      &data::G.LOCATION_COUNT,
      GroupedTotals(),
      {
          {P::kLocation, "Location", 5, 62, 6, 53, 25},
          {P::kAcquired, "Date item Acquired:", 8, 52, 8, 72, 8},
          {P::kDisposed, "Date item Disposed:", 9, 52, 9, 72, 8},
          {P::kCover, "Type of Insurance cover", 11, 55, 12, 55, 20},
          {P::kSerial, "Serial number: ", 14, 53, 14, 68, 12},
          {P::kOwner, "Item Owner", 16, 61, 17, 55, 20},
          {P::kLabel, "Record last updated", 19, 57, 0, 0, 0},
          {P::kUpdateDate, "On", 20, 61, 20, 64, 8},
          {P::kUpdateTime, "At", 21, 61, 21, 64, 8},
      }};
  return m;
}

const BrowseMember& MainItemsIMember() {
  static const BrowseMember m{
      "Cover Inventory",
      "SHOW_INS",
      0x0E,  // yellow on black
      0x30,
      rt::Frame::kSingle,
      0x0A,  // light green panel box
      0x0E,
      0x0F,
      false,
      true,
      household::Dimension::kCover,
      &ref::UPDATE_INS,
      &data::G.COVER_COUNT,
      GroupedTotals(),
      {
          {P::kCover, "Insurance cover", 3, 52, 4, 52, 20},
          {P::kLabel, "Policy: ", 5, 52, 0, 0, 0},
          {P::kLabel, "Value : ", 6, 52, 0, 0, 0},
          {P::kAcquired, "Date item Acquired", 8, 52, 8, 72, 8},
          {P::kLabel, ":", 8, 70, 0, 0, 0},
          {P::kDisposed, "Date item Disposed:", 9, 52, 9, 72, 8},
          {P::kOwner, "Item Owner", 11, 61, 12, 56, 20},
          {P::kSerial, "Serial number:", 14, 53, 14, 68, 12},
          {P::kLocation, "Location", 16, 62, 17, 53, 25},
          {P::kLabel, "Record last updated", 19, 57, 0, 0, 0},
          {P::kUpdateDate, "on ", 20, 61, 20, 64, 8},
          {P::kUpdateTime, "at ", 21, 61, 21, 64, 8},
      }};
  return m;
}

const BrowseMember& ShowItemsOMember() {
  static const BrowseMember m{
      "Owner Inventory",
      "SHOW_INS",
      0x0A,  // light green on black
      0x30,
      rt::Frame::kDouble,
      0x0E,
      0x0A,
      0x0E,  // values yellow
      true,
      false,
      household::Dimension::kOwner,
      &ref::UPDATE_OWNER,
      &data::G.OWNER_COUNT,
      {{{"Totals:   Value", 2},
        {"# Items  /  Total  =", 27},
        {"%         Average value", 51}},
       48,
       7,
       25,
       35,
       61},
      {
          {P::kOwner, "Item Owner", 5, 61, 6, 55, 20},
          {P::kAcquired, "Date item Acquired: ", 8, 52, 8, 72, 8},
          {P::kDisposed, "Date item Disposed: ", 9, 52, 9, 72, 8},
          {P::kCover, "Type of Insurance cover", 11, 55, 12, 55, 20},
          {P::kSerial, "Serial number:", 14, 53, 14, 68, 12},
          {P::kLocation, "Location", 16, 62, 17, 53, 25},
          {P::kLabel, "Record last updated", 19, 57, 0, 0, 0},
          {P::kUpdateDate, "on ", 20, 61, 20, 64, 8},
          {P::kUpdateTime, "at ", 21, 61, 21, 64, 8},
      }};
  return m;
}

void MAIN_ITEMS() { RunInventoryBrowse(MainItemsMember()); }
void ITEMS_IN_RNO() { RunInventoryBrowse(ItemsInRnoMember()); }
void MAIN_ITEMS_I() { RunInventoryBrowse(MainItemsIMember()); }
void SHOW_ITEMS_O() { RunInventoryBrowse(ShowItemsOMember()); }

}  // namespace hinv::inv
