/* HTTP requests through the host and its connection settings. */
#ifndef ZOLV_API_INTERNET_H
#define ZOLV_API_INTERNET_H

#include "apiObjects.h"

/* Declares how a component asks the host to fetch or post over HTTP and follows the request to its
   end. Get and Post take the stream for the answer and an events handler, and hand back through
   TaskID the number that Cancel takes. The handler's AcceptContent replies by its Allow pointer
   rather than a return value, and RequestComplete tells cancellation apart from an error by a
   separate Canceled argument. Request flags are single bits, so they combine: waiting with a UTF-8
   URL is 1 | 2 = 3. The connection settings add no methods of their own to the property list;
   their values are reached by property numbers 1 to 7. */
ZOLV_FORWARD(IZOLVHTTPClientEvents)

/* Request flags. */
#define ZOLV_HTTP_WAIT 1
#define ZOLV_HTTP_URL_UTF8 2
#define ZOLV_HTTP_PRIORITY_LOW 4
#define ZOLV_HTTP_PRIORITY_HIGH 8

/* Connection settings properties. */
#define ZOLV_CONNECTION_MODE 1 /* 0 direct, 1 the proxy below, 2 the system's */
#define ZOLV_CONNECTION_PROXY_SERVER 2
#define ZOLV_CONNECTION_PROXY_PORT 3
#define ZOLV_CONNECTION_PROXY_USERNAME 4
#define ZOLV_CONNECTION_PROXY_PASSWORD 5
#define ZOLV_CONNECTION_TIMEOUT 6
#define ZOLV_CONNECTION_USER_AGENT 7

/* Called on the main thread. */
#define ZOLV_METHODS_IZOLVHTTPClientEvents(M, S)                                                             \
    M(S, void, AcceptContent, (S * This, IZOLVString * ContentType, int64_t ContentSize, ZOLV_BOOL * Allow)) \
    M(S, void, RequestComplete, (S * This, IZOLVErrorInfo * ErrorInfo, ZOLV_BOOL Canceled))                  \
    M(S, void, RequestProgress, (S * This, int64_t Downloaded, int64_t Total))
ZOLV_DECLARE_INTERFACE(IZOLVHTTPClientEvents, IUnknown, "HttpCltEvts",
                       ('H', 't', 't', 'p', 'C', 'l', 't', 'E', 'v', 't', 's'))

#define ZOLV_METHODS_IZOLVServiceHTTPClient(M, S)                                                            \
    M(S, HRESULT, Get,                                                                                       \
      (S * This, IZOLVString * URL, int32_t Flags, IZOLVStream * AnswerData,                                 \
       IZOLVHTTPClientEvents * EventsHandler, IZOLVConfig * Params, uint32_t * TaskID))                      \
    M(S, HRESULT, Post,                                                                                      \
      (S * This, IZOLVString * URL, int32_t Flags, IZOLVStream * AnswerData, IZOLVStream * PostData,         \
       IZOLVHTTPClientEvents * EventsHandler, IZOLVConfig * Params, uint32_t * TaskID))                      \
    M(S, HRESULT, Cancel, (S * This, uint32_t TaskID, int32_t Flags))
ZOLV_DECLARE_INTERFACE(IZOLVServiceHTTPClient, IUnknown, "SrvHttpClt",
                       ('S', 'r', 'v', 'H', 't', 't', 'p', 'C', 'l', 't'))

#define ZOLV_METHODS_IZOLVServiceConnectionSettings(M, S)
ZOLV_DECLARE_INTERFACE_GUID(IZOLVServiceConnectionSettings, IZOLVPropertyList,
                            ZOLV_SPELLED_IID('I', 'Z', 'O', 'L', 'V', 'S', 'r', 'v', 'C', 'o', 'n', 'n', 'C',
                                             'f', 'g', 0))

#endif /* ZOLV_API_INTERNET_H */
