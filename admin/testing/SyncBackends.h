// The admin program's two synchronisation and push back ends as a test parameter: a test suite of
// the protocol runs once with the Xerces-C classes and once with the quillxml ones. The fixture puts
// the parameter in use for its test and the default back again afterwards.
#pragma once

#include "admin/quill/Backend.h"
#include "admin/sync/SyncBackend.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace admin {

// A back end shows in test listings by its name, not its address.
inline void PrintTo(const SyncBackend *backend, std::ostream *os) {
    *os << platform::toUtf8(std::u16string(backend->name));
}

} // namespace admin

namespace admin::testing {

inline auto syncBackends() {
    return ::testing::Values(&xercesSyncBackend(), &quill::syncBackend());
}

inline std::string backendName(const ::testing::TestParamInfo<const SyncBackend *> &info) {
    return platform::toUtf8(std::u16string(info.param->name));
}

class SyncBackendTest : public ::testing::TestWithParam<const SyncBackend *> {
protected:
    SyncBackendTest() { useSyncBackend(*GetParam()); }
    ~SyncBackendTest() override { useSyncBackend(xercesSyncBackend()); }
};

} // namespace admin::testing
