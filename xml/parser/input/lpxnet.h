/* Network inputs: the TCP layer under the built-in HTTP and FTP access methods, and the no-proxy
 * entries read from the environment. The methods are installed in a context's access table on first
 * use unless the caller registered its own for the scheme (LpxAccess 3 for HTTP, 4 for FTP).
 *
 * Settings, read from the environment once per context at its first network input:
 *   http_proxy                 proxy for HTTP, an http: URL or host[:port]
 *   no_proxy                   hosts reached directly: "host" or "host:port", separated by blanks or
 *                              commas; a host matches itself and the names ending in "." and it
 *   TVX_XML_FTP_PASSWORD       the password of anonymous FTP logins (default "pindle")
 *   TVX_XML_NET_TIMEOUT        seconds a connection may wait for the peer (default 60)
 */
#pragma once

#include "quillxml/lpxdef.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A no_proxy entry, an item of the context's no_proxy_list. */
typedef struct lpxnoproxy {
    struct lpxnoproxy *next;
    struct lpxnoproxy *prev;
    void *object; /* null */
    const char *host;
    uint32_t host_len;
    uint16_t port; /* 0: any port */
} lpxnoproxy;

/* Nonzero when the socket layer is ready. */
LPX_EXPORT int SlpxTCPinit(void);
/* A socket connected to host and port, or -1. */
LPX_EXPORT int SlpxTCPopen(const char *host, uint16_t port);
/* A socket listening on the local host's address and port (0: one the system picks), its address
 * written to address_out (a struct sockaddr_in); -1 on failure. */
LPX_EXPORT int SlpxTCPlisten(uint16_t port, void *address_out);
LPX_EXPORT int SlpxTCPaccept(int socket);
LPX_EXPORT void SlpxTCPclose(int socket);
/* Receives until size bytes came or the peer ended the stream: the bytes read, negative on error. */
LPX_EXPORT long SlpxTCPread(int socket, void *buffer, size_t size);
LPX_EXPORT long SlpxTCPrecv(int socket, void *buffer, size_t size);
LPX_EXPORT long SlpxTCPwrite(int socket, const void *data, size_t length);

#ifdef __cplusplus
} /* extern "C" */
#endif
