// The bounded fetch of server documents.
#include "admin/sync/ServerFetch.h"

#include "store/net/Transport.h"

namespace admin {

void fetchServerDocument(const std::u16string &url, store::Stream &answer) {
    store::Transport transport(url);
    transport.setMaxBodySize(MAX_SERVER_DOCUMENT_BYTES);
    transport.get(answer);
}

} // namespace admin
