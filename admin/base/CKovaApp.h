// The admin program's application object: the registry helpers every part of the program uses for
// its settings and state. They never throw: a failed read gives the caller's default, a failed write
// answers false, so background work and settings pages need no error handling of their own.
#pragma once

#include "platform/WinReg.h"

#include <cstdint>
#include <string>

namespace admin {

class CKovaApp {
public:
    // A REG_DWORD value of root\path; the default when the key or value is missing, the value is of
    // another type or anything else fails. Opening creates a missing key, as every open does.
    static uint32_t getRegistryDword(std::u16string path, std::u16string name, uint32_t defaultValue,
                                     platform::HKEY root = platform::HKEY_LOCAL_MACHINE);
    // Writes a REG_DWORD value; false when it could not be written.
    static bool setRegistryDword(std::u16string path, std::u16string name, uint32_t value,
                                 platform::HKEY root = platform::HKEY_LOCAL_MACHINE);
    // A string value; the default on any failure.
    static std::u16string getRegistryString(std::u16string path, std::u16string name,
                                            std::u16string defaultValue,
                                            platform::HKEY root = platform::HKEY_LOCAL_MACHINE);
    // Writes a string value; false when it could not be written.
    static bool setRegistryString(std::u16string path, std::u16string name, std::u16string value,
                                  platform::HKEY root = platform::HKEY_LOCAL_MACHINE);

    // Whether the program starts with its window hidden: one of its arguments holds "/h" (so a
    // switch such as /hidden counts too; /H does not). The program's own path is not looked at.
    static bool startsHidden(int argc, const char *const *argv);
};

} // namespace admin
