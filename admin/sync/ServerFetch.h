// How the admin program fetches the documents servers send it (synchronisation answers, push
// documents), in both of its builds: one GET into the caller's stream, bounded in size, so that
// neither the store nor the parser that reads the document afterwards grows with what a server sends.
#pragma once

#include <cstdint>
#include <string>

namespace store {
class Stream;
}

namespace admin {

// Answers longer than this are refused: a synchronisation answer carries one instance document, a
// push document a few alerts. Read, parsed and applied to the local copy, an answer costs up to about
// 35 times its size in memory (bench/bench_admin_sync): this bound keeps that near 150 MB.
inline constexpr uint64_t MAX_SERVER_DOCUMENT_BYTES = 4ull * 1024 * 1024;

// GETs url into answer. Throws what Transport::get throws; TransportException 0 for an answer longer
// than MAX_SERVER_DOCUMENT_BYTES, refused before any of it is read when its length is announced and
// as soon as it passes the bound otherwise.
void fetchServerDocument(const std::u16string &url, store::Stream &answer);

} // namespace admin
