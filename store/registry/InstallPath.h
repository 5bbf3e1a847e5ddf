// The install folder: the root key's `path` value, where the store, the templates and the programs'
// own files live.
#pragma once

#include <string>

namespace store {

// The install folder (the root's `path` value) ending in a separator; with forwardSlashes every
// backslash becomes "/". A missing or empty value fails with RegistryException 102.
std::u16string getInstallPath(bool forwardSlashes);

} // namespace store
