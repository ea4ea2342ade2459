// The keyboard buffer between the terminal and field entry.
#ifndef HINV_RUNTIME_SCREEN_KEYBOARD_H_
#define HINV_RUNTIME_SCREEN_KEYBOARD_H_

#include <string_view>

namespace hinv::rt {

// The next key waiting, without taking it; 0 when none.
int PeekKey();
// Takes the next key, waiting for one (the screen is flushed first).
int TakeKey();
// Takes the key waiting, if any, without waiting and without showing help
// for F1; 0 when none. For work that only looks at keys typed meanwhile.
int TakeWaitingKey();
// Puts cp437 text into the buffer as typed characters, ahead of other keys.
void TypeText(std::string_view cp437);
// The code of the last key taken (the key that ended the last input).
int LastKey();
void SetLastKey(int key);
// Rings the bell.
void Bell();

// What F1 does wherever a key is taken: the help service installs itself
// here, so the keyboard needs to know nothing of help or windows. Without a
// handler F1 is ignored.
using HelpKeyHandler = void (*)();
void SetHelpKeyHandler(HelpKeyHandler handler);

// Takes the next key for the help window itself: F1 included, the last key
// left as it was.
int TakeHelpKey();

// Forgets keys typed ahead (tests start from an empty keyboard).
void ResetKeyboard();

}  // namespace hinv::rt

#endif  // HINV_RUNTIME_SCREEN_KEYBOARD_H_
