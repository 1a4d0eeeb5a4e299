#include "att.h"

#include <stdlib.h>
#include <string.h>

struct att_data_list* att_data_list_alloc(uint16_t num, uint16_t len)
{
    struct att_data_list* list = static_cast<att_data_list*>(calloc(1, sizeof(att_data_list)));
    if (!list)
        return nullptr;
    list->num = num;
    list->len = len;
    list->data = static_cast<uint8_t**>(calloc(num ? num : 1, sizeof(uint8_t*)));
    if (!list->data)
    {
        free(list);
        return nullptr;
    }
    for (uint16_t i = 0; i < num; i++)
    {
        list->data[i] = static_cast<uint8_t*>(malloc(len ? len : 1));
        if (!list->data[i])
        {
            list->num = i;
            att_data_list_free(list);
            return nullptr;
        }
    }
    return list;
}

void att_data_list_free(struct att_data_list* list)
{
    if (!list)
        return;
    if (list->data)
        for (uint16_t i = 0; i < list->num; i++)
            free(list->data[i]);
    free(list->data);
    free(list);
}

const char* att_ecode2str(uint8_t status)
{
    switch (status)
    {
    case 0x00:
        return "Success";
    case ATT_ECODE_INVALID_HANDLE:
        return "Invalid handle";
    case ATT_ECODE_READ_NOT_PERM:
        return "Attribute can't be read";
    case ATT_ECODE_WRITE_NOT_PERM:
        return "Attribute can't be written";
    case ATT_ECODE_INVALID_PDU:
        return "Attribute PDU was invalid";
    case ATT_ECODE_AUTHENTICATION:
        return "Attribute requires authentication before read/write";
    case ATT_ECODE_REQ_NOT_SUPP:
        return "Server doesn't support the request received";
    case ATT_ECODE_INVALID_OFFSET:
        return "Offset past the end of the attribute";
    case ATT_ECODE_AUTHORIZATION:
        return "Attribute requires authorization before read/write";
    case ATT_ECODE_PREP_QUEUE_FULL:
        return "Too many prepare writes have been queued";
    case ATT_ECODE_ATTR_NOT_FOUND:
        return "No attribute found within the given range";
    case ATT_ECODE_ATTR_NOT_LONG:
        return "Attribute can't be read/written using Read Blob Req";
    case ATT_ECODE_INSUFF_ENCR_KEY_SIZE:
        return "Encryption Key Size is insufficient";
    case ATT_ECODE_INVAL_ATTR_VALUE_LEN:
        return "Attribute value length is invalid";
    case ATT_ECODE_UNLIKELY:
        return "Request attribute has encountered an unlikely error";
    case ATT_ECODE_INSUFF_ENC:
        return "Encryption required before read/write";
    case ATT_ECODE_UNSUPP_GRP_TYPE:
        return "Attribute type is not a supported grouping attribute";
    case ATT_ECODE_INSUFF_RESOURCES:
        return "Insufficient Resources to complete the request";
    case ATT_ECODE_IO:
        return "Internal application error: I/O";
    case ATT_ECODE_TIMEOUT:
        return "A timeout occured";
    case ATT_ECODE_ABORTED:
        return "The operation was aborted";
    default:
        return "Unexpected error code";
    }
}

size_t att_put_uuid(const bt_uuid_t* uuid, uint8_t* p, size_t len)
{
    if (uuid->type == bt_uuid_t::BT_UUID16)
    {
        if (len < 2)
            return 0;
        att_put_u16(uuid->value.u16, p);
        return 2;
    }
    if (len < 16)
        return 0;
    bt_uuid_t u128;
    bt_uuid_to_uuid128(uuid, &u128);
    for (int i = 0; i < 16; i++)
        p[i] = u128.value.u128[15 - i];
    return 16;
}

void att_get_uuid(const uint8_t* p, size_t n, bt_uuid_t* uuid)
{
    if (n == 2)
    {
        bt_uuid16_create(uuid, att_get_u16(p));
        return;
    }
    uint8_t v[16];
    for (int i = 0; i < 16; i++)
        v[i] = p[15 - i];
    bt_uuid128_create(uuid, v);
}

namespace
{
// Opcode, start, end and a UUID: Read By Group Type and Read By Type.
uint16_t EncRangeUuid(uint8_t op, uint16_t start, uint16_t end, const bt_uuid_t* uuid, uint8_t* pdu, size_t len)
{
    if (!pdu || !uuid || len < 5)
        return 0;
    const size_t n = att_put_uuid(uuid, pdu + 5, len - 5);
    if (n == 0)
        return 0;
    pdu[0] = op;
    att_put_u16(start, pdu + 1);
    att_put_u16(end, pdu + 3);
    return uint16_t(5 + n);
}

uint16_t EncHandleValue(uint8_t op, uint16_t handle, const uint8_t* value, size_t vlen, uint8_t* pdu, size_t len)
{
    if (!pdu || len < 3 || (vlen && !value))
        return 0;
    if (vlen > len - 3)
        return 0;
    pdu[0] = op;
    att_put_u16(handle, pdu + 1);
    if (vlen)
        memcpy(pdu + 3, value, vlen);
    return uint16_t(3 + vlen);
}

// num entries of entry bytes each, copied from p.
struct att_data_list* ListOf(const uint8_t* p, size_t num, size_t entry)
{
    struct att_data_list* list = att_data_list_alloc(uint16_t(num), uint16_t(entry));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < num; i++)
        memcpy(list->data[i], p + i * entry, entry);
    return list;
}

// Entries of equal length after a length byte: Read By Type and Read By Group Type responses.
// minEntry is the smallest sensible entry (handle(s) before the value).
struct att_data_list* DecLengthList(uint8_t op, const uint8_t* pdu, size_t len, size_t minEntry)
{
    if (!pdu || len < 2 || pdu[0] != op)
        return nullptr;
    const size_t entry = pdu[1];
    if (entry < minEntry || (len - 2) == 0 || (len - 2) % entry != 0)
        return nullptr;
    return ListOf(pdu + 2, (len - 2) / entry, entry);
}
}  // namespace

uint16_t enc_read_by_grp_req(uint16_t start, uint16_t end, const bt_uuid_t* uuid, uint8_t* pdu, size_t len)
{
    return EncRangeUuid(ATT_OP_READ_BY_GROUP_REQ, start, end, uuid, pdu, len);
}

uint16_t enc_read_by_type_req(uint16_t start, uint16_t end, const bt_uuid_t* uuid, uint8_t* pdu, size_t len)
{
    return EncRangeUuid(ATT_OP_READ_BY_TYPE_REQ, start, end, uuid, pdu, len);
}

uint16_t enc_find_by_type_req(uint16_t start, uint16_t end, const bt_uuid_t* uuid, const uint8_t* value, size_t vlen,
                              uint8_t* pdu, size_t len)
{
    if (!pdu || !uuid || uuid->type != bt_uuid_t::BT_UUID16 || len < 7 || vlen > len - 7 || (vlen && !value))
        return 0;
    pdu[0] = ATT_OP_FIND_BY_TYPE_REQ;
    att_put_u16(start, pdu + 1);
    att_put_u16(end, pdu + 3);
    att_put_u16(uuid->value.u16, pdu + 5);
    if (vlen)
        memcpy(pdu + 7, value, vlen);
    return uint16_t(7 + vlen);
}

uint16_t enc_find_info_req(uint16_t start, uint16_t end, uint8_t* pdu, size_t len)
{
    if (!pdu || len < 5)
        return 0;
    pdu[0] = ATT_OP_FIND_INFO_REQ;
    att_put_u16(start, pdu + 1);
    att_put_u16(end, pdu + 3);
    return 5;
}

uint16_t enc_read_req(uint16_t handle, uint8_t* pdu, size_t len)
{
    return EncHandleValue(ATT_OP_READ_REQ, handle, nullptr, 0, pdu, len);
}

uint16_t enc_write_req(uint16_t handle, const uint8_t* value, size_t vlen, uint8_t* pdu, size_t len)
{
    return EncHandleValue(ATT_OP_WRITE_REQ, handle, value, vlen, pdu, len);
}

uint16_t enc_write_cmd(uint16_t handle, const uint8_t* value, size_t vlen, uint8_t* pdu, size_t len)
{
    return EncHandleValue(ATT_OP_WRITE_CMD, handle, value, vlen, pdu, len);
}

uint16_t enc_confirmation(uint8_t* pdu, size_t len)
{
    if (!pdu || len < 1)
        return 0;
    pdu[0] = ATT_OP_HANDLE_CNF;
    return 1;
}

struct att_data_list* dec_read_by_grp_resp(const uint8_t* pdu, size_t len)
{
    // Attribute handle, end group handle and a value of at least a 16-bit UUID.
    return DecLengthList(ATT_OP_READ_BY_GROUP_RESP, pdu, len, 6);
}

struct att_data_list* dec_read_by_type_resp(const uint8_t* pdu, size_t len)
{
    // Attribute handle and a value, which may be empty.
    return DecLengthList(ATT_OP_READ_BY_TYPE_RESP, pdu, len, 2);
}

struct att_data_list* dec_find_info_resp(const uint8_t* pdu, size_t len, uint8_t* format)
{
    if (!pdu || !format || len < 2 || pdu[0] != ATT_OP_FIND_INFO_RESP)
        return nullptr;
    size_t entry;
    if (pdu[1] == 0x01)
        entry = 4;
    else if (pdu[1] == 0x02)
        entry = 18;
    else
        return nullptr;
    if (len - 2 == 0 || (len - 2) % entry != 0)
        return nullptr;
    *format = pdu[1];
    return ListOf(pdu + 2, (len - 2) / entry, entry);
}

struct att_data_list* dec_find_by_type_resp(const uint8_t* pdu, size_t len)
{
    if (!pdu || len < 5 || pdu[0] != ATT_OP_FIND_BY_TYPE_RESP || (len - 1) % 4 != 0)
        return nullptr;
    return ListOf(pdu + 1, (len - 1) / 4, 4);
}

ssize_t dec_read_resp(const uint8_t* pdu, size_t len, uint8_t* value, size_t vlen)
{
    if (!pdu || len < 1 || pdu[0] != ATT_OP_READ_RESP)
        return -1;
    const size_t n = len - 1;
    if (n > vlen || (n && !value))
        return -1;
    if (n)
        memcpy(value, pdu + 1, n);
    return ssize_t(n);
}

int dec_write_resp(const uint8_t* pdu, size_t len)
{
    return pdu && len == 1 && pdu[0] == ATT_OP_WRITE_RESP;
}

int dec_exec_write_resp(const uint8_t* pdu, size_t len)
{
    return pdu && len == 1 && pdu[0] == ATT_OP_EXEC_WRITE_RESP;
}

int dec_error_resp(const uint8_t* pdu, size_t len, uint8_t* req_opcode, uint16_t* handle, uint8_t* status)
{
    if (!pdu || len != 5 || pdu[0] != ATT_OP_ERROR)
        return 0;
    if (req_opcode)
        *req_opcode = pdu[1];
    if (handle)
        *handle = att_get_u16(pdu + 2);
    if (status)
        *status = pdu[4];
    return 1;
}
