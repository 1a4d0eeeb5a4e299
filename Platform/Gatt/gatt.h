// GATT client procedures over a GAttrib bearer, and the connect that opens one.
//
// Each procedure returns its request id (0 when nothing was queued) and calls back once on the
// thread that runs GLib's default main context, unless it is cancelled. Lists and PDUs given to a
// callback are valid only during the callback. A discovery that finds nothing calls back with
// status 0 and an empty list.
#ifndef PLATFORM_GATT_GATT_H
#define PLATFORM_GATT_GATT_H

#include <glib.h>
#include <stdint.h>

#include "att.h"
#include "btio.h"
#include "gattrib.h"
#include "uuid.h"

// Characteristic properties
#define GATT_CHR_PROP_BROADCAST 0x01
#define GATT_CHR_PROP_READ 0x02
#define GATT_CHR_PROP_WRITE_WITHOUT_RESP 0x04
#define GATT_CHR_PROP_WRITE 0x08
#define GATT_CHR_PROP_NOTIFY 0x10
#define GATT_CHR_PROP_INDICATE 0x20
#define GATT_CHR_PROP_AUTH 0x40
#define GATT_CHR_PROP_EXT_PROP 0x80

#define GATT_PRIM_SVC_UUID 0x2800
#define GATT_SND_SVC_UUID 0x2801
#define GATT_INCLUDE_UUID 0x2802
#define GATT_CHARAC_UUID 0x2803
#define GATT_CLIENT_CHARAC_CFG_UUID 0x2902

struct att_range
{
    uint16_t start;
    uint16_t end;
};

// UUID texts are the lower-case 128-bit form.
struct gatt_primary
{
    char uuid[MAX_LEN_UUID_STR + 1];
    gboolean changed;
    struct att_range range;
};

struct gatt_included
{
    char uuid[MAX_LEN_UUID_STR + 1];
    uint16_t handle;
    struct att_range range;
};

struct gatt_char
{
    char uuid[MAX_LEN_UUID_STR + 1];
    uint16_t handle;
    uint8_t properties;
    uint16_t value_handle;
};

// Starts like struct gatt_char, and each record is allocated as large as one.
struct gatt_desc
{
    char uuid[MAX_LEN_UUID_STR + 1];
    uint16_t handle;
    uint16_t uuid16;
};

// status 0 and a list of records (struct gatt_primary*, struct att_range* for a discovery by
// UUID, struct gatt_included*, struct gatt_char*, struct gatt_desc*), or the failure's status.
typedef void (*gatt_cb_t)(guint8 status, GSList* list, void* user_data);

// Opens a link from the adapter named by source (e.g. "hci0") to the peer address destination
// ("00:11:22:33:44:55"). dst_type "public" or "random", sec_level "low", "medium" or "high"; psm
// 0 and mtu 0 take the ATT channel's defaults. Returns the channel, or null with err filled; the
// done callback then runs once on the loop with the result (user data null).
GIOChannel* gatt_connect(const char* source, const char* destination, const char* dst_type, const char* sec_level,
                         int psm, int mtu, BtIOConnect connect_cb, GError** err);

guint gatt_discover_primary(GAttrib* attrib, bt_uuid_t* uuid, gatt_cb_t func, gpointer user_data);
guint gatt_find_included(GAttrib* attrib, uint16_t start, uint16_t end, gatt_cb_t func, gpointer user_data);
guint gatt_discover_char(GAttrib* attrib, uint16_t start, uint16_t end, bt_uuid_t* uuid, gatt_cb_t func,
                         gpointer user_data);
guint gatt_discover_desc(GAttrib* attrib, uint16_t start, uint16_t end, bt_uuid_t* uuid, gatt_cb_t func,
                         gpointer user_data);
guint gatt_read_char(GAttrib* attrib, uint16_t handle, GAttribResultFunc func, gpointer user_data);
guint gatt_read_char_by_uuid(GAttrib* attrib, uint16_t start, uint16_t end, bt_uuid_t* uuid, GAttribResultFunc func,
                             gpointer user_data);
guint gatt_write_char(GAttrib* attrib, uint16_t handle, const uint8_t* value, size_t vlen, GAttribResultFunc func,
                      gpointer user_data);
guint gatt_write_cmd(GAttrib* attrib, uint16_t handle, const uint8_t* value, size_t vlen, GDestroyNotify notify,
                     gpointer user_data);

#endif
