// GET_ITEM: the update form of one inventory item.
//
// In: ACTION 1 (add), 2 (change) or 3 (delete); ITE holds the record (for a
// change or delete also the item file's current record); OWN, LOC and COV
// hold the names to show. Out: ACTION 0 when the item was written, else
// unchanged; after an add or change ITE holds the record written, which is
// the item file's current record.
#ifndef HINV_INVENTORY_ITEM_FORM_H_
#define HINV_INVENTORY_ITEM_FORM_H_

namespace hinv::inv {

void GET_ITEM();
// The same form, returning whether it wrote the item.
bool ItemForm();

}  // namespace hinv::inv

#endif  // HINV_INVENTORY_ITEM_FORM_H_
