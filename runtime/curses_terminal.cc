// The ncurses back end.
#include "runtime/terminal.h"
