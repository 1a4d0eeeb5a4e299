// ATT protocol: opcodes, error codes, and the encoders and decoders of the PDUs the GATT client
// exchanges. Every decoder checks each length against the PDU it is given.
#ifndef PLATFORM_GATT_ATT_H
#define PLATFORM_GATT_ATT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "uuid.h"

// Opcodes
#define ATT_OP_ERROR 0x01
#define ATT_OP_MTU_REQ 0x02
#define ATT_OP_MTU_RESP 0x03
#define ATT_OP_FIND_INFO_REQ 0x04
#define ATT_OP_FIND_INFO_RESP 0x05
#define ATT_OP_FIND_BY_TYPE_REQ 0x06
#define ATT_OP_FIND_BY_TYPE_RESP 0x07
#define ATT_OP_READ_BY_TYPE_REQ 0x08
#define ATT_OP_READ_BY_TYPE_RESP 0x09
#define ATT_OP_READ_REQ 0x0A
#define ATT_OP_READ_RESP 0x0B
#define ATT_OP_READ_BLOB_REQ 0x0C
#define ATT_OP_READ_BLOB_RESP 0x0D
#define ATT_OP_READ_BY_GROUP_REQ 0x10
#define ATT_OP_READ_BY_GROUP_RESP 0x11
#define ATT_OP_WRITE_REQ 0x12
#define ATT_OP_WRITE_RESP 0x13
#define ATT_OP_PREP_WRITE_REQ 0x16
#define ATT_OP_PREP_WRITE_RESP 0x17
#define ATT_OP_EXEC_WRITE_REQ 0x18
#define ATT_OP_EXEC_WRITE_RESP 0x19
#define ATT_OP_HANDLE_NOTIFY 0x1B
#define ATT_OP_HANDLE_IND 0x1D
#define ATT_OP_HANDLE_CNF 0x1E
#define ATT_OP_WRITE_CMD 0x52

// Error codes sent by a server
#define ATT_ECODE_INVALID_HANDLE 0x01
#define ATT_ECODE_READ_NOT_PERM 0x02
#define ATT_ECODE_WRITE_NOT_PERM 0x03
#define ATT_ECODE_INVALID_PDU 0x04
#define ATT_ECODE_AUTHENTICATION 0x05
#define ATT_ECODE_REQ_NOT_SUPP 0x06
#define ATT_ECODE_INVALID_OFFSET 0x07
#define ATT_ECODE_AUTHORIZATION 0x08
#define ATT_ECODE_PREP_QUEUE_FULL 0x09
#define ATT_ECODE_ATTR_NOT_FOUND 0x0A
#define ATT_ECODE_ATTR_NOT_LONG 0x0B
#define ATT_ECODE_INSUFF_ENCR_KEY_SIZE 0x0C
#define ATT_ECODE_INVAL_ATTR_VALUE_LEN 0x0D
#define ATT_ECODE_UNLIKELY 0x0E
#define ATT_ECODE_INSUFF_ENC 0x0F
#define ATT_ECODE_UNSUPP_GRP_TYPE 0x10
#define ATT_ECODE_INSUFF_RESOURCES 0x11
// Statuses of this client: link failure or malformed answer, transaction timeout, cancelled
#define ATT_ECODE_IO 0x80
#define ATT_ECODE_TIMEOUT 0x81
#define ATT_ECODE_ABORTED 0x82

#define ATT_DEFAULT_LE_MTU 23
#define ATT_CID 4

// Entries of a Read By Type, Read By Group Type or Find Information response: num entries of len
// bytes each.
struct att_data_list
{
    uint16_t num;
    uint16_t len;
    uint8_t** data;
};

struct att_data_list* att_data_list_alloc(uint16_t num, uint16_t len);
void att_data_list_free(struct att_data_list* list);

// Text of an ATT status.
const char* att_ecode2str(uint8_t status);

// Encoders: the PDU's length, 0 when it does not fit into len bytes.
uint16_t enc_read_by_grp_req(uint16_t start, uint16_t end, const bt_uuid_t* uuid, uint8_t* pdu, size_t len);
uint16_t enc_find_by_type_req(uint16_t start, uint16_t end, const bt_uuid_t* uuid, const uint8_t* value, size_t vlen,
                              uint8_t* pdu, size_t len);
uint16_t enc_read_by_type_req(uint16_t start, uint16_t end, const bt_uuid_t* uuid, uint8_t* pdu, size_t len);
uint16_t enc_find_info_req(uint16_t start, uint16_t end, uint8_t* pdu, size_t len);
uint16_t enc_read_req(uint16_t handle, uint8_t* pdu, size_t len);
uint16_t enc_write_req(uint16_t handle, const uint8_t* value, size_t vlen, uint8_t* pdu, size_t len);
uint16_t enc_write_cmd(uint16_t handle, const uint8_t* value, size_t vlen, uint8_t* pdu, size_t len);
uint16_t enc_confirmation(uint8_t* pdu, size_t len);

// Decoders. Lists are null (and values negative) for a PDU that is not that answer or whose
// lengths do not add up.
struct att_data_list* dec_read_by_grp_resp(const uint8_t* pdu, size_t len);
struct att_data_list* dec_read_by_type_resp(const uint8_t* pdu, size_t len);
// Find Information: format 1 (16-bit UUIDs) or 2 (128-bit) in *format.
struct att_data_list* dec_find_info_resp(const uint8_t* pdu, size_t len, uint8_t* format);
// Find By Type Value: the handle ranges, as entries of 4 bytes.
struct att_data_list* dec_find_by_type_resp(const uint8_t* pdu, size_t len);
// The value of a Read Response copied into value (at most vlen bytes); its length, or -1.
ssize_t dec_read_resp(const uint8_t* pdu, size_t len, uint8_t* value, size_t vlen);
// Non-zero when the PDU is a Write Response / Execute Write Response.
int dec_write_resp(const uint8_t* pdu, size_t len);
int dec_exec_write_resp(const uint8_t* pdu, size_t len);
// Error Response: the request opcode, handle and status; non-zero when the PDU is one.
int dec_error_resp(const uint8_t* pdu, size_t len, uint8_t* req_opcode, uint16_t* handle, uint8_t* status);

static inline uint16_t att_get_u16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

static inline void att_put_u16(uint16_t v, uint8_t* p)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// A UUID as it travels in a PDU: 2 bytes little-endian, or 16 bytes in reversed order. The
// length written, 0 for a 32-bit UUID (which ATT carries as 128 bits) when len is short.
size_t att_put_uuid(const bt_uuid_t* uuid, uint8_t* p, size_t len);
// Reads a 2- or 16-byte UUID from a PDU.
void att_get_uuid(const uint8_t* p, size_t n, bt_uuid_t* uuid);

#endif
