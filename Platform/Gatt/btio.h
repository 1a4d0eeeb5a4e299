// The link under a GATT client: how a channel to a peer is opened and what it tells about itself.
//
// A peer is reached through the AF_UNIX SOCK_SEQPACKET socket "/tmp/blesim/<address>" under the
// process root when it exists (a simulated peripheral; PDU boundaries are kept and a closed peer
// gives G_IO_HUP), otherwise through an LE L2CAP socket on the ATT channel.
#ifndef PLATFORM_GATT_BTIO_H
#define PLATFORM_GATT_BTIO_H

#include <glib.h>

typedef enum
{
    BT_IO_OPT_INVALID = 0,
    BT_IO_OPT_IMTU,  // uint16_t*
    BT_IO_OPT_OMTU,  // uint16_t*
    BT_IO_OPT_CID,   // uint16_t*
} BtIOOption;

// The end of a connect: err null when the link is up.
typedef void (*BtIOConnect)(GIOChannel* io, GError* err, gpointer user_data);

GQuark bt_io_error_quark(void);
#define BT_IO_ERROR bt_io_error_quark()

// Reads the options named (each followed by its out-pointer, the list ended by
// BT_IO_OPT_INVALID) of a connected channel. FALSE with err filled when one cannot be read.
// The first option is an int: the last named parameter before "..." must be of a type that
// default argument promotion leaves as it is.
gboolean bt_io_get(GIOChannel* io, GError** err, int opt1, ...);

#endif
