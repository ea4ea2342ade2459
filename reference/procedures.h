// The reference browses, called from the menu in maintenance mode and from
// other procedures in look-up (ACTION 4) or pick (ACTION 99) mode.
#ifndef HINV_REFERENCE_PROCEDURES_H_
#define HINV_REFERENCE_PROCEDURES_H_

namespace hinv::ref {

void UPDATE_ROOM();
void UPDATE_OWNER();
void UPDATE_INS();
void UPDATE_INSUR();
void UPDATE_POL();

}  // namespace hinv::ref

#endif  // HINV_REFERENCE_PROCEDURES_H_
