#include "platform/rtl/SysUtils.h"

#include "platform/rtl/UnicodeConv.h"

#include <utility>

Exception::Exception(UnicodeString message) { SetMessage(std::move(message)); }

void Exception::SetMessage(UnicodeString message) {
    message_ = std::move(message);
    utf8_ = rtl::Utf16ToUtf8(message_);
}
