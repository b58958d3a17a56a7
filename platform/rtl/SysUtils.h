#pragma once
// Exceptions and run-time routines of the run-time library stand-in.

#include "platform/rtl/System.h"

#include <exception>
#include <string>

// Base of every exception the system raises. Message is UTF-16; what() gives it as UTF-8.
class Exception : public std::exception {
public:
    explicit Exception(UnicodeString message);
    ~Exception() override = default;

    const UnicodeString& Message() const noexcept { return message_; }
    void SetMessage(UnicodeString message);
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    UnicodeString message_;
    std::string utf8_;
};
