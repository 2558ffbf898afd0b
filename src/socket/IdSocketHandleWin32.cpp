#include "socket/IdSocketHandle.h"

// Windows has no such limit and refuses the option.
void TIdSocketHandle::LimitUnsentBytes() {}
