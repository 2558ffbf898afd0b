#include "socket/IdSocketHandle.h"

// The system queues a file's bytes far faster than a slow receiver takes them,
// and what is queued unsent then goes out with the receiver's acknowledgements,
// on the receiver's processor, slowing it down further. Little queued unsent
// leaves that work here.
void TIdSocketHandle::LimitUnsentBytes() {
    if (unsentLimited_) return;
    const std::int32_t limit = FileSendUnsentLimit;
    SetOption(Id_IPPROTO_TCP, Id_TCP_NOTSENT_LOWAT, &limit, sizeof limit);
    unsentLimited_ = true;
}
