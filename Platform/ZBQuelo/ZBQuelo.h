/* libZB_quelo: the Zigbee radio library the engine links, in our own form.
 *
 * It drives a Zigbee coordinator on a serial port (or a pseudo-terminal standing for one) over the
 * framing of ZBQueloFraming.h: it opens the port, forms or resumes the coordinator's network,
 * opens and closes joining, sends application messages and reports delivery, incoming messages
 * and joining devices through the three callbacks at the end of this file.
 *
 * Every status is 0 on success. Buffers the library hands out (stack version text, MAC and
 * extended PAN id buffers of 8 bytes) come from malloc and are the caller's to free. The library
 * keeps process-wide state and takes no lock: the caller serialises every call. Callbacks are made
 * only from ZBQueloTick, on the caller's thread; their payload buffers are valid only during the
 * call.
 */
#ifndef PLATFORM_ZBQUELO_ZBQUELO_H
#define PLATFORM_ZBQUELO_ZBQUELO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses beyond 0 (the coordinator's own statuses are passed on as they come). */
#define ZBQUELO_STATUS_FAILURE 0x01      /* the coordinator refused the request */
#define ZBQUELO_STATUS_NO_NETWORK 0x02   /* resume asked while the coordinator holds no network */
#define ZBQUELO_STATUS_NOT_OPEN 0x70     /* ZBQueloInit has not succeeded */
#define ZBQUELO_STATUS_NO_ANSWER 0x71    /* the coordinator did not answer in time */
#define ZBQUELO_STATUS_BAD_ARGUMENT 0x72 /* an argument the library cannot send */
#define ZBQUELO_STATUS_IO_ERROR 0x73     /* writing to the port failed */

/* Error codes of ZBQueloInit (its out value); ZBQueloInitErrorCode gives their texts. */
#define ZBQUELO_INIT_OK 0
#define ZBQUELO_INIT_BAD_OPTIONS 1
#define ZBQUELO_INIT_CANNOT_OPEN 2
#define ZBQUELO_INIT_NO_ANSWER 3
#define ZBQUELO_INIT_REFUSED 4

/* Join statuses of the join callback. */
#define ZBQUELO_JOIN_NEW 0x00     /* a device joined through an open network */
#define ZBQUELO_JOIN_REJOIN 0x01  /* a known device rejoined */
#define ZBQUELO_JOIN_LEFT 0x02    /* a device left */

/* Opens the coordinator. Options as a program's arguments: argv[0] is a name, then "-p PORT"
 * (required), "-b BAUD" (57600 or 115200; a pseudo-terminal ignores it) and "-f x|r" (software or
 * hardware flow control). Waits a bounded time for the coordinator's answer. Returns 0 on success;
 * otherwise non-zero with *errorCode set to one of ZBQUELO_INIT_*. Opening again closes the port
 * opened before. */
int ZBQueloInit(int argc, char** argv, int* errorCode);

/* A text for an error code of ZBQueloInit; static, never null. */
const char* ZBQueloInitErrorCode(int errorCode);

/* Closes the coordinator's port, giving up its exclusive hold on the line first, so that whoever
 * opens the line next (this program again, or another without privileges) can. Harmless when it
 * is not open. */
void ZBQueloClose(void);

/* The coordinator's stack version text (malloc'd; the caller frees it), or null when not open. */
char* ZBQueloGetStackVersion(void);

/* The coordinator's network: state (0: no network), channel, PAN id, and malloc'd 8-byte buffers
 * for the coordinator's EUI-64 and the extended PAN id (byte 0 least significant), which the
 * caller frees. On a non-zero status the buffers are left null. */
int ZBQueloGetNetworkInfo(uint8_t* state, uint8_t* channel, uint16_t* panId, uint8_t** mac, uint8_t** epanId);

/* Resumes the network the coordinator holds. The values passed in are not used; the channel, the
 * PAN id and the extended PAN id are written back (into *epanId, or a malloc'd buffer when it is
 * null). Fails with ZBQUELO_STATUS_NO_NETWORK when the coordinator holds none. */
int ZBQueloFormNetwork(uint8_t* channel, uint16_t* panId, uint8_t** epanId);

/* Forms a new network with the given PAN id, channel and extended PAN id (PAN id first). A zero
 * channel, PAN id or extended PAN id (or a null *epanId) lets the coordinator choose; the values
 * used are written back as ZBQueloFormNetwork does. */
int ZBQueloFormNewNetwork(uint16_t* panId, uint8_t* channel, uint8_t** epanId);

/* Opens the network for joining: 0 closes it, 255 opens it without limit, 1-254 for that many
 * seconds. */
int ZBQueloPermitJoin(uint8_t seconds);

/* Sends one APS message. On status 0 the APS sequence the library used is in seqBuf[0]; the
 * delivery report (ZBQueloMessageSentCallback) carries it back. */
int ZBQueloSendMessage(uint16_t destination, uint16_t profileId, uint16_t clusterId, uint8_t srcEndpoint,
                       uint8_t dstEndpoint, uint8_t tag, uint8_t* seqBuf, uint8_t length, uint8_t* payload);

/* Reads what the coordinator has sent, never waiting, and makes the callbacks for it. */
int ZBQueloTick(void);

/* Where the library's own complaints go (bad frames, unexpected records): one line each, no
 * newline. Null restores the default, the standard error stream. */
void ZBQueloSetLogHandler(void (*handler)(const char* line));

/* Callbacks, defined by the program that links the library; the library's own definitions are
 * weak and do nothing, so a program that links the library alone still links. */
int ZBQueloMessageReceivedCallback(uint16_t profileId, uint16_t clusterId, uint8_t srcEndpoint, uint8_t dstEndpoint,
                                   uint16_t extra1, uint16_t extra2, uint8_t sequence, uint16_t sender, uint16_t length,
                                   uint8_t* payload);
int ZBQueloMessageSentCallback(uint16_t destination, uint16_t profileId, uint16_t clusterId, uint8_t srcEndpoint,
                               uint8_t dstEndpoint, uint8_t sequence, uint16_t length, uint8_t* payload,
                               uint8_t status);
void ZBQueloJoinCallback(uint16_t shortAddress, uint8_t* eui64, uint16_t parent, uint8_t status, uint8_t decision);

#ifdef __cplusplus
}
#endif

#endif
