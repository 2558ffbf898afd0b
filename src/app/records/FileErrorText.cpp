#include "app/records/FileErrorText.h"

// The sync opens the folder as a listing does; what fails after is the disk's.
std::string NotDurableText(int errorCode) {
    return "系统没能确认它已经保存到磁盘上（同步文件夹时" + SystemErrorText(TFileOperation::ReadFolder, errorCode) +
           "）：断电或系统崩溃时它可能丢失";
}
