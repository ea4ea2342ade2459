// The update forms of the reference files. Each is called by its browse with
// G.ACTION 1 (add), 2 (change) or 3 (delete) and the record in the file's
// buffer; it returns G.ACTION 0 when it wrote the file, else unchanged. The
// *Form functions are the same forms returning whether they wrote.
#ifndef HINV_REFERENCE_FORMS_H_
#define HINV_REFERENCE_FORMS_H_

namespace hinv::ref {

void GET_ROOM();
void GET_OWNER();
void GET_INS();
void GET_INSURERS();
void GET_POL();

bool RoomForm();
bool OwnerForm();
bool CoverForm();
bool InsurerForm();
bool PolicyForm();

}  // namespace hinv::ref

#endif  // HINV_REFERENCE_FORMS_H_
