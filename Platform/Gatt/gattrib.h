// GAttrib: an ATT bearer over a connected channel, driven by GLib's default main context.
//
// Requests go out one at a time in the order they were queued; each answer (or Error Response)
// completes the request in flight, whose callback runs on the thread that runs the default main
// context. Commands and confirmations go out at once. A cancelled request never calls back; its
// destroy function still runs. Every function may be called from any thread.
#ifndef PLATFORM_GATT_GATTRIB_H
#define PLATFORM_GATT_GATTRIB_H

#include <glib.h>
#include <stdint.h>

#define GATTRIB_ALL_HANDLES 0x0000

struct _GAttrib;
typedef struct _GAttrib GAttrib;

// The answer to a request: status 0 and the response PDU, or the failure's status (an ATT error
// code, or ATT_ECODE_IO/TIMEOUT/ABORTED) with the Error Response or no PDU.
typedef void (*GAttribResultFunc)(guint8 status, const guint8* pdu, guint16 len, gpointer user_data);
// A PDU of a registered opcode, whole (opcode, handle, value).
typedef void (*GAttribNotifyFunc)(const guint8* pdu, guint16 len, gpointer user_data);

// A bearer on io (referenced) whose PDUs are at most mtu bytes. ext_signed is not supported.
GAttrib* g_attrib_new(GIOChannel* io, guint16 mtu, gboolean ext_signed);
GAttrib* g_attrib_ref(GAttrib* attrib);
// At the last reference every request is cancelled without callbacks and the channel released.
void g_attrib_unref(GAttrib* attrib);
GIOChannel* g_attrib_get_channel(GAttrib* attrib);

// Queues a PDU. id 0 takes a new id; a non-zero id continues an earlier request (a procedure's
// next step) so that cancelling that id stops it. The id, 0 when it was not queued (channel gone,
// empty PDU).
guint g_attrib_send(GAttrib* attrib, guint id, const guint8* pdu, guint16 len, GAttribResultFunc func,
                    gpointer user_data, GDestroyNotify notify);
gboolean g_attrib_cancel(GAttrib* attrib, guint id);
gboolean g_attrib_cancel_all(GAttrib* attrib);

// Calls func for each PDU with this opcode and handle (GATTRIB_ALL_HANDLES: any). The id, 0 on error.
guint g_attrib_register(GAttrib* attrib, guint8 opcode, guint16 handle, GAttribNotifyFunc func,
                        gpointer user_data, GDestroyNotify notify);
gboolean g_attrib_unregister(GAttrib* attrib, guint id);

// A buffer of the bearer's MTU for building one PDU; valid until the next call on this thread.
uint8_t* g_attrib_get_buffer(GAttrib* attrib, size_t* len);
gboolean g_attrib_set_mtu(GAttrib* attrib, int mtu);

#endif
